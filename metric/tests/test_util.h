#pragma once

#include <gtest/gtest.h>
#include <hwy/highway.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "colour/testing/simd_inputs.h"
#include "colour/vec.h"
#include "metric/testing/lcg.h"

namespace metric::testing {

// The inputs of the vector-kernel tests, shared with the colour library's tests.
using colour::testing::Awkward;
using colour::testing::kSimdLengths;
using colour::testing::simd_inputs;

inline std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The bit patterns of a run of floats or doubles, for comparisons that name every value.
template <class Values>
auto all_bits(const Values& values) {
  std::vector<decltype(bits(*std::begin(values)))> out;
  for (const auto v : values) out.push_back(bits(v));
  return out;
}

inline colour::Vec<float> random_plane(std::size_t n, std::uint64_t seed) {
  Lcg rng(seed);
  auto v = colour::Vec<float>::zeroed(n);
  for (float& x : v) x = rng.unit() * 2.0f - 0.5f;
  return v;
}

// Heights of the planes that the vector kernels are held to, below and around the row tiles.
inline constexpr std::size_t kSimdHeights[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
// Widths past the row pass's window of 256 columns, up to four times over.
inline constexpr std::size_t kLongRows[] = {257, 499, 600, 1031};

inline bool any_nan_or_infinity(std::span<const float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return true;
  }
  return false;
}

// Which of two NaNs an operation passes on is left open by IEEE 754, and compilers swap the
// operands of commutative operations freely; a NaN made from infinities has the target's
// default bits; and in a blur one NaN or infinity reaches a whole row and column. So a NaN is
// accepted for a NaN whenever the inputs held a NaN or an infinity; every other value must
// match bit for bit.
inline ::testing::AssertionResult same_plane(std::span<const float> got,
                                             std::span<const float> want, bool inputs_awkward,
                                             std::int64_t target) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (bits(got[i]) == bits(want[i])) continue;
    if (inputs_awkward && std::isnan(got[i]) && std::isnan(want[i])) continue;
    char text[160];
    std::snprintf(text, sizeof text, "%s: value %zu of %zu: got 0x%08X, want 0x%08X",
                  hwy::TargetName(target), i, got.size(), bits(got[i]), bits(want[i]));
    return ::testing::AssertionFailure() << text;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace metric::testing
