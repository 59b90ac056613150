/*
 * Scalar element-wise steps: an in-place shift of interleaved X, Y, B triples and a product of two
 * planes.
 */
#include "lib/elementwise.h"

#include <algorithm>
#include <cmath>

namespace metric {

void shift_xyb_positive(std::span<float> xyb) {
  // One or two trailing floats that make no whole triple are left unchanged.
  for (std::size_t i = 0; i + 3 <= xyb.size(); i += 3) {
    const float x = xyb[i];
    const float y = xyb[i + 1];
    const float b = xyb[i + 2];
    // B uses Y before Y's own shift.
    xyb[i + 2] = (b - y) + kBOffset;
    xyb[i] = std::fma(x, kXScale, kXOffset);
    xyb[i + 1] = y + kYOffset;
  }
}

void multiply_plane(std::span<const float> a, std::span<const float> b, std::span<float> out) {
  const std::size_t n = std::min({a.size(), b.size(), out.size()});
  for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

}  // namespace metric
