#pragma once

#include <cstdint>

#include "colour/float_bits.h"

// The constants of the linear RGB to XYB conversion, shared by its scalar reference and its
// vector form so that the two cannot drift apart.
namespace colour::xyb {

// Weights of R, G and B in one of the three cone-like mixes.
struct MixWeights {
  float r;
  float g;
  float b;
};

// 0.3, 0.622, 0.078
inline constexpr MixWeights kMixL{f32(0x3E99999Au), f32(0x3F1F3B64u), f32(0x3D9FBE77u)};
// 0.23, 0.692, 0.078
inline constexpr MixWeights kMixM{f32(0x3E6B851Fu), f32(0x3F3126E9u), f32(0x3D9FBE77u)};
// 0.24342269, 0.20476745, 0.55180985
inline constexpr MixWeights kMixS{f32(0x3E7943CCu), f32(0x3E51AE8Fu), f32(0x3F0D4369u)};

// L and M weight blue alike, so both start from one b * 0.078 + bias; this is also why pure blue
// has X = 0 exactly.
static_assert(kMixL.b == kMixM.b);

inline constexpr float kBias = f32(0x3B789536u);  // 0.0037930734, added to every mix
// Stored, not computed: equal in magnitude to fast_cbrt(kBias) bit for bit, so black maps to 0.
inline constexpr float kNegCbrtBias = f32(0xBE1FB275u);  // -0.1559542

// Added to a third of the bit pattern for fast_cbrt's initial guess.
inline constexpr std::uint32_t kCbrtGuessOffset = 0x2A5119F2u;

}  // namespace colour::xyb
