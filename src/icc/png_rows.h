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
  std::uint64_t first_bytes = 0;  // the storage's first step (see GrowingBytes)
};

// Storage for `total` bytes written front to back, taken in steps as the bytes arrive, so that a
// header's word costs nothing until the data backs it. Its sizes are `total` halved k times
// (rounded up), the first at least `first` bytes where the total allows: growing copies what is
// written, and the last step copies at most half of the whole.
class GrowingBytes {
 public:
  GrowingBytes(std::uint64_t total, std::uint64_t first) : total_(total), first_(first) {}

  // Makes [0, end) writable and keeps the first `filled` bytes; end <= total.
  void reach(std::uint64_t filled, std::uint64_t end);
  std::uint64_t capacity() const { return bytes_.size(); }
  std::uint8_t* data() { return bytes_.data(); }
  // The storage once all `total` bytes are written.
  colour::Vec<std::uint8_t> take();

 private:
  std::uint64_t total_;
  std::uint64_t first_;
  colour::Vec<std::uint8_t> bytes_;
};

// Reads every row of the image after png_read_update_info, without libpng's interlace handling,
// into `out`: height rows of width * pixel_bytes bytes in image order. Interlaced images are
// read pass by pass and placed here. Returns false when libpng reported an error, whose text its
// error handler keeps; `out` is then left empty.
bool read_png_rows(png_structp png, const PngRowLayout& layout, colour::Vec<std::uint8_t>& out);

}  // namespace velquon
