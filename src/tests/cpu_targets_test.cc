#include "main/cpu_targets.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

namespace velquon {
namespace {

// The executable picks its kernels from its own CPU detection; it must agree with Highway's on
// every target it dispatches to, or a CPU would run code it lacks (or miss speed).
TEST(CpuTargets, AgreeWithHighwayOnTheKernelTargets) {
  hwy::SetSupportedTargetsForTest(0);
  constexpr std::int64_t kKernelTargets = HWY_AVX2 | HWY_AVX3 | HWY_NEON;
  EXPECT_EQ(detect_cpu_targets() & kKernelTargets, hwy::SupportedTargets() & kKernelTargets);
  EXPECT_NE(detect_cpu_targets() & HWY_STATIC_TARGET, 0);
}

// Register values this machine cannot show, such as a hypervisor that reports AVX-512 but does
// not save the ZMM state. The bit patterns are written out here, not taken from the code.
TEST(CpuTargets, X86TargetsFromTheRegisters) {
  constexpr std::uint32_t kLeaf1 =
      0x3A181202;                         // PCLMULQDQ SSSE3 FMA SSE4.1/4.2 AES OSXSAVE AVX F16C
  constexpr std::uint32_t kAvx2 = 0x128;  // BMI1 AVX2 BMI2
  constexpr std::uint32_t kAvx512 = 0xC0030000;  // F DQ BW VL
  struct Case {
    const char* name;
    std::uint32_t leaf1_ecx, leaf7_ebx;
    std::uint64_t xcr0;
    std::int64_t targets;
  };
  const Case cases[] = {
      {"AVX2", kLeaf1, kAvx2, 0x6, HWY_AVX2},
      {"AVX-512", kLeaf1, kAvx2 | kAvx512, 0xE6, HWY_AVX2 | HWY_AVX3},
      {"AVX-512 without the ZMM state saved", kLeaf1, kAvx2 | kAvx512, 0x6, HWY_AVX2},
      {"AVX-512 without the upper ZMM registers saved", kLeaf1, kAvx2 | kAvx512, 0x66, HWY_AVX2},
      {"without the YMM state saved", kLeaf1, kAvx2 | kAvx512, 0xE2, 0},
      {"without OSXSAVE", kLeaf1 & ~(1u << 27), kAvx2, 0x6, 0},
      {"without FMA", kLeaf1 & ~(1u << 12), kAvx2 | kAvx512, 0xE6, 0},
      {"without F16C", kLeaf1 & ~(1u << 29), kAvx2, 0x6, 0},
      {"without BMI2", kLeaf1, (kAvx2 & ~(1u << 8)) | kAvx512, 0xE6, 0},
      {"AVX-512 without VL", kLeaf1, kAvx2 | (kAvx512 & ~(1u << 31)), 0xE6, HWY_AVX2},
      {"nothing", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(x86_targets(c.leaf1_ecx, c.leaf7_ebx, c.xcr0), c.targets) << c.name;
  }
}

}  // namespace
}  // namespace velquon
