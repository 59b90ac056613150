/*
 * Takes the last name of a path, lowercases its extension, and maps it to a decoding route. png
 * goes to the PNG path and jpg or jpeg to the JPEG path; any other extension, or none, goes to the
 * general path.
 */
#include "icc/extension.h"

#include <string_view>
#include <type_traits>

#include "common/path_name.h"
#include "common/utf8.h"

namespace velquon {

static_assert(std::is_same_v<std::filesystem::path::value_type, char>,
              "path names are handled as byte strings");

std::optional<std::string> lowercase_extension(const std::filesystem::path& path) {
  std::optional<std::string_view> name = last_path_name(path.native());
  if (!name) return std::nullopt;
  std::size_t dot = name->find_last_of('.');
  // No extension when the name lacks a dot or its last dot leads the name, as in .png.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(name->substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return utf8_lossy(extension);
}

DecodePath choose_decode_path(const std::filesystem::path& path) {
  std::optional<std::string> extension = lowercase_extension(path);
  if (!extension) return DecodePath::General;
  if (*extension == "png") return DecodePath::Png;
  if (*extension == "jpg" || *extension == "jpeg") return DecodePath::Jpeg;
  return DecodePath::General;
}

}  // namespace velquon
