#pragma once

#include <png.h>

#include <cstdint>

#include "colour/vec.h"

namespace velquon {

// The rows as delivered: whole bytes per pixel once palettes and low depths are expanded.
struct PngRowLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_bytes = 0;  // 1 to 8
  bool interlaced = false;
  std::uint64_t first_bytes = 0;  // the storage's first step (see GrowingBuffer)
};

// Reads every row of the image after png_read_update_info, without libpng's interlace handling,
// into `out`: height rows of width * pixel_bytes bytes in image order. Interlaced images are
// read pass by pass and placed here. Returns false when libpng reported an error, whose text its
// error handler keeps; `out` is then left empty.
bool read_png_rows(png_structp png, const PngRowLayout& layout, colour::Vec<std::uint8_t>& out);

}  // namespace velquon
