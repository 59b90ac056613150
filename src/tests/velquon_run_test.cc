// The executable end to end on PNG files the tests write themselves, and on the bundled example.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/os_error.h"
#include "fixtures.h"
#include "icc/decode_image.h"
#include "main/format_score.h"
#include "main/run.h"
#include "subprocess.h"

namespace velquon {
namespace {

using test::PngSpec;
using test::run_velquon;
using test::RunOptions;

// Writes PNG files into a per-test temporary directory and returns their paths for run_velquon.
class VelquonRunTest : public testing::Test {
 protected:
  // An 8-bit RGB (3 channels) or RGBA (4) PNG of the shared gradient.
  std::string png(const std::string& name, std::uint32_t width, std::uint32_t height, int channels,
                  std::uint32_t seed) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    // PNG colour type 6 is RGBA and 2 is RGB, matching the sample count per pixel that
    // gradient_rgb8 produces.
    spec.color_type = channels == 4 ? 6 : 2;
    for (std::uint8_t v : test::gradient_rgb8(width, height, channels, seed)) {
      spec.samples.push_back(v);
    }
    return write(name, spec);
  }

  // Paths are made inside dir_, so every file a test writes lives in its own temporary directory.
  std::string write(const std::string& name, const PngSpec& spec) {
    const auto path = dir_ / name;
    test::write_png(path, spec);
    return path.string();
  }

  // The RGB gradient with an alpha sample appended to each pixel.
  PngSpec with_alpha(std::uint32_t width, std::uint32_t height, std::uint32_t seed,
                     std::uint16_t (*alpha)(std::size_t)) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.color_type = 6;
    const test::Bytes rgb = test::gradient_rgb8(width, height, 3, seed);
    // Interleaves each RGB triple with alpha(i), where i is the pixel index; the callbacks here
    // return 8-bit values, with 255 meaning opaque.
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
      spec.samples.insert(spec.samples.end(), {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
      spec.samples.push_back(alpha(i));
    }
    return spec;
  }

  test::TempDir dir_;
};

// A failed run must print nothing on stdout and exactly the message plus a newline on stderr.
void expect_failure(const test::RunResult& result, const std::string& message) {
  EXPECT_EQ(result.status, FAILURE_STATUS);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, message + "\n");
}

// Runs once with RGB and once with RGBA; the score is printed with eight decimals.
TEST_F(VelquonRunTest, IdenticalFilesScoreHundred) {
  for (int channels : {3, 4}) {
    const auto file = png("same" + std::to_string(channels) + ".png", 16, 12, channels, 1);
    const auto result = run_velquon({"image", file, file});
    EXPECT_EQ(result.status, 0) << channels;
    EXPECT_EQ(result.out, "Score: 100.00000000\n") << channels;
    EXPECT_EQ(result.err, "") << channels;
  }
}

// The pair the README shows: a PNG source and its JPEG, through both of the front end's paths.
TEST(VelquonExample, BundledPairPrintsItsScore) {
  const std::string examples = std::string(VELQUON_SOURCE_DIR) + "/examples/";
  const auto result = run_velquon({"image", examples + "source.png", examples + "distorted.jpg"});
  EXPECT_EQ(result.status, 0);
  // Pins the exact printed score of the bundled pair.
  EXPECT_EQ(result.out, "Score: 55.41584782\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(VelquonRunTest, OpaqueAlphaScoresLikeNoAlpha) {
  // 255 is fully opaque for 8-bit samples, so the RGBA files should score like the RGB ones.
  auto opaque = [](std::size_t) -> std::uint16_t { return 255; };
  const auto source_rgb = png("s.png", 20, 17, 3, 1);
  const auto distorted_rgb = png("d.png", 20, 17, 3, 2);
  const auto source_rgba = write("sa.png", with_alpha(20, 17, 1, opaque));
  const auto distorted_rgba = write("da.png", with_alpha(20, 17, 2, opaque));

  const auto plain = run_velquon({"image", source_rgb, distorted_rgb});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out, "Score: 100.00000000\n");
  EXPECT_EQ(run_velquon({"image", source_rgba, distorted_rgba}).out, plain.out);
  // Mixes an RGB source with an RGBA distorted file and puts --no-icc before the paths; the
  // printed line must still match.
  EXPECT_EQ(run_velquon({"image", "--no-icc", source_rgb, distorted_rgba}).out, plain.out);
}

TEST_F(VelquonRunTest, OnlyDistortedWithAlphaPrintsTheAlphaPathScore) {
  const auto source = png("s.png", 24, 16, 3, 3);
  const auto distorted = write(
      "d.png", with_alpha(24, 16, 3, [](std::size_t i) -> std::uint16_t { return i * 37 % 256; }));
  const auto result = run_velquon({"image", source, distorted});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");

  // What the executable prints is the in-process score of the same decoded files.
  auto expected =
      score_decoded(decode_image(source, true).value(), decode_image(distorted, true).value());
  ASSERT_TRUE(expected.has_value()) << expected.error().message;
  EXPECT_EQ(result.out, score_line(*expected));
  EXPECT_NE(result.out, "Score: 100.00000000\n");
}

TEST_F(VelquonRunTest, MetricFailuresEndWithTheirMessage) {
  // 17 x 16 against 16 x 16 gives a dimension mismatch; the 7 x 7 pair is too small for the
  // metric.
  const auto wide = png("wide.png", 17, 16, 3, 1);
  const auto square = png("square.png", 16, 16, 3, 1);
  const auto square_alpha = write(
      "square_alpha.png", with_alpha(16, 16, 1, [](std::size_t) -> std::uint16_t { return 128; }));
  const auto tiny = png("tiny.png", 7, 7, 3, 1);
  expect_failure(run_velquon({"image", square, wide}),
                 "Failed to calculate ssimulacra2: NonMatchingImageDimensions");
  expect_failure(run_velquon({"image", square_alpha, wide}),
                 "Failed to calculate ssimulacra2: NonMatchingImageDimensions");
  expect_failure(run_velquon({"image", tiny, tiny}),
                 "Failed to calculate ssimulacra2: InvalidImageSize");
}

TEST_F(VelquonRunTest, SourceIsDecodedFirstAndAFailureStopsTheRun) {
  const auto good = png("good.png", 16, 16, 3, 1);
  const auto missing = (dir_ / "missing.png").string();
  const auto missing_result = run_velquon({"image", missing, good});
  EXPECT_EQ(missing_result.status, FAILURE_STATUS);
  EXPECT_EQ(missing_result.out, "");
  // One failure message, the source's: the distorted file is never reached.
  const auto expected = decode_image(missing, true);
  ASSERT_FALSE(expected.has_value());
  EXPECT_EQ(missing_result.err, expected.error().message + "\n");
  // With the missing file second, stderr is the same single message, so only one failure is
  // printed in either order.
  EXPECT_EQ(run_velquon({"image", good, missing}).err, missing_result.err);
}

TEST_F(VelquonRunTest, ClosedPipeOnStdoutFailsWithStatus101) {
  const auto file = png("same.png", 16, 16, 3, 1);
  RunOptions gone;
  gone.stdout_reader_gone = true;
  const auto result = run_velquon({"image", file, file}, gone);
  // A reader that has gone must give an EPIPE write error and the failure status, not termination
  // by a signal.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, FAILURE_STATUS);
  EXPECT_EQ(result.err, "failed printing to stdout: " + os_error_text(EPIPE) + "\n");
}

TEST_F(VelquonRunTest, ClosedStdoutDescriptorStillSucceeds) {
  const auto file = png("same.png", 16, 16, 3, 1);
  RunOptions closed;
  closed.close_stdout = true;
  // With no stdout descriptor at all, the run is still expected to succeed and stay silent on
  // stderr.
  const auto result = run_velquon({"image", file, file}, closed);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

TEST_F(VelquonRunTest, PathBytesReachTheDecoderUnchanged) {
  // The name starts with '-' and contains non-ASCII bytes; "--" makes it a path rather than an
  // option, and cwd makes the relative name resolve in dir_.
  const std::string name = "-\xff\xfe.png";
  png(name, 16, 16, 3, 1);
  RunOptions in_dir;
  in_dir.cwd = dir_.path().string();
  const auto result = run_velquon({"image", "--", name, name}, in_dir);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Score: 100.00000000\n");
}

TEST_F(VelquonRunTest, NoIccSkipsTheEmbeddedProfile) {
  const auto plain = png("plain.png", 16, 16, 3, 4);
  PngSpec tagged_spec;
  tagged_spec.width = 16;
  tagged_spec.height = 16;
  for (std::uint8_t v : test::gradient_rgb8(16, 16, 3, 4)) tagged_spec.samples.push_back(v);
  // Same samples as plain.png but tagged with an Adobe RGB profile, so colour management changes
  // them and the score drops below 100.
  tagged_spec.icc_profile = test::system_profile("AdobeRGB1998.icc");
  const auto tagged = write("tagged.png", tagged_spec);

  const auto converted = run_velquon({"image", plain, tagged});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_NE(converted.out, "Score: 100.00000000\n");
  // With --no-icc, placed here after the paths, the profile is ignored and the identical samples
  // score exactly 100.
  EXPECT_EQ(run_velquon({"image", plain, tagged, "--no-icc"}).out, "Score: 100.00000000\n");
}

}  // namespace
}  // namespace velquon
