#pragma once

#include <cstdint>
#include <span>

#include "colour/linear_rgb.h"
#include "colour/pixel_buffer.h"

namespace colour {

// A frame in the XYB colour space; X, Y, B per pixel.
class Xyb {
 public:
  // Takes over the frame's buffer and rewrites it in place; cannot fail, allocates nothing.
  // The whole-frame reference: the metric converts rows with XybVectors (colour/simd/xyb-inl.h).
  static Xyb from(LinearRgb frame);

  const PixelBuffer& data() const { return data_; }
  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  // The values may be rewritten in place; the buffer's length, tied to the size, may not change.
  std::span<Pixel> pixels() { return data_.span(); }

  // Hands the buffer on. The frame is spent: it keeps its size, not its pixels.
  PixelBuffer take_data() && { return std::move(data_); }

 private:
  Xyb(PixelBuffer d, std::uint64_t w, std::uint64_t h)
      : data_(std::move(d)), width_(w), height_(h) {}

  PixelBuffer data_;
  std::uint64_t width_;
  std::uint64_t height_;
};

// Approximate cube root with a 64-bit refinement; exposed for tests.
float fast_cbrt(float v);

// One linear BT.709 pixel (R, G, B) to (X, Y, B); the reference for any vectorised form of
// Xyb::from.
Pixel xyb_pixel(const Pixel& rgb);

}  // namespace colour
