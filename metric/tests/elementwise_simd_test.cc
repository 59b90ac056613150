/*
 * Checks each vector kernel of the elementwise and downscale stages bit for bit against a scalar
 * reference, once per target Highway supports and generates. The positive XYB planes are compared
 * against xyb_pixel then shift_xyb_positive applied pixel by pixel. The in-place row split, with
 * or without halving, is compared against those planes and against downscale_by_2. The rows of
 * downscale_by_2 are compared against four_taps. The pyramid test runs collect_scale_stats once
 * with the static target and once per target, and requires every SSIM and edge norm of every scale
 * to match.
 */
#include <hwy/tests/hwy_gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "colour/linear_rgb.h"
#include "colour/pixel_buffer.h"
#include "colour/rgb.h"
#include "colour/xyb.h"
#include "lib/downscale.h"
#include "lib/elementwise.h"
#include "lib/pyramid.h"
#include "simd/elementwise_simd.h"
#include "test_util.h"

namespace metric {
namespace {

// Each TEST_P below runs once per value of this suite, one per target from
// hwy::SupportedAndGeneratedTargets, and passes GetParam() on to same_plane.
class ElementwiseSimd : public hwy::TestWithParamTarget {};
INSTANTIATE_TEST_SUITE_P(EveryTarget, ElementwiseSimd,
                         ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         hwy::TestParamTargetName);

// Takes values three at a time, so one or two trailing values that do not fill a pixel are
// dropped: 7 values give 2 pixels.
colour::PixelBuffer pixels_of(const std::vector<float>& values) {
  auto out = colour::PixelBuffer::zeroed(values.size() / 3);
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (int c = 0; c < 3; ++c) out[i][c] = values[3 * i + c];
  }
  return out;
}

// downscale_by_2 written out pixel by pixel: clamped taps, summed from +0 in their fixed order.
colour::PixelBuffer four_taps(const colour::PixelBuffer& in, std::size_t w, std::size_t h) {
  // Output sizes round up: w = 5 gives ow = 3, and output column 2 reads x0 = min(4, 4) and x1 =
  // min(5, 4), so source column 4 is read twice.
  const std::size_t ow = (w + 1) / 2;
  const std::size_t oh = (h + 1) / 2;
  auto out = colour::PixelBuffer::zeroed(ow * oh);
  for (std::size_t oy = 0; oy < oh; ++oy) {
    // Clamping to h - 1 reuses the last row of an odd height: h = 5, oy = 2 gives y0 = y1 = 4.
    const std::size_t y0 = std::min(2 * oy, h - 1), y1 = std::min(2 * oy + 1, h - 1);
    for (std::size_t ox = 0; ox < ow; ++ox) {
      const std::size_t x0 = std::min(2 * ox, w - 1), x1 = std::min(2 * ox + 1, w - 1);
      for (int c = 0; c < 3; ++c) {
        // The sum starts from +0.0f and adds top-left, top-right, bottom-left, bottom-right in
        // that order; the order fixes the rounding, and the +0 start turns a box of all -0 into
        // +0.
        const float s = (((0.0f + in[y0 * w + x0][c]) + in[y0 * w + x1][c]) + in[y1 * w + x0][c]) +
                        in[y1 * w + x1][c];
        out[oy * ow + ox][c] = s * 0.25f;
      }
    }
  }
  return out;
}

// The reference: xyb_pixel and shift_xyb_positive pixel by pixel, then the split.
TEST_P(ElementwiseSimd, PositiveXybPlanesEqualTheConversionThenTheShift) {
  // For each length n, 3n values in [-0.1, 1.1] with seed n + 7 become n pixels; the expected
  // planes are then built one pixel at a time.
  for (const std::size_t n : testing::kSimdLengths) {
    const auto values = testing::simd_inputs(3 * n, n + 7, -0.1f, 1.1f, testing::Awkward::Often);
    const colour::PixelBuffer pixels = pixels_of(values);
    PlaneTriple want = PlaneTriple::zeroed(n);
    for (std::size_t i = 0; i < n; ++i) {
      colour::Pixel p = colour::xyb_pixel(pixels[i]);
      shift_xyb_positive(p);
      for (std::size_t c = 0; c < 3; ++c) want[c][i] = p[c];
    }
    PlaneTriple got = PlaneTriple::zeroed(n);
    simd::positive_xyb_planes(pixels.span(), got[0].span(), got[1].span(), got[2].span());
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_TRUE(testing::same_plane(got[c].span(), want[c].span(), true, GetParam()))
          << n << " pixels, plane " << c;
    }
  }
}

// In place, row by row: frame row y becomes the rows y of the X, Y and B planes; with a
// halved frame asked for, it is downscale_by_2's, taken from the rows before they change.
TEST_P(ElementwiseSimd, XybRowsInPlaceEqualThePlanesAndTheHalvedFrame) {
  for (const std::size_t w : testing::kSimdLengths) {
    // Heights 1, 2 and 5 cover a single row, an even count, and an odd count whose last row the
    // halving reads twice.
    for (const std::size_t h : {1u, 2u, 5u}) {
      for (const bool halve : {false, true}) {
        const auto values =
            testing::simd_inputs(3 * w * h, w + 5 * h, -0.1f, 1.1f, testing::Awkward::Often);
        colour::PixelBuffer frame = pixels_of(values);
        PlaneTriple want = PlaneTriple::zeroed(w * h);
        // Both expectations are taken before the kernel call, because that call overwrites frame
        // in place.
        simd::positive_xyb_planes(frame.span(), want[0].span(), want[1].span(), want[2].span());
        const auto want_half =
            downscale_by_2(*colour::LinearRgb::create(frame.clone(), w, h)).data().clone();
        auto half = colour::PixelBuffer::zeroed(want_half.size());
        auto row = colour::Vec<float>::zeroed(3 * w);
        // A null pointer asks for no halved frame; row gives the kernel 3 * w floats, one frame
        // row's worth.
        simd::halve_and_make_xyb_rows(frame.span(), w, h, halve ? half.data() : nullptr,
                                      row.span());
        const std::string name =
            std::to_string(w) + " x " + std::to_string(h) + (halve ? ", halved" : "");
        // Afterwards frame row y holds three w-float rows in the order X, Y, B, so plane c of row
        // y starts at (3y + c) w: w = 4, y = 1, c = 2 starts at 20.
        const std::span<const float> got = colour::flat(frame);
        for (std::size_t y = 0; y < h; ++y) {
          for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(testing::all_bits(got.subspan((3 * y + c) * w, w)),
                      testing::all_bits(want[c].span().subspan(y * w, w)))
                << name << ", row " << y << ", plane " << c;
          }
        }
        // half is compared only when it was asked for; otherwise it stays zeroed.
        if (halve) {
          EXPECT_EQ(testing::all_bits(colour::flat(half)),
                    testing::all_bits(colour::flat(want_half)))
              << name;
        }
      }
    }
  }
}

// The vector rows of downscale_by_2 against its four taps written out pixel by pixel.
TEST_P(ElementwiseSimd, DownscaleRowsEqualTheFourTaps) {
  for (const std::size_t w : testing::kSimdLengths) {
    for (const std::size_t h : testing::kSimdHeights) {
      const auto values =
          testing::simd_inputs(3 * w * h, w * 10 + h, 0.0f, 1.0f, testing::Awkward::Often);
      const auto frame = *colour::LinearRgb::create(pixels_of(values), w, h);
      const auto fast = downscale_by_2(frame);
      // four_taps reads the same buffer that fast was built from, so both paths see the same taps.
      const colour::PixelBuffer slow = four_taps(frame.data(), w, h);
      ASSERT_EQ(fast.data().size(), slow.size());
      // The third argument tells same_plane whether any input value is NaN or infinite.
      EXPECT_TRUE(testing::same_plane(colour::flat(fast.data()), colour::flat(slow),
                                      testing::any_nan_or_infinity(values), GetParam()))
          << w << " x " << h;
    }
  }
}

// The whole pyramid with each target's kernels against the same frames with the scalar ones.
TEST(PyramidSimd, EveryNormOnEveryTargetEqualsTheScalarRun) {
  struct Size {
    std::uint64_t w, h;
  };
  // The last is wide and short: its planes take the narrower row tiles and slide the row
  // pass's window along their rows.
  for (const Size s : {Size{37, 29}, Size{64, 64}, Size{161, 97}, Size{300, 217}, Size{700, 9}}) {
    // Builds an sRGB, BT.709 frame from a seed and converts it to linear RGB; the two frames use
    // seeds s.w and s.h, so for 64 x 64 they are the same frame.
    const auto frame = [&](std::uint64_t seed) {
      const auto values =
          testing::simd_inputs(3 * s.w * s.h, seed, 0.0f, 1.0f, testing::Awkward::NoNanOrInfinity);
      return *colour::LinearRgb::try_from(*colour::Rgb::create(pixels_of(values), s.w, s.h,
                                                               colour::TransferCharacteristic::Srgb,
                                                               colour::ColorPrimaries::ItuBt709));
    };
    const auto run = [&](std::int64_t target) {
      // Dispatch is limited to the one target for the run; 0 restores normal dispatch so later
      // tests are unaffected.
      hwy::SetSupportedTargetsForTest(target);
      Msssim m = collect_scale_stats(frame(s.w), frame(s.h));
      hwy::SetSupportedTargetsForTest(0);
      return m;
    };
    // The static target's run is the reference that every other target must reproduce.
    const Msssim want = run(HWY_STATIC_TARGET);
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
      const Msssim got = run(target);
      ASSERT_EQ(got.scale_stats.size(), want.scale_stats.size());
      for (std::size_t k = 0; k < got.scale_stats.size(); ++k) {
        const ScaleStats& g = got.scale_stats[k];
        const ScaleStats& w = want.scale_stats[k];
        // Per scale, six SSIM norms and twelve edge norms are compared bit for bit.
        for (std::size_t i = 0; i < 6; ++i) {
          EXPECT_EQ(testing::bits(g.ssim_norms[i]), testing::bits(w.ssim_norms[i]))
              << hwy::TargetName(target) << " " << s.w << " x " << s.h << " scale " << k;
        }
        for (std::size_t i = 0; i < 12; ++i) {
          EXPECT_EQ(testing::bits(g.edge_norms[i]), testing::bits(w.edge_norms[i]))
              << hwy::TargetName(target) << " " << s.w << " x " << s.h << " scale " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace metric
