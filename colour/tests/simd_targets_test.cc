// Compiled once per Highway target (foreach_target), so that each target states, from its own
// compilation, whether its kernels take the vector path and whether Highway gives it a fused
// MulAdd. The tests at the end read those facts for every compiled target.

#ifndef COLOUR_TESTS_SIMD_TARGETS_FACTS
#define COLOUR_TESTS_SIMD_TARGETS_FACTS

#include <cstdint>

namespace colour {
namespace {

struct TargetFacts {
  bool vector_path;  // VELQUON_FUSED_TARGET
  bool fused_mul_add;
  bool float64_lanes;
};

// Specialised below for every target this file is compiled for, and for no other.
template <std::int64_t kTarget>
struct Compiled;

}  // namespace
}  // namespace colour

#endif  // COLOUR_TESTS_SIMD_TARGETS_FACTS

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "simd_targets_test.cc"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "colour/simd_targets.h"

namespace colour {
namespace {

template <>
struct Compiled<HWY_TARGET> {
  static constexpr TargetFacts kFacts{VELQUON_FUSED_TARGET, HWY_NATIVE_FMA != 0,
                                      HWY_HAVE_FLOAT64 != 0};
};

}  // namespace
}  // namespace colour

#if HWY_ONCE

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <bit>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace colour {
namespace {

constexpr int kTargetBits = 63;  // Highway leaves the sign bit unused

// Every target the build compiles kernels for, with the facts of its own compilation.
template <std::size_t... kBit>
std::vector<std::pair<std::int64_t, TargetFacts>> compiled_targets(std::index_sequence<kBit...>) {
  std::vector<std::pair<std::int64_t, TargetFacts>> out;
  const auto add = [&out]<std::int64_t kTarget>() {
    if constexpr ((HWY_TARGETS & kTarget) != 0)
      out.emplace_back(kTarget, Compiled<kTarget>::kFacts);
  };
  (add.template operator()<std::int64_t{1} << kBit>(), ...);
  return out;
}

std::vector<std::pair<std::int64_t, TargetFacts>> compiled_targets() {
  return compiled_targets(std::make_index_sequence<kTargetBits>());
}

std::string name(std::int64_t target) {
  return std::string(hwy::TargetName(target)) + " (bit " +
         std::to_string(std::countr_zero(static_cast<std::uint64_t>(target))) + ")";
}

// A target in neither list is one this code has never been checked on: a Highway upgrade adds
// them (AVX3_ZEN4, AVX3_SPR, NEON_BF16, ...), and it must be placed by hand, not left to fall
// to the scalar path on the CPUs that would pick it.
TEST(SimdTargets, EveryCompiledOrAttainableTargetIsInExactlyOneList) {
  constexpr std::int64_t kSeen = HWY_TARGETS | HWY_ATTAINABLE_TARGETS | HWY_STATIC_TARGET;
  for (int bit = 0; bit < kTargetBits; ++bit) {
    const std::int64_t target = std::int64_t{1} << bit;
    if ((kSeen & target) == 0) continue;
    const bool fused = (VELQUON_FUSED_TARGETS & target) != 0;
    const bool scalar = (VELQUON_SCALAR_TARGETS & target) != 0;
    EXPECT_TRUE(fused != scalar) << name(target)
                                 << (fused ? " is in both lists" : " is in neither list");
  }
}

// The vector forms use MulAdd as one rounding and refine the cube root in 64-bit lanes; a target
// without either would give other bits than the scalar references.
TEST(SimdTargets, VectorPathOnlyWhereMulAddIsFusedAndDoublesAreLanes) {
  const auto targets = compiled_targets();
  ASSERT_FALSE(targets.empty());
  for (const auto& [target, facts] : targets) {
    EXPECT_EQ(facts.vector_path, (VELQUON_FUSED_TARGETS & target) != 0) << name(target);
    if (facts.vector_path) {
      EXPECT_TRUE(facts.fused_mul_add) << name(target);
      EXPECT_TRUE(facts.float64_lanes) << name(target);
    }
  }
}

// The CPUs the tool is built for keep their vector kernels: x86-64 with AVX2 or AVX-512, and
// every 64-bit Arm CPU.
TEST(SimdTargets, TheShippedTargetsTakeTheVectorPath) {
  std::vector<std::int64_t> expected;
#if HWY_ARCH_X86_64
  expected = {HWY_AVX2, HWY_AVX3};
#elif HWY_ARCH_ARM_A64
  expected = {HWY_NEON};
#endif
  const auto targets = compiled_targets();
  for (const std::int64_t want : expected) {
    bool found = false;
    for (const auto& [target, facts] : targets) {
      if (target != want) continue;
      found = true;
      EXPECT_TRUE(facts.vector_path) << name(target);
    }
    EXPECT_TRUE(found) << name(want) << " is not compiled";
  }
}

}  // namespace
}  // namespace colour

#endif  // HWY_ONCE
