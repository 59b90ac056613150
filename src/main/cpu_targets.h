#pragma once

#include <cstdint>

namespace velquon {

// The Highway targets this CPU and its operating system can run, as Highway's target bits.
// Only the targets the executable dispatches to are detected precisely (AVX2 and AVX-512 on
// x86-64, NEON on 64-bit Arm); the baseline bits are always set. A CPU with more (AVX-512 with
// the Ice Lake extensions, SVE) takes one of these, whose kernels give the same bits.
std::int64_t detect_cpu_targets();

// The x86-64 targets from CPUID leaf 1 ECX, leaf 7 (subleaf 0) EBX and XCR0 (0 where the OS does
// not allow reading it): AVX2 needs its companion extensions and the YMM state saved by the OS,
// AVX-512 also the opmask and ZMM state.
std::int64_t x86_targets(std::uint32_t leaf1_ecx, std::uint32_t leaf7_ebx, std::uint64_t xcr0);

}  // namespace velquon
