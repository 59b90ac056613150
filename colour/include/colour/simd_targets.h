#pragma once

// Which Highway targets run the vector forms of the kernels. A vector form is exact only where
// MulAdd is one fused instruction: an unfused multiply-add would change the last bits of the
// score, so every other target runs the scalar references. Every target Highway compiles or can
// attain must be in exactly one of the two lists (simd_targets_test checks it), so that a target
// added by a Highway upgrade fails the build's tests instead of quietly taking the scalar path.

#include <hwy/detect_compiler_arch.h>
#include <hwy/detect_targets.h>

#if HWY_ARCH_ARM_A64
#define VELQUON_ARM_FUSED_TARGETS HWY_NEON
// SVE has a fused MulAdd, but its vectors are sizeless and the kernels keep vectors in arrays, so
// their vector forms do not compile for it. The executable never picks SVE (its CPU detection
// reports NEON, which every such CPU also runs); only tests on an SVE CPU take this path.
#define VELQUON_ARM_SCALAR_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#else
// 32-bit NEON: Highway 1.0.3 emulates its MulAdd unless the compiler targets VFPv4, and it has no
// 64-bit float lanes for the cube root's refinement.
#define VELQUON_ARM_FUSED_TARGETS 0
#define VELQUON_ARM_SCALAR_TARGETS HWY_NEON
#endif

#define VELQUON_FUSED_TARGETS (HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL | VELQUON_ARM_FUSED_TARGETS)
#define VELQUON_SCALAR_TARGETS \
  (HWY_SCALAR | HWY_EMU128 | HWY_SSSE3 | HWY_SSE4 | VELQUON_ARM_SCALAR_TARGETS)

// Use inside a HWY_NAMESPACE section (after hwy/highway.h): whether this target runs the vector
// form of a kernel.
#define VELQUON_FUSED_TARGET ((HWY_TARGET & VELQUON_FUSED_TARGETS) != 0)
