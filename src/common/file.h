#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velquon {

// std::fclose behind a deleter type, since the standard library's functions have no address
// a program may rely on.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// An open C stream with one owner, closed when the owner lets it go.
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens an image file for reading behind a read buffer of 8192 bytes, or returns the
// operating system's error number.
std::expected<File, int> open_image_file(const std::filesystem::path& path);

// The bytes from the stream's position to its end, when the stream can tell (a pipe cannot);
// the position is where it was. When the stream cannot be put back where it was, reading on
// would start elsewhere, and that is an error with its cause.
std::expected<std::optional<std::uint64_t>, std::string> bytes_left(std::FILE* file);

}  // namespace velquon
