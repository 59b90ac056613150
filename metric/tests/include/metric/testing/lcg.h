#pragma once

#include <cstdint>

namespace metric::testing {

// A small fixed generator (64-bit LCG), so that synthetic data is the same on every platform
// and standard library.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 40);  // 24 bits
  }
  // Uniform in [0, 1) with 24 bits, exact as a float.
  float unit() { return static_cast<float>(next()) / 16777216.0f; }

 private:
  std::uint64_t state_;
};

}  // namespace metric::testing
