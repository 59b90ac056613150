/*
 * Tests score_decoded, which scores a source against a distorted DecodedImage with the ssimulacra2
 * metric and returns either the score or an error whose message names the failing step. Each test
 * builds images from the shared 8-bit gradient fixture and compares results bit for bit. When
 * either image carries alpha, the expected score is taken from the metric called directly on
 * composites made with composite_on_background. Parameterised cases pin the exact error text for
 * mismatched sizes, images that are too small, and buffers that do not hold their stated size.
 */
#include "main/run.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "colour/rgb.h"
#include "fixtures.h"
#include "main/composite.h"
#include "metric/ssimulacra2.h"

namespace velquon {
namespace {

// Reinterpreting the double as its raw bits turns EXPECT_EQ into an exact comparison, so a score
// that differs only in the last bit still fails.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// A decoded image as the 8-bit decoders deliver it, from the shared gradient fixture.
DecodedImage gradient(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  const test::Bytes rgb = test::gradient_rgb8(width, height, 3, seed);
  DecodedImage image;
  image.width = width;
  image.height = height;
  // Stops at the last complete triple, so any trailing partial pixel is dropped; each byte maps
  // into [0, 1], for example 255 becomes 1.0f and 0 becomes 0.0f.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    image.data.push_back({rgb[i] / 255.0f, rgb[i + 1] / 255.0f, rgb[i + 2] / 255.0f});
  }
  return image;
}

// Builds one alpha value per pixel index; capture-less lambdas convert to the plain function
// pointer this takes.
colour::Vec<float> alpha_of(std::size_t n, float (*value)(std::size_t)) {
  colour::Vec<float> alpha;
  for (std::size_t i = 0; i < n; ++i) alpha.push_back(value(i));
  return alpha;
}

// Duplicates both buffers with clone, and the alpha only when present, so each score_decoded call
// can take its own images while the test keeps the originals.
DecodedImage copy(const DecodedImage& image) {
  DecodedImage out{image.data.clone(), std::nullopt, image.width, image.height};
  if (image.alpha) out.alpha = image.alpha->clone();
  return out;
}

double metric_score(const colour::PixelBuffer& source, const colour::PixelBuffer& distorted,
                    std::uint64_t width, std::uint64_t height) {
  auto s = colour::Rgb::create(source.clone(), width, height, colour::TransferCharacteristic::Srgb,
                               colour::ColorPrimaries::ItuBt709);
  auto d =
      colour::Rgb::create(distorted.clone(), width, height, colour::TransferCharacteristic::Srgb,
                          colour::ColorPrimaries::ItuBt709);
  return metric::compute_frame_ssimulacra2(std::move(*s), std::move(*d)).value();
}

TEST(ScoreDecodedTest, IdenticalImagesScoreExactlyHundred) {
  const DecodedImage image = gradient(16, 12, 1);
  const auto score = score_decoded(copy(image), copy(image));
  ASSERT_TRUE(score.has_value()) << score.error().message;
  EXPECT_EQ(bits(*score), bits(100.0));
}

TEST(ScoreDecodedTest, OpaqueAlphaTakesTheAlphaPathWithTheSameScore) {
  const DecodedImage source = gradient(20, 17, 1);
  const DecodedImage distorted = gradient(20, 17, 2);
  const auto plain = score_decoded(copy(source), copy(distorted));
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_LT(*plain, 100.0);

  DecodedImage source_alpha = copy(source);
  DecodedImage distorted_alpha = copy(distorted);
  source_alpha.alpha = alpha_of(source.data.size(), [](std::size_t) { return 1.0f; });
  distorted_alpha.alpha = alpha_of(distorted.data.size(), [](std::size_t) { return 1.0f; });
  const auto both = score_decoded(std::move(source_alpha), std::move(distorted_alpha));
  ASSERT_TRUE(both.has_value()) << both.error().message;
  EXPECT_EQ(bits(*both), bits(*plain));
}

TEST(ScoreDecodedTest, OnlyDistortedAlphaKeepsTheLowerOfBothBackgrounds) {
  const DecodedImage source = gradient(24, 16, 3);
  DecodedImage distorted = copy(source);
  // Alpha cycles through 0, 1/6, ..., 1 every seven pixels, so the composite depends on the
  // background.
  distorted.alpha =
      alpha_of(source.data.size(), [](std::size_t i) { return static_cast<float>(i % 7) / 6.0f; });

  const auto score = score_decoded(copy(source), copy(distorted));
  ASSERT_TRUE(score.has_value()) << score.error().message;

  // The source keeps its values in both passes; the distorted image changes with the grey.
  double expected[2];
  int k = 0;
  // Composites only the distorted image on each grey and scores it against the untouched source,
  // as score_decoded does on its alpha path.
  for (const float background : {DARK_BACKGROUND, LIGHT_BACKGROUND}) {
    const auto composite =
        composite_on_background(distorted.data, distorted.alpha->span(), background);
    expected[k++] = metric_score(source.data, composite, 24, 16);
  }
  // The two backgrounds must give different scores, otherwise the fmin check below could not tell
  // which one was kept.
  EXPECT_NE(bits(expected[0]), bits(expected[1]));
  EXPECT_EQ(bits(*score), bits(std::fmin(expected[0], expected[1])));
}

TEST(ScoreDecodedTest, PixelsTransparentInBothAgreeWhateverTheirColour) {
  DecodedImage source = gradient(16, 16, 4);
  DecodedImage distorted = copy(source);
  // Wildly different colours, but only where both images are fully transparent.
  for (std::size_t i = 0; i < distorted.data.size(); i += 3) distorted.data[i] = {1.0f, 0.0f, 1.0f};
  auto transparent_thirds = [](std::size_t i) { return i % 3 == 0 ? 0.0f : 1.0f; };
  source.alpha = alpha_of(source.data.size(), transparent_thirds);
  distorted.alpha = alpha_of(distorted.data.size(), transparent_thirds);
  const auto score = score_decoded(std::move(source), std::move(distorted));
  ASSERT_TRUE(score.has_value()) << score.error().message;
  EXPECT_EQ(bits(*score), bits(100.0));
}

struct FailureCase {
  const char* name;
  std::uint64_t source_width, source_height, distorted_width, distorted_height;
  bool alpha;
  std::string message;
};

// Each case that has alpha gives only the distorted image an alpha of 0.5, so the alpha path must
// report the same metric error as the plain path.
const FailureCase kFailures[] = {
    {"different_sizes", 16, 16, 17, 16, false,
     "Failed to calculate ssimulacra2: NonMatchingImageDimensions"},
    {"different_sizes_with_alpha", 16, 16, 16, 15, true,
     "Failed to calculate ssimulacra2: NonMatchingImageDimensions"},
    {"seven_by_seven", 7, 7, 7, 7, false, "Failed to calculate ssimulacra2: InvalidImageSize"},
    {"seven_by_seven_with_alpha", 7, 7, 7, 7, true,
     "Failed to calculate ssimulacra2: InvalidImageSize"},
    {"narrow", 7, 20, 7, 20, false, "Failed to calculate ssimulacra2: InvalidImageSize"},
};

class ScoreFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ScoreFailureTest, ReportsTheMetricError) {
  const FailureCase& c = GetParam();
  DecodedImage source = gradient(c.source_width, c.source_height, 5);
  DecodedImage distorted = gradient(c.distorted_width, c.distorted_height, 6);
  if (c.alpha) distorted.alpha = alpha_of(distorted.data.size(), [](std::size_t) { return 0.5f; });
  const auto score = score_decoded(std::move(source), std::move(distorted));
  ASSERT_FALSE(score.has_value());
  EXPECT_EQ(score.error().message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Metric, ScoreFailureTest, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreDecodedTest, BuffersThatDoNotHoldTheirSizeAreNamed) {
  DecodedImage short_source = gradient(16, 16, 7);
  // 16 x 16 needs 256 pixels; keeping 255 leaves the source one short.
  short_source.data.truncate(255);
  auto score = score_decoded(std::move(short_source), gradient(16, 16, 8));
  ASSERT_FALSE(score.has_value());
  EXPECT_EQ(score.error().message, "Failed to process source into RGB: ResolutionMismatch");

  DecodedImage long_distorted = gradient(16, 16, 8);
  // The buffer still holds 256 pixels but now claims 240, so the distorted side is named while the
  // 16 x 15 source is valid.
  long_distorted.height = 15;
  score = score_decoded(gradient(16, 15, 7), std::move(long_distorted));
  ASSERT_FALSE(score.has_value());
  EXPECT_EQ(score.error().message, "Failed to process distorted into RGB: ResolutionMismatch");

  // On the alpha path a short alpha array shortens the composite below width x height.
  DecodedImage short_alpha = gradient(16, 16, 7);
  // 200 alpha values against 256 pixels yields a 200-pixel composite, which is then reported
  // against the source.
  short_alpha.alpha = alpha_of(200, [](std::size_t) { return 1.0f; });
  score = score_decoded(std::move(short_alpha), gradient(16, 16, 8));
  ASSERT_FALSE(score.has_value());
  EXPECT_EQ(score.error().message, "Failed to process source into RGB: ResolutionMismatch");
}

}  // namespace
}  // namespace velquon
