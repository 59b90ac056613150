#pragma once

#include <bit>
#include <span>

// Element-wise steps of the metric, scalar reference versions (and the oracle of the vector
// ones in simd/elementwise_simd.cc, which the metric runs).
namespace metric {

// The shift of XYB values to positive ones: B <- (B - Y) + kBOffset (two roundings),
// X <- fma(X, kXScale, kXOffset), Y <- Y + kYOffset. The bits are the constants.
inline constexpr float kBOffset = std::bit_cast<float>(0x3F0CCCCDu);  // 0.550000011920929
inline constexpr float kXScale = std::bit_cast<float>(0x41600000u);   // 14.0
inline constexpr float kXOffset = std::bit_cast<float>(0x3ED70A3Du);  // 0.41999998688697815
inline constexpr float kYOffset = std::bit_cast<float>(0x3C23D70Au);  // 0.009999999776482582

// Rewrites interleaved X, Y, B triples in place with the shift above.
void shift_xyb_positive(std::span<float> xyb);

// out[i] = a[i] * b[i] below the shortest of the three lengths.
void multiply_plane(std::span<const float> a, std::span<const float> b, std::span<float> out);

}  // namespace metric
