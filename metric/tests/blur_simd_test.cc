#include <hwy/tests/hwy_gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "blur/blur.h"
#include "simd/scale_simd.h"
#include "test_util.h"

namespace metric {
namespace {

struct Size {
  std::size_t width, height;
};

// Every width of the table at heights 1 to 9, taller planes that take the band of rows round
// its ring several times, at widths around the vectors and tiles, and rows long enough for the
// row pass's window of columns to slide along them several times, ending anywhere in it.
std::vector<Size> blur_sizes() {
  std::vector<Size> sizes;
  for (std::size_t w : testing::kSimdLengths) {
    for (std::size_t h : testing::kSimdHeights) sizes.push_back({w, h});
  }
  for (std::size_t w : {8, 9, 17, 33, 161}) {
    for (std::size_t h : {16, 17, 18, 19, 31, 40, 73}) sizes.push_back({w, h});
  }
  for (std::size_t w : testing::kLongRows) {
    for (std::size_t h : {4, 9, 17}) sizes.push_back({w, h});
  }
  return sizes;
}

colour::Vec<float> reference_blur(std::span<const float> in, std::size_t width,
                                  std::size_t height) {
  auto scratch = colour::Vec<float>::zeroed(in.size());
  auto out = colour::Vec<float>::zeroed(in.size());
  blur_rows(in, scratch.span(), width);
  blur_columns(scratch.span(), out.span(), width, height);
  return out;
}

class BlurSimd : public hwy::TestWithParamTarget {};
INSTANTIATE_TEST_SUITE_P(EveryTarget, BlurSimd,
                         ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         hwy::TestParamTargetName);

TEST_P(BlurSimd, EveryPlaneGetsTheBitsOfTheRowAndColumnPasses) {
  for (const testing::Awkward awkward :
       {testing::Awkward::NoNanOrInfinity, testing::Awkward::Rarely, testing::Awkward::Often}) {
    for (const Size s : blur_sizes()) {
      const std::size_t n = s.width * s.height;
      const auto in = testing::simd_inputs(n, n * 31 + s.width, -0.5f, 1.5f, awkward);
      const auto want = reference_blur(in, s.width, s.height);
      auto out = colour::Vec<float>::zeroed(n);
      auto scratch = colour::Vec<float>::zeroed(n);
      simd::blur_plane(in, out.span(), s.width, s.height, scratch.span());
      ASSERT_TRUE(testing::same_plane(out.span(), want.span(), testing::any_nan_or_infinity(in),
                                      GetParam()))
          << s.width << " x " << s.height << ", awkward " << static_cast<int>(awkward);
    }
  }
}

TEST_P(BlurSimd, BlurPlaneOfTheBlurStateUsesTheSameBits) {
  const auto in = testing::simd_inputs(300 * 23, 5, 0.0f, 1.0f, testing::Awkward::NoNanOrInfinity);
  Blur blur{colour::Vec<float>::zeroed(300 * 23), 300, 23};
  const auto want = reference_blur(in, 300, 23);
  EXPECT_TRUE(testing::same_plane(blur.blur_plane(in).span(), want.span(), false, GetParam()));
}

}  // namespace
}  // namespace metric
