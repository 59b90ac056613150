#pragma once

#include <cstdio>
#include <expected>
#include <string>
#include <vector>

namespace velquon {

// Reads the OpenEXR header (every header of a multi-part file) from the current position of
// `file`, attribute by attribute as the library will read it, and returns the bytes read, to be
// handed to the library ahead of the rest of the file. OpenEXR sizes the buffer of a string,
// vector or unknown attribute from the size the file claims before it reads a byte of it, so a
// few hundred bytes could make it fill gigabytes; here a value grows only with the bytes that
// actually arrive. Returns the cause when such a value is cut short by the end of the file;
// anything else the header gets wrong is left to the library.
std::expected<std::vector<char>, std::string> read_exr_header(std::FILE* file);

}  // namespace velquon
