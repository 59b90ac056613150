#include "main/cpu_targets.h"

#include <hwy/highway.h>

#include <initializer_list>

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#endif

namespace velquon {
namespace {

// CPUID leaf 1, ECX: what the AVX2 kernels are compiled with besides AVX2 itself, and OSXSAVE
// (the OS saves extended state, so XGETBV may run).
enum Leaf1Ecx : int {
  kPclmulqdq = 1,
  kSsse3 = 9,
  kFma = 12,
  kSse41 = 19,
  kSse42 = 20,
  kAes = 25,
  kOsxsave = 27,
  kAvx = 28,
  kF16c = 29,
};

// CPUID leaf 7, subleaf 0, EBX: AVX2 with the bit-manipulation sets its kernels use, and the
// AVX-512 subsets of Highway's AVX3 target.
enum Leaf7Ebx : int { kBmi1 = 3, kAvx2 = 5, kBmi2 = 8 };
enum Leaf7EbxAvx512 : int { kAvx512F = 16, kAvx512Dq = 17, kAvx512Bw = 30, kAvx512Vl = 31 };

// XCR0, the register state the OS saves on a context switch: XMM and the upper halves of YMM;
// the AVX-512 opmask registers, the upper halves of ZMM0-15 and ZMM16-31.
constexpr std::uint64_t kXcr0SseAvx = 0x6;
constexpr std::uint64_t kXcr0Avx512 = 0xE0;

bool all_set(std::uint32_t reg, std::initializer_list<int> bits) {
  for (int bit : bits) {
    if (((reg >> bit) & 1u) == 0) return false;
  }
  return true;
}

#if defined(__x86_64__) || defined(_M_X64)

std::uint64_t xcr0() {
  std::uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

std::int64_t detect_x86() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  const std::uint32_t leaf1_ecx = c;
  // XGETBV faults unless the OS has enabled it.
  const std::uint64_t xcr = all_set(leaf1_ecx, {kOsxsave}) ? xcr0() : 0;
  std::uint32_t leaf7_ebx = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) leaf7_ebx = b;
  return x86_targets(leaf1_ecx, leaf7_ebx, xcr);
}

#endif

}  // namespace

std::int64_t x86_targets(std::uint32_t leaf1_ecx, std::uint32_t leaf7_ebx, std::uint64_t xcr0) {
  std::int64_t targets = 0;
  if (!all_set(leaf1_ecx,
               {kPclmulqdq, kSsse3, kFma, kSse41, kSse42, kAes, kOsxsave, kAvx, kF16c})) {
    return targets;
  }
  if ((xcr0 & kXcr0SseAvx) != kXcr0SseAvx) return targets;
  if (all_set(leaf7_ebx, {kBmi1, kAvx2, kBmi2})) targets |= HWY_AVX2;
  if ((targets & HWY_AVX2) && all_set(leaf7_ebx, {kAvx512F, kAvx512Dq, kAvx512Bw, kAvx512Vl}) &&
      (xcr0 & kXcr0Avx512) == kXcr0Avx512) {
    targets |= HWY_AVX3;
  }
  return targets;
}

std::int64_t detect_cpu_targets() {
  std::int64_t targets = HWY_SCALAR | HWY_EMU128 | HWY_STATIC_TARGET;
#if defined(__x86_64__) || defined(_M_X64)
  targets |= detect_x86();
#elif defined(__aarch64__)
  targets |= HWY_NEON;  // every 64-bit Arm CPU has it
#endif
  return targets;
}

}  // namespace velquon
