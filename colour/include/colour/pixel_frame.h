#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "colour/pixel_buffer.h"

namespace colour {

// What every frame type holds: a buffer of exactly width x height pixels, row by row. The frame
// types check that in their factories; afterwards the values may be rewritten in place, but
// nothing outside can change the size or the buffer's length.
class PixelFrame {
 public:
  const PixelBuffer& data() const { return data_; }
  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  std::span<Pixel> pixels() { return data_.span(); }

  // Hands the buffer on to a conversion. The frame is spent: it keeps its size, not its pixels.
  PixelBuffer take_data() && { return std::move(data_); }

 protected:
  PixelFrame(PixelBuffer data, std::uint64_t width, std::uint64_t height)
      : data_(std::move(data)), width_(width), height_(height) {}

 private:
  PixelBuffer data_;
  std::uint64_t width_;
  std::uint64_t height_;
};

}  // namespace colour
