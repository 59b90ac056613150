/*
 * Per-value transfer curves from encoded values to linear light, built on a polynomial fast_log2
 * and fast_exp2 and on constants shared with the vector forms. LinearCurve::of resolves a transfer
 * characteristic to an identity, a pure power or a named curve. apply runs that choice over a span
 * of floats in the dispatched simd loops, and to_linear does both over a pixel buffer.
 */
#include "colour/yuv_rgb/transfer.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "colour/float_bits.h"
#include "simd/dispatched_loops.h"
#include "yuv_rgb/transfer_constants.h"

namespace colour {

using namespace curves;

namespace {

// IEEE 754-2008 maxNum: a NaN operand yields the other one, and +0 counts as above -0.
float max_num(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  if (a > b) return a;
  if (b > a) return b;
  // Equal values: the one with a clear sign bit wins, so max_num(-0, +0) gives +0.
  return std::signbit(a) ? b : a;
}

// Clears the sign bit directly, so -0 and a negative NaN lose their sign too.
float abs_bits(float v) { return f32(bits_of(v) & 0x7FFFFFFFu); }

float copy_sign_bits(float magnitude, float sign) {
  return f32((bits_of(magnitude) & 0x7FFFFFFFu) | (bits_of(sign) & 0x80000000u));
}

// Truncation toward zero that is defined for every input: NaN gives 0 and values outside the
// range saturate, where a plain cast would be undefined.
std::int32_t truncate_to_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// Horner steps, unfused: one rounding per product and per sum.
float horner(const std::array<float, 6>& c, float x) {
  float p = c[0];
  p = p * x + c[1];
  p = p * x + c[2];
  p = p * x + c[3];
  p = p * x + c[4];
  return p * x + c[5];
}

// Inverse of the BT.709 camera curve, for a >= 0.
float bt709_inverse_step(float a) {
  // Below the knee the camera curve is linear, so a single division inverts it.
  if (a < kBt709.knee) return a / kBt709.slope;
  return fast_pow((a + kBt709.offset) / kBt709.scale, kBt709.exponent);
}

}  // namespace

// Splits x into its unbiased exponent e and a mantissa m in [1, 2), then adds a polynomial term
// that is zero at m = 1; for x = 8, e = 3 and m = 1, so the result is exactly 3.
float fast_log2(float x) {
  const std::uint32_t bits = bits_of(x);
  const float e = static_cast<float>(static_cast<std::int32_t>((bits >> 23) & 0xFFu) - 127);
  const float m = f32((bits & 0x007FFFFFu) | 0x3F800000u);
  return (m - 1.0f) * horner(kLog2Poly, m) + e;
}

float fast_exp2(float y) {
  if (y < kExp2Lowest) y = kExp2Lowest;
  if (y > kExp2Highest) y = kExp2Highest;
  // For y = 3.25, truncating 2.75 gives i = 2 and f = 1.25, so the result is 4 times the
  // polynomial at 1.25.
  const std::int32_t i = truncate_to_i32(y - 0.5f);
  const float f = y - static_cast<float>(i);
  // 2^i built in the exponent field; the sum wraps to +0 at i = -127 and to +inf at i = 128.
  const float s = f32(static_cast<std::uint32_t>(i) * 0x00800000u + 0x3F800000u);
  return horner(kExp2Poly, f) * s;
}

float fast_pow(float x, float p) { return fast_exp2(fast_log2(x) * p); }

float pure_power_to_linear(float v, float gamma) {
  // Takes negatives and -0; a NaN is not below and leaves fast_pow as +inf.
  if (v < kEpsilon) return 0.0f;
  return fast_pow(v, gamma);
}

// max_num sends NaN and -0 to +0 before the knee test.
float srgb_to_linear(float v) {
  v = max_num(v, 0.0f);
  if (v < kSrgb.knee) return v / kSrgb.slope;
  return fast_pow((v + kSrgb.offset) / kSrgb.scale, kGamma24);
}

float log100_to_linear(float v) {
  // For v = 0.5, t = -0.5 and the exponent is -log2(10), giving about 0.1.
  if (v <= kEpsilon) return kLog100Floor;
  const float t = v - 1.0f;
  return fast_exp2((t + t) * kLog2Of10);
}

float log316_to_linear(float v) {
  if (v <= kEpsilon) return kLog316Floor;
  return fast_exp2(((v - 1.0f) * kLog316Scale) * kLog2Of10);
}

float xvycc_to_linear(float v) {
  float r;
  if (v >= 0.0f && v <= 1.0f) {
    const float a = abs_bits(v);
    r = a < kEpsilon ? 0.0f : fast_pow(a, kGamma24);
  } else {
    r = bt709_inverse_step(max_num(abs_bits(v), 0.0f));
  }
  return copy_sign_bits(r, v);
}

float pq_to_linear(float v) {
  // The negated test also sends NaN, zeros and negatives to 0.
  if (!(v > 0.0f)) return 0.0f;
  const float p = fast_pow(v, kPq.inverse_m2);
  const float n = max_num(p + kPq.neg_c1, 0.0f);
  // Both clamps keep the quotient finite and non-negative: the numerator at zero, the denominator
  // at epsilon.
  const float d = max_num(std::fma(p, kPq.neg_c3, kPq.c2), kEpsilon);  // the curves' one fused step
  const float q = n / d;
  const float y = fast_pow(q, kPq.inverse_m1) * kPq.peak;
  float l = y < kEpsilon ? 0.0f : fast_pow(y, kPq.exponent);
  l = max_num(l, 0.0f);
  return bt709_inverse_step(l) / kPq.divisor;
}

float hlg_to_linear(float v) {
  v = max_num(v, 0.0f);
  if (v <= 0.5f) return (v * v) * kHlg.third;
  const float u = ((v + kHlg.neg_c) / kHlg.a) * kHlg.log2_e;
  // Splitting u into a whole part k and a fraction r in [0, 1) gives each fast_exp2 call either a
  // whole number or a small argument.
  const float k = std::floor(u);
  const float r = u - k;
  return ((fast_exp2(k) * fast_exp2(r)) + kHlg.b) / kHlg.divisor;
}

// Named curves are stored as their simd::Curve number, which apply casts back when it calls the
// vector loop.
std::expected<LinearCurve, ColorConversionError> LinearCurve::of(
    const TransferCharacteristic& transfer) {
  const auto curve = [](simd::Curve c) {
    return LinearCurve(Kind::Curve, 0.0f, static_cast<int>(c));
  };
  const auto power = [](float gamma) { return LinearCurve(Kind::Power, gamma, 0); };
  switch (transfer) {
    case TransferCharacteristic::Identity:
    case TransferCharacteristic::Reserved:
    case TransferCharacteristic::ItuBt1361Extended:
    case TransferCharacteristic::SmpteSt428:
      return std::unexpected(ColorConversionError::UnsupportedTransferCharacteristic);
    case TransferCharacteristic::Unspecified:
      return std::unexpected(ColorConversionError::UnspecifiedTransferCharacteristic);
    case TransferCharacteristic::Linear:
      return LinearCurve(Kind::Identity, 0.0f, 0);
    case TransferCharacteristic::ItuBt1886:
    case TransferCharacteristic::SmpteSt170M:
    case TransferCharacteristic::SmpteSt240M:
    case TransferCharacteristic::ItuBt2020Ten:
    case TransferCharacteristic::ItuBt2020Twelve:
      return power(kGamma24);
    case TransferCharacteristic::ItuBt470M:
      return power(kGamma22);
    case TransferCharacteristic::ItuBt470BG:
      return power(kGamma28);
    case TransferCharacteristic::Logarithmic100:
      return curve(simd::Curve::Log100);
    case TransferCharacteristic::Logarithmic316:
      return curve(simd::Curve::Log316);
    case TransferCharacteristic::Xvycc:
      return curve(simd::Curve::Xvycc);
    case TransferCharacteristic::Srgb:
      return curve(simd::Curve::Srgb);
    case TransferCharacteristic::PerceptualQuantizer:
      return curve(simd::Curve::Pq);
    case TransferCharacteristic::HybridLogGamma:
      return curve(simd::Curve::Hlg);
  }
  // Only a byte outside the enumeration gets here: no code point of the type does.
  return std::unexpected(ColorConversionError::UnsupportedTransferCharacteristic);
}

// Identity leaves the values untouched; the other kinds run in the dispatched simd loops over the
// whole span.
void LinearCurve::apply(std::span<float> values) const {
  switch (kind_) {
    case Kind::Identity:
      return;
    case Kind::Power:
      return simd::pure_power_values(values, gamma_);
    case Kind::Curve:
      return simd::to_linear_values(static_cast<simd::Curve>(curve_), values);
  }
}

// The curve is resolved before the buffer is touched, so an unsupported characteristic returns its
// error without converting any pixel.
std::expected<PixelBuffer, ColorConversionError> to_linear(const TransferCharacteristic& transfer,
                                                           PixelBuffer data) {
  const auto curve = LinearCurve::of(transfer);
  if (!curve) return std::unexpected(curve.error());
  curve->apply(flat(data));
  return data;
}

}  // namespace colour
