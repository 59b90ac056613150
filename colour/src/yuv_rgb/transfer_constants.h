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

// Inverse of the BT.709 camera curve: a / slope below the knee, else ((a + offset) / scale) to
// the exponent. 0.08124286, 4.5, 0.09929681, 1.0992968, 2.2222223.
struct Bt709Inverse {
  float knee, slope, offset, scale, exponent;
};
inline constexpr Bt709Inverse kBt709{f32(0x3DA662A8u), f32(0x40900000u), f32(0x3DCB5C20u),
                                     f32(0x3F8CB5C2u), f32(0x400E38E4u)};

// sRGB: v / slope below the knee, else ((v + offset) / scale)^2.4. 0.03929337 (not 0.04045),
// 12.92, 0.055010676, 1.0550107.
struct SrgbCurve {
  float knee, slope, offset, scale;
};
inline constexpr SrgbCurve kSrgb{f32(0x3D20F216u), f32(0x414EB852u), f32(0x3D6152E0u),
                                 f32(0x3F870A97u)};

// Logarithmic curves: fast_log2(10), 3.3219256, not log2(10) rounded; the floors 0.01 and
// 0.0031622776 at or below epsilon; the 316:1 curve's scale of 2.5.
inline constexpr float kLog2Of10 = f32(0x40549A6Eu);
inline constexpr float kLog100Floor = f32(0x3C23D70Au);
inline constexpr float kLog316Floor = f32(0x3B4F3E37u);
inline constexpr float kLog316Scale = f32(0x40200000u);

// PQ, in the order used: 0.012683313; -0.8359375 and -18.6875, held negated, and 18.8515625;
// 6.277395; 100; 0.41666666; the last divisor 59.490803.
struct PqCurve {
  float inverse_m2, neg_c1, neg_c3, c2, inverse_m1, peak, exponent, divisor;
};
inline constexpr PqCurve kPq{f32(0x3C4FCDACu), f32(0xBF560000u), f32(0xC1958000u),
                             f32(0x4196D000u), f32(0x40C8E06Bu), f32(0x42C80000u),
                             f32(0x3ED55555u), f32(0x426DF695u)};

// HLG, in the order used: 0.33333334 below 0.5; -0.5599107, held negated, 0.17883277 and
// 1.442695 for the exponent; 0.28466892 and 12 for the result.
struct HlgCurve {
  float third, neg_c, a, log2_e, b, divisor;
};
inline constexpr HlgCurve kHlg{f32(0x3EAAAAABu), f32(0xBF0F564Fu), f32(0x3E371FF0u),
                               f32(0x3FB8AA3Bu), f32(0x3E91C020u), f32(0x41400000u)};

}  // namespace colour::curves
