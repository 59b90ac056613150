/*
 * Tests for the primaries conversion and for LinearRgb::try_from. Results that depend on the order
 * of products are pinned to exact float bits, and colour relations are checked within small
 * tolerances. Table-driven cases name each row. probe_pixels supplies NaN, -0, infinity and the
 * smallest subnormal, to show that pixels convert independently and untouched buffers stay intact.
 */
#include "colour/yuv_rgb/color.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "bits.h"
#include "colour/linear_rgb.h"
#include "colour/rgb.h"
#include "colour/yuv_rgb/transfer.h"

namespace colour {
namespace {

using CP = ColorPrimaries;

// Every code for which gamut_rgb_to_xyz_matrix succeeds, including SMPTE 428 through its identity
// matrix.
const CP kValidPrimaries[] = {CP::ItuBt709,    CP::ItuBt470M, CP::ItuBt470BG, CP::SmpteSt170M,
                              CP::SmpteSt240M, CP::Film,      CP::ItuBt2020,  CP::SmpteSt428,
                              CP::DciP3,       CP::DisplayP3, CP::EbuTech3213};
// Every code of the type, valid or not, for tests that must hold even for invalid primaries.
const CP kAllPrimaries[] = {CP::Identity,  CP::ItuBt709,   CP::Unspecified, CP::Reserved,
                            CP::ItuBt470M, CP::ItuBt470BG, CP::SmpteSt170M, CP::SmpteSt240M,
                            CP::Film,      CP::ItuBt2020,  CP::SmpteSt428,  CP::DciP3,
                            CP::DisplayP3, CP::EbuTech3213};

// Exact bit comparison, so a change in rounding order fails here even when the value is within one
// ulp.
void expect_matrix_bits(const Matrix3& m, const std::uint32_t (&want)[3][3], const char* name) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(bits_of(m[i][j]), want[i][j]) << name << " [" << i << "][" << j << "]";
    }
  }
}

constexpr std::uint32_t kIdentityBits[3][3] = {
    {0x3F800000u, 0u, 0u}, {0u, 0x3F800000u, 0u}, {0u, 0u, 0x3F800000u}};

// Pins all nine entries for BT.709, so any change to the grouping in dot3, invert or the column
// scaling shows here.
TEST(GamutRgbToXyzMatrix, Bt709GivesTheExactMatrix) {
  auto m = gamut_rgb_to_xyz_matrix(CP::ItuBt709);
  ASSERT_TRUE(m.has_value());
  const std::uint32_t want[3][3] = {{0x3ED324E1u, 0x3EB7154Au, 0x3E38CFF5u},
                                    {0x3E59BE08u, 0x3F37154Au, 0x3D93D990u},
                                    {0x3C9E5BA9u, 0x3DF41C5Cu, 0x3F735613u}};
  expect_matrix_bits(*m, want, "BT.709");
}

TEST(GamutRgbToXyzMatrix, Smpte428IsTheIdentity) {
  auto m = gamut_rgb_to_xyz_matrix(CP::SmpteSt428);
  ASSERT_TRUE(m.has_value());
  expect_matrix_bits(*m, kIdentityBits, "SMPTE 428");
}

struct PrimariesError {
  const char* name;
  CP primaries;
  ColorConversionError expected;
};

// SMPTE 428 is absent because it succeeds; Unspecified keeps its own error code.
TEST(GamutRgbToXyzMatrix, RejectsPrimariesWithoutChromaticities) {
  const PrimariesError cases[] = {
      {"Identity", CP::Identity, ColorConversionError::UnsupportedColorPrimaries},
      {"Reserved", CP::Reserved, ColorConversionError::UnsupportedColorPrimaries},
      {"Unspecified", CP::Unspecified, ColorConversionError::UnspecifiedColorPrimaries},
  };
  for (const auto& c : cases) {
    auto m = gamut_rgb_to_xyz_matrix(c.primaries);
    ASSERT_FALSE(m.has_value()) << c.name;
    EXPECT_EQ(m.error(), c.expected) << c.name;
  }
}

// Row Y of an RGB-to-XYZ matrix sums to the luminance of white, 1.
TEST(GamutRgbToXyzMatrix, WhiteHasUnitLuminanceForEveryGamut) {
  for (CP p : kValidPrimaries) {
    auto m = gamut_rgb_to_xyz_matrix(p);
    ASSERT_TRUE(m.has_value()) << to_string(p);
    EXPECT_NEAR((*m)[1][0] + (*m)[1][1] + (*m)[1][2], 1.0f, 1e-6f) << to_string(p);
  }
}

// Only the white point decides. Whites stored as the same constant give the identity by bits, and
// reserved codes fall back to D65. DCI, illuminant C and illuminant E each give a real adaptation
// into BT.709.
TEST(ChromaticAdaptation, OnlyDifferentWhitePointsAdapt) {
  struct Case {
    const char* name;
    CP in;
    bool identity;
  };
  const Case cases[] = {
      {"Display P3 shares D65", CP::DisplayP3, true},
      {"BT.2020 shares D65", CP::ItuBt2020, true},
      {"reserved codes count as D65", CP::Reserved, true},
      {"DCI P3", CP::DciP3, false},
      {"BT.470M under illuminant C", CP::ItuBt470M, false},
      {"SMPTE 428 under illuminant E", CP::SmpteSt428, false},
  };
  for (const auto& c : cases) {
    const Matrix3 a = chromatic_adaptation(c.in, CP::ItuBt709);
    bool is_identity = true;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) is_identity &= bits_of(a[i][j]) == kIdentityBits[i][j];
    }
    EXPECT_EQ(is_identity, c.identity) << c.name;
  }
}

// One pixel each: ordinary values with a negative, a quiet NaN with -0, and infinity with the
// smallest subnormal.
PixelBuffer probe_pixels() {
  return PixelBuffer::from(std::vector<Pixel>{
      {0.25f, -0.5f, 2.0f}, {f32(0x7FC00000u), 1.0f, -0.0f}, {INFINITY, 0.0f, f32(1u)}});
}

// in == out returns before any lookup, so even invalid codes succeed. The same storage and the
// same bytes show the buffer was neither copied nor changed.
TEST(TransformPrimaries, EqualPrimariesReturnTheBufferUntouched) {
  for (CP p : kAllPrimaries) {
    PixelBuffer buffer = probe_pixels();
    const Pixel* storage = buffer.data();
    auto result = transform_primaries(std::move(buffer), p, p);
    ASSERT_TRUE(result.has_value()) << to_string(p);
    EXPECT_EQ(result->data(), storage) << to_string(p);
    const PixelBuffer want = probe_pixels();
    EXPECT_EQ(std::memcmp(result->data(), want.data(), want.size() * sizeof(Pixel)), 0)
        << to_string(p);
  }
}

// Each row runs with a full and an empty buffer, showing that errors come before emptiness is
// checked. When both sides are invalid, the output's error is the one returned.
TEST(TransformPrimaries, ReportsTheOutputSideFirst) {
  struct Case {
    const char* name;
    CP in;
    CP out;
    ColorConversionError expected;
  };
  const Case cases[] = {
      {"both invalid: the output's error", CP::Reserved, CP::Unspecified,
       ColorConversionError::UnspecifiedColorPrimaries},
      {"both invalid, the other way round", CP::Unspecified, CP::Identity,
       ColorConversionError::UnsupportedColorPrimaries},
      {"invalid input", CP::Reserved, CP::ItuBt709,
       ColorConversionError::UnsupportedColorPrimaries},
      {"unspecified input", CP::Unspecified, CP::ItuBt709,
       ColorConversionError::UnspecifiedColorPrimaries},
      {"invalid output", CP::ItuBt709, CP::Identity,
       ColorConversionError::UnsupportedColorPrimaries},
      {"invalid input into XYZ primaries", CP::Identity, CP::SmpteSt428,
       ColorConversionError::UnsupportedColorPrimaries},
  };
  for (const auto& c : cases) {
    for (bool empty : {false, true}) {
      auto result = transform_primaries(empty ? PixelBuffer() : probe_pixels(), c.in, c.out);
      ASSERT_FALSE(result.has_value()) << c.name << (empty ? " (empty)" : "");
      EXPECT_EQ(result.error(), c.expected) << c.name << (empty ? " (empty)" : "");
    }
  }
}

// An empty buffer with a real conversion still succeeds and stays empty.
TEST(TransformPrimaries, EmptyBufferWithValidPrimariesComesBackEmpty) {
  auto result = transform_primaries(PixelBuffer(), CP::DciP3, CP::ItuBt709);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->empty());
}

// White maps to (1, 1, 1) within 1e-6 from every gamut, which tests the column scaling and the
// adaptation together.
TEST(TransformPrimaries, WhiteStaysWhiteFromEveryGamutIntoBt709) {
  for (CP p : kValidPrimaries) {
    auto result = transform_primaries(PixelBuffer::from(std::vector<Pixel>{{1.0f, 1.0f, 1.0f}}), p,
                                      CP::ItuBt709);
    ASSERT_TRUE(result.has_value()) << to_string(p);
    for (float v : (*result)[0]) EXPECT_NEAR(v, 1.0f, 1e-6f) << to_string(p);
  }
}

// Bradford between DCI and D65 white; the bits follow from the order of the products.
TEST(TransformPrimaries, DciP3PixelIntoBt709) {
  auto result = transform_primaries(PixelBuffer::from(std::vector<Pixel>{{0.25f, 0.5f, 0.75f}}),
                                    CP::DciP3, CP::ItuBt709);
  ASSERT_TRUE(result.has_value());
  const std::uint32_t want[3] = {0x3E57059Bu, 0x3F02654Bu, 0x3F4756E0u};
  for (int c = 0; c < 3; ++c) EXPECT_EQ(bits_of((*result)[0][c]), want[c]) << c;
}

// Into each gamut and back to BT.709; the 2e-6 tolerance allows for rounding in both matrices and
// the inverse.
TEST(TransformPrimaries, RoundTripThroughAnotherGamutComesBack) {
  const Pixel original{0.2f, 0.5f, 0.8f};
  for (CP p : kValidPrimaries) {
    auto there =
        transform_primaries(PixelBuffer::from(std::vector<Pixel>{original}), CP::ItuBt709, p);
    ASSERT_TRUE(there.has_value()) << to_string(p);
    auto back = transform_primaries(std::move(*there), p, CP::ItuBt709);
    ASSERT_TRUE(back.has_value()) << to_string(p);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR((*back)[0][c], original[c], 2e-6f) << to_string(p);
  }
}

// Converting the three-pixel probe at once and each pixel alone must give identical bits. So NaN
// and infinity in one pixel never reach another, and a pixel's result does not depend on the
// buffer's length.
TEST(TransformPrimaries, EachPixelConvertsOnItsOwn) {
  auto converted = transform_primaries(probe_pixels(), CP::DciP3, CP::ItuBt709);
  ASSERT_TRUE(converted.has_value());
  const PixelBuffer input = probe_pixels();
  for (std::size_t i = 0; i < input.size(); ++i) {
    auto alone = transform_primaries(PixelBuffer::from(std::vector<Pixel>{input[i]}), CP::DciP3,
                                     CP::ItuBt709);
    ASSERT_TRUE(alone.has_value());
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(bits_of((*alone)[0][c]), bits_of((*converted)[i][c])) << i << "," << c;
    }
  }
}

// Linear transfer with BT.709 primaries is a no-op in both steps, so the same storage comes back
// with the special values intact.
TEST(LinearRgbTryFrom, LinearBt709ComesBackBitForBit) {
  auto rgb = Rgb::create(probe_pixels(), 3, 1, TransferCharacteristic::Linear, CP::ItuBt709);
  ASSERT_TRUE(rgb.has_value());
  const Pixel* storage = rgb->data().data();
  auto linear = LinearRgb::try_from(std::move(*rgb));
  ASSERT_TRUE(linear.has_value());
  EXPECT_EQ(linear->data().data(), storage);  // handed over, never copied
  EXPECT_EQ(linear->width(), 3u);
  EXPECT_EQ(linear->height(), 1u);
  const PixelBuffer want = probe_pixels();
  ASSERT_EQ(linear->data().size(), want.size());
  EXPECT_EQ(std::memcmp(linear->data().data(), want.data(), want.size() * sizeof(Pixel)), 0);
}

// The expected value is built from the scalar srgb_to_linear and then transform_primaries, so
// try_from must match the per-value curve followed by the matrix bit for bit.
TEST(LinearRgbTryFrom, AppliesTheCurveThenThePrimaries) {
  const Pixel input{0.5f, 0.25f, 0.75f};
  auto rgb = Rgb::create(PixelBuffer::from(std::vector<Pixel>{input}), 1, 1,
                         TransferCharacteristic::Srgb, CP::DisplayP3);
  ASSERT_TRUE(rgb.has_value());
  auto linear = LinearRgb::try_from(std::move(*rgb));
  ASSERT_TRUE(linear.has_value());

  const Pixel curved{srgb_to_linear(input[0]), srgb_to_linear(input[1]), srgb_to_linear(input[2])};
  auto want = transform_primaries(PixelBuffer::from(std::vector<Pixel>{curved}), CP::DisplayP3,
                                  CP::ItuBt709);
  ASSERT_TRUE(want.has_value());
  for (int c = 0; c < 3; ++c) EXPECT_EQ(bits_of(linear->data()[0][c]), bits_of((*want)[0][c])) << c;
}

// Rgb::create accepts the invalid codes, so the errors come from try_from; a bad curve is reported
// even when the primaries are also bad.
TEST(LinearRgbTryFrom, LinearisationFailsBeforeThePrimariesAreLookedAt) {
  struct Case {
    const char* name;
    TransferCharacteristic transfer;
    CP primaries;
    ColorConversionError expected;
  };
  const Case cases[] = {
      {"both invalid", TransferCharacteristic::Identity, CP::Reserved,
       ColorConversionError::UnsupportedTransferCharacteristic},
      {"only the curve invalid", TransferCharacteristic::SmpteSt428, CP::ItuBt709,
       ColorConversionError::UnsupportedTransferCharacteristic},
      {"only the primaries invalid", TransferCharacteristic::Srgb, CP::Identity,
       ColorConversionError::UnsupportedColorPrimaries},
  };
  for (const auto& c : cases) {
    // Width 1 and height 3 still cover the three probe pixels.
    auto rgb = Rgb::create(probe_pixels(), 1, 3, c.transfer, c.primaries);
    ASSERT_TRUE(rgb.has_value()) << c.name;
    auto linear = LinearRgb::try_from(std::move(*rgb));
    ASSERT_FALSE(linear.has_value()) << c.name;
    EXPECT_EQ(linear.error(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace colour
