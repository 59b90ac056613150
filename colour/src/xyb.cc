/*
 * Turns linear RGB pixels into XYB. Each pixel gets three biased fused-multiply-add mixes, then a
 * cube root of each plus a shared offset, then the half-difference and half-sum of the first two.
 * Xyb::from runs this over every pixel through the dispatched loop and moves the frame's storage
 * into the result.
 */
#include "colour/xyb.h"

#include <cmath>
#include <cstdint>

#include "colour/float_bits.h"
#include "colour/xyb_constants.h"
#include "simd/dispatched_loops.h"

namespace colour {

// Clamps negatives to zero, takes a rough root by dividing the bit pattern by three, then refines
// it with two steps in double.
float fast_cbrt(float v) {
  const float x = v < 0.0f ? 0.0f : v;
  const std::uint32_t bits = bits_of(x);
  const std::uint32_t guess =
      ((bits & 0x7FFFFFFFu) / 3u + xyb::kCbrtGuessOffset) | (bits & 0x80000000u);
  double t = f32(guess);
  const double xd = x;
  for (int step = 0; step < 2; ++step) {
    const double t3 = (t * t) * t;
    t = (t * ((xd + xd) + t3)) / (t3 + (t3 + xd));
  }
  return static_cast<float>(t);
}

Pixel xyb_pixel(const Pixel& rgb) {
  const float r = rgb[0];
  const float g = rgb[1];
  const float b = rgb[2];
  // Blue innermost, red outermost; each fma rounds once.
  const float t = std::fma(b, xyb::kMixL.b, xyb::kBias);
  const float l = std::fma(r, xyb::kMixL.r, std::fma(g, xyb::kMixL.g, t));
  const float m = std::fma(r, xyb::kMixM.r, std::fma(g, xyb::kMixM.g, t));
  const float s =
      std::fma(r, xyb::kMixS.r, std::fma(g, xyb::kMixS.g, std::fma(b, xyb::kMixS.b, xyb::kBias)));
  const float l3 = fast_cbrt(l) + xyb::kNegCbrtBias;
  const float m3 = fast_cbrt(m) + xyb::kNegCbrtBias;
  const float s3 = fast_cbrt(s) + xyb::kNegCbrtBias;
  return {(l3 - m3) * 0.5f, (l3 + m3) * 0.5f, s3};
}

Xyb Xyb::from(LinearRgb frame) {
  simd::xyb_pixels(frame.pixels());
  const std::uint64_t width = frame.width();
  const std::uint64_t height = frame.height();
  // Width and height are read first, because take_data moves the storage out of frame.
  return Xyb(std::move(frame).take_data(), width, height);
}

}  // namespace colour
