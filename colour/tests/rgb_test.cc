/*
 * Tests the checked constructors of Rgb and LinearRgb and the warnings Rgb::create logs when it
 * guesses missing metadata. A fixture installs a logger that copies every record it receives, and
 * the tests read those copies to check which warnings came, in what order and from which file and
 * target. Cases cover a pixel count that differs from width times height, including sides whose
 * product wraps in 64 bits, guessing sRGB and ITU BT.709 for unspecified fields, keeping metadata
 * that later conversions reject, and LinearRgb's clone being an exact, separately stored copy.
 */
#include "colour/rgb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colour/linear_rgb.h"
#include "colour/log.h"

namespace colour {
namespace {

using TC = TransferCharacteristic;
using CP = ColorPrimaries;

// Copies each record's fields into owned strings, so the captured data does not depend on the
// record once log returns.
class CapturingLogger final : public log::Logger {
 public:
  struct Captured {
    log::Level level;
    std::string target;
    std::string module_path;
    std::string file;
    std::uint32_t line;
    std::string message;
  };
  void log(const log::Record& r) override {
    records.push_back({r.level, std::string(r.target), std::string(r.module_path),
                       std::string(r.file), r.line, r.message});
  }
  // Appended in arrival order, so index 0 is the first record logged.
  std::vector<Captured> records;
};

// Installs a capturing logger that admits warnings, and restores the silent default.
class RgbCreate : public ::testing::Test {
 protected:
  // Warn must be admitted for the guessing warnings to reach logger_; the test that lowers the
  // level does so inside its own body, after this runs.
  void SetUp() override {
    log::set_logger(&logger_);
    log::set_max_level(log::Level::Warn);
  }
  // The level is turned off before the logger is cleared, and the pointer is cleared because
  // logger_ is a member that dies with the fixture, so the global logger never points at it
  // afterwards.
  void TearDown() override {
    log::set_max_level(log::Level::Off);
    log::set_logger(nullptr);
  }
  CapturingLogger logger_;
};

// n zeroed pixels; these tests only check lengths and metadata, so the pixel values play no part.
PixelBuffer pixels(std::size_t n) { return PixelBuffer::zeroed(n); }

// 0 × 5 = 0 matches the empty buffer, so a frame with one zero side is accepted and keeps the
// other side as given; known metadata means nothing is logged.
TEST_F(RgbCreate, EmptyFrameWithOneZeroSide) {
  auto rgb = Rgb::create(PixelBuffer(), 0, 5, TC::Srgb, CP::ItuBt709);
  ASSERT_TRUE(rgb.has_value());
  EXPECT_TRUE(rgb->data().empty());
  EXPECT_EQ(rgb->width(), 0u);
  EXPECT_EQ(rgb->height(), 5u);
  EXPECT_TRUE(logger_.records.empty());
}

TEST_F(RgbCreate, LengthMismatchIsReportedBeforeAnyGuess) {
  struct Case {
    const char* name;
    std::size_t length;
    std::uint64_t width, height;
  };
  // In the third row 2^32 × 2^32 = 2^64, which wraps to 0 in 64-bit arithmetic and would equal the
  // empty buffer's length. Both wrap rows must still fail, so create cannot just compare a wrapped
  // product with the length.
  const Case cases[] = {
      {"too few", 5, 3, 2},
      {"too many", 7, 3, 2},
      {"product wraps to the length", 0, 1ull << 32, 1ull << 32},
      {"product wraps to a small length", 1, (1ull << 32) + 1, (1ull << 32) - 1},
  };
  for (const auto& c : cases) {
    auto rgb = Rgb::create(pixels(c.length), c.width, c.height, TC::Unspecified, CP::Unspecified);
    ASSERT_FALSE(rgb.has_value()) << c.name;
    EXPECT_EQ(rgb.error(), CreationError::ResolutionMismatch) << c.name;
  }
  // Every case has unspecified metadata, yet nothing is logged: the length is rejected before any
  // field is guessed.
  EXPECT_TRUE(logger_.records.empty());
}

TEST_F(RgbCreate, GuessesSrgbThenBt709WithOneWarningEach) {
  // 3 × 2 = 6 matches the buffer, and both fields are unspecified, so both are guessed.
  auto rgb = Rgb::create(pixels(6), 3, 2, TC::Unspecified, CP::Unspecified);
  ASSERT_TRUE(rgb.has_value());
  EXPECT_EQ(rgb->transfer(), TC::Srgb);
  EXPECT_EQ(rgb->primaries(), CP::ItuBt709);

  // Exactly two records, the transfer warning first and the primaries warning second.
  ASSERT_EQ(logger_.records.size(), 2u);
  const auto& transfer = logger_.records[0];
  const auto& primaries = logger_.records[1];
  EXPECT_EQ(transfer.message, "Transfer characteristics not specified. Guessing sRGB");
  EXPECT_EQ(primaries.message, "Color primaries not specified. Guessing ITU BT.709");
  // The file only has to end in rgb.cc, so the check does not depend on the path the build passes
  // for it.
  for (const auto& r : logger_.records) {
    EXPECT_EQ(r.level, log::Level::Warn);
    EXPECT_EQ(r.target, "colour::rgb");
    EXPECT_EQ(r.module_path, "colour::rgb");
    EXPECT_TRUE(r.file.ends_with("rgb.cc")) << r.file;
  }
  EXPECT_GT(transfer.line, 0u);
  // The transfer warning must come from an earlier source line than the primaries warning, and
  // from a real line, not 0.
  EXPECT_LT(transfer.line, primaries.line);
}

TEST_F(RgbCreate, OnlyTheUnspecifiedFieldIsGuessed) {
  auto rgb = Rgb::create(pixels(1), 1, 1, TC::Linear, CP::Unspecified);
  ASSERT_TRUE(rgb.has_value());
  EXPECT_EQ(rgb->transfer(), TC::Linear);
  EXPECT_EQ(rgb->primaries(), CP::ItuBt709);
  ASSERT_EQ(logger_.records.size(), 1u);
  EXPECT_EQ(logger_.records[0].message, "Color primaries not specified. Guessing ITU BT.709");
}

// Off and Error both exclude Warn, so the guesses still happen but nothing is recorded; TearDown
// resets whatever level is left here.
TEST_F(RgbCreate, NoRecordUnlessTheLevelAdmitsWarnings) {
  for (log::Level level : {log::Level::Off, log::Level::Error}) {
    log::set_max_level(level);
    auto rgb = Rgb::create(pixels(1), 1, 1, TC::Unspecified, CP::Unspecified);
    ASSERT_TRUE(rgb.has_value());
    EXPECT_EQ(rgb->transfer(), TC::Srgb);
    EXPECT_EQ(rgb->primaries(), CP::ItuBt709);
  }
  EXPECT_TRUE(logger_.records.empty());
}

TEST_F(RgbCreate, KeepsMetadataThatConversionsRejectLater) {
  // These values are neither guessed nor rejected at creation; to_linear refuses SmpteSt428 later
  // with UnsupportedTransferCharacteristic.
  auto rgb = Rgb::create(pixels(2), 2, 1, TC::SmpteSt428, CP::Identity);
  ASSERT_TRUE(rgb.has_value());
  EXPECT_EQ(rgb->transfer(), TC::SmpteSt428);
  EXPECT_EQ(rgb->primaries(), CP::Identity);
  EXPECT_TRUE(logger_.records.empty());
}

TEST(LinearRgbCreate, ChecksTheLength) {
  auto ok = LinearRgb::create(pixels(6), 2, 3);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->width(), 2u);
  EXPECT_EQ(ok->height(), 3u);
  // 4 × 2 = 8 differs from the 6 pixels given.
  auto bad = LinearRgb::create(pixels(6), 4, 2);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), CreationError::ResolutionMismatch);
  // 2^63 × 2 = 2^64 wraps to 0, which would equal the empty buffer's length, so the overflow
  // itself has to be caught.
  auto wrapped = LinearRgb::create(PixelBuffer(), 1ull << 63, 2);
  ASSERT_FALSE(wrapped.has_value());
}

TEST(LinearRgbClone, CopiesExactlyAndIndependently) {
  auto source =
      LinearRgb::create(PixelBuffer::from(std::vector<Pixel>{{1, 2, 3}, {4, 5, 6}}), 1, 2);
  ASSERT_TRUE(source.has_value());
  LinearRgb copy = source->clone();
  EXPECT_EQ(copy.width(), 1u);
  EXPECT_EQ(copy.height(), 2u);
  // Capacity equal to the two pixels shows the clone allocates exactly what it holds, not the
  // source's capacity.
  EXPECT_EQ(copy.data().capacity(), 2u);
  // Separate storage addresses, and the write below leaving the source's first value at 1, show
  // the copy owns its pixels.
  EXPECT_NE(copy.data().data(), source->data().data());
  copy.pixels()[0][0] = 9.0f;
  EXPECT_EQ(source->data()[0][0], 1.0f);
  EXPECT_EQ(copy.data()[1], source->data()[1]);

  // 4 × 0 = 0: an empty frame clones to an empty buffer and keeps both sides.
  auto empty = LinearRgb::create(PixelBuffer(), 4, 0);
  ASSERT_TRUE(empty.has_value());
  const LinearRgb empty_copy = empty->clone();
  EXPECT_TRUE(empty_copy.data().empty());
  EXPECT_EQ(empty_copy.width(), 4u);
  EXPECT_EQ(empty_copy.height(), 0u);
}

}  // namespace
}  // namespace colour
