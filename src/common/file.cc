/*
 * Opens image files as owned buffered streams and measures the bytes remaining past a stream's
 * position, leaving the position unmoved.
 */
#include "common/file.h"

#include <sys/types.h>

#include <cerrno>

namespace velquon {

std::expected<File, int> open_image_file(const std::filesystem::path& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(errno);
  std::setvbuf(file.get(), nullptr, _IOFBF, 8192);
  return file;
}

std::expected<std::optional<std::uint64_t>, std::string> bytes_left(std::FILE* file) {
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) {
    // An unseekable stream gives no size; clearing its error flag lets reading continue.
    std::clearerr(file);
    return std::nullopt;
  }
  const off_t end = ftello(file);
  if (fseeko(file, here, SEEK_SET) != 0) {
    return std::unexpected(std::string("cannot return to the image data"));
  }
  // An end before the start position counts as an unknown size.
  if (end < here) return std::nullopt;
  return static_cast<std::uint64_t>(end - here);
}

}  // namespace velquon
