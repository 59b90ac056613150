#pragma once

#include <array>

#include "colour/float_bits.h"

// The constants of the transfer curves, shared by the per-value references and their vector
// forms so that the two cannot drift apart. Several are not the textbook values (an sRGB knee of
// 0.03929337, a last exp2 coefficient of 0.99999994): the scores depend on exactly these bits.
namespace colour::curves {

inline constexpr float kEpsilon = f32(0x34000000u);  // 2^-23, the threshold of several curves

// fast_log2's polynomial in the mantissa, highest power first:
// -0.034436006, 0.31821337, -1.2315303, 2.5988452, -3.324199, 3.11579.
inline constexpr std::array<float, 6> kLog2Poly = {f32(0xBD0D0CC5u), f32(0x3EA2ECDDu),
                                                   f32(0xBF9DA2C9u), f32(0x4026537Bu),
                                                   f32(0xC054BFADu), f32(0x4047691Au)};
// fast_exp2's clamps of its argument, and its polynomial in the fraction, highest power first:
// 0.0018775767, 0.00898934, 0.055826318, 0.24015361, 0.6931531, 0.99999994 (not 1).
inline constexpr float kExp2Lowest = f32(0xC2FDFFFFu);   // -126.99999
inline constexpr float kExp2Highest = f32(0x43010000u);  // 129
inline constexpr std::array<float, 6> kExp2Poly = {f32(0x3AF61905u), f32(0x3C134806u),
                                                   f32(0x3D64AA23u), f32(0x3E75EAD4u),
                                                   f32(0x3F31727Bu), f32(0x3F7FFFFFu)};

inline constexpr float kGamma24 = f32(0x4019999Au);  // 2.4
inline constexpr float kGamma22 = f32(0x400CCCCDu);  // 2.2
inline constexpr float kGamma28 = f32(0x40333333u);  // 2.8

// Inverse of the BT.709 camera curve: a / 4.5 below the knee, else ((a + 0.09929681) /
// 1.0992968)^2.2222223.
inline constexpr float kBt709Knee = f32(0x3DA662A8u);      // 0.08124286
inline constexpr float kBt709Slope = f32(0x40900000u);     // 4.5
inline constexpr float kBt709Offset = f32(0x3DCB5C20u);    // 0.09929681
inline constexpr float kBt709Scale = f32(0x3F8CB5C2u);     // 1.0992968
inline constexpr float kBt709Exponent = f32(0x400E38E4u);  // 2.2222223

// sRGB: v / 12.92 below the knee, else ((v + 0.055010676) / 1.0550107)^2.4.
inline constexpr float kSrgbKnee = f32(0x3D20F216u);    // 0.03929337
inline constexpr float kSrgbSlope = f32(0x414EB852u);   // 12.92
inline constexpr float kSrgbOffset = f32(0x3D6152E0u);  // 0.055010676
inline constexpr float kSrgbScale = f32(0x3F870A97u);   // 1.0550107

// Logarithmic curves; fast_log2(10), not log2(10) rounded.
inline constexpr float kLog2Of10 = f32(0x40549A6Eu);     // 3.3219256
inline constexpr float kLog100Floor = f32(0x3C23D70Au);  // 0.01
inline constexpr float kLog316Floor = f32(0x3B4F3E37u);  // 0.0031622776
inline constexpr float kLog316Scale = f32(0x40200000u);  // 2.5

// PQ; the two constants added are held negated.
inline constexpr float kPqInverseM2 = f32(0x3C4FCDACu);  // 0.012683313
inline constexpr float kPqNegC1 = f32(0xBF560000u);      // -0.8359375
inline constexpr float kPqNegC3 = f32(0xC1958000u);      // -18.6875
inline constexpr float kPqC2 = f32(0x4196D000u);         // 18.8515625
inline constexpr float kPqInverseM1 = f32(0x40C8E06Bu);  // 6.277395
inline constexpr float kPqPeak = f32(0x42C80000u);       // 100
inline constexpr float kPqExponent = f32(0x3ED55555u);   // 0.41666666
inline constexpr float kPqDivisor = f32(0x426DF695u);    // 59.490803

// HLG; 0.5599107 is held negated.
inline constexpr float kHlgThird = f32(0x3EAAAAABu);    // 0.33333334
inline constexpr float kHlgNegC = f32(0xBF0F564Fu);     // -0.5599107
inline constexpr float kHlgA = f32(0x3E371FF0u);        // 0.17883277
inline constexpr float kHlgLog2E = f32(0x3FB8AA3Bu);    // 1.442695
inline constexpr float kHlgB = f32(0x3E91C020u);        // 0.28466892
inline constexpr float kHlgDivisor = f32(0x41400000u);  // 12

}  // namespace colour::curves
