// Absurd and hostile files of the general path through the executable: float samples beyond
// what linear light can hold, and OpenEXR headers that claim more than the file holds.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "broken_files.h"
#include "colour/pixel.h"
#include "colour/yuv_rgb/transfer.h"
#include "fixtures.h"
#include "fixtures_general.h"
#include "subprocess.h"

namespace velquon {
namespace {

using test::Bytes;

constexpr std::uint32_t kFirstUnscorable = 0x59BEFA0Au;  // 6.7193958e15
constexpr float kMax = std::numeric_limits<float>::max();
const std::string kOpen = "Failed to open image file: ";
const std::string kTooLarge =
    kOpen +
    "the image holds sample values of 6.7193958e15 or more, too large to score in linear light";

// Every decoded image is scored as sRGB, and the metric adds four linear values when it halves a
// frame, so the refusal must start exactly where the colour library's sRGB curve first exceeds a
// quarter of the largest float, for single values and for whole buffers alike.
TEST(LinearLightBound, IsWhereFourLinearValuesCouldOverflow) {
  const float at = std::bit_cast<float>(kFirstUnscorable);
  const float below = std::bit_cast<float>(kFirstUnscorable - 1);
  constexpr float kQuarter = kMax / 4;
  EXPECT_GT(colour::srgb_to_linear(at), kQuarter);
  EXPECT_EQ(colour::srgb_to_linear(kMax), std::numeric_limits<float>::infinity());
  EXPECT_LE(colour::srgb_to_linear(below), kQuarter);
  EXPECT_EQ(colour::srgb_to_linear(-kMax), 0.0f);  // negative values clamp, they do not mirror

  // Long enough for every vector form of the curve.
  std::vector<float> values(3 * 4096);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = i % 3 == 0 ? at : below;
  auto curve = colour::LinearCurve::of(colour::TransferCharacteristic::Srgb);
  ASSERT_TRUE(curve.has_value());
  curve->apply(values);
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(values[i] <= kQuarter, i % 3 != 0) << i;
  }
}

class BrokenGeneralTest : public testing::Test {
 protected:
  BrokenGeneralTest() {
    for (std::size_t i = 0; i < ordinary_.size(); ++i) {
      ordinary_[i] = static_cast<float>(i % 5) / 5.0f;
    }
    write_exr_with(source(), ordinary_);
  }

  std::string source() const { return (dir_ / "ordinary.exr").string(); }

  static void write_exr_with(const std::filesystem::path& path, std::vector<float> samples) {
    test::write_exr(path,
                    {.width = 8, .height = 8, .channels = {"R", "G", "B"}, .samples = samples});
  }

  // The ordinary image with one sample changed.
  std::function<void(const std::filesystem::path&)> exr_sample(float value) const {
    return [samples = ordinary_, value](const std::filesystem::path& path) mutable {
      samples[101] = value;  // was 0.2
      write_exr_with(path, samples);
    };
  }

  static std::function<void(const std::filesystem::path&)> hdr_exponent(std::uint8_t exponent) {
    return [exponent](const std::filesystem::path& path) {
      std::vector<std::array<std::uint8_t, 4>> rgbe(64, {100, 150, 200, 128});
      rgbe[10] = {128, 128, 128, exponent};
      test::write_hdr(path, {8, 8, rgbe, false, ""});
    };
  }

  test::TempDir dir_;
  std::vector<float> ordinary_ = std::vector<float>(8 * 8 * 3);
};

// Just below the bound a sample still scores, and a plainly different image is no match; from
// the bound on, the file is refused instead of scoring as a perfect or a garbage match.
TEST_F(BrokenGeneralTest, SamplesAroundTheLinearLightBound) {
  struct Case {
    const char* name;
    const char* file_name;
    std::function<void(const std::filesystem::path&)> write;
    bool scores;
  };
  const Case cases[] = {
      {"float just below the bound", "below.exr",
       exr_sample(std::bit_cast<float>(kFirstUnscorable - 1)), true},
      {"float at the bound", "at.exr", exr_sample(std::bit_cast<float>(kFirstUnscorable)), false},
      {"largest float", "max.exr", exr_sample(kMax), false},
      // Four neighbours just below the bound still halve to a finite sum at every scale.
      {"every sample just below the bound", "all_below.exr",
       [](const std::filesystem::path& path) {
         write_exr_with(path,
                        std::vector<float>(8 * 8 * 3, std::bit_cast<float>(kFirstUnscorable - 1)));
       },
       true},
      {"most negative float clamps to black", "min.exr", exr_sample(-kMax), true},
      // A Radiance sample of 128 under exponent byte e is 2^(e - 129).
      {"Radiance 2^52, below the bound", "below.hdr", hdr_exponent(181), true},
      {"Radiance 2^53, above the bound", "above.hdr", hdr_exponent(182), false},
  };
  for (const Case& c : cases) {
    const auto path = dir_ / c.file_name;
    c.write(path);
    const auto result = test::run_velquon({"image", source(), path.string()}, test::limited());
    if (c.scores) {
      EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
      EXPECT_TRUE(result.out.starts_with("Score: ")) << c.name << ": " << result.out;
      EXPECT_NE(result.out, "Score: 100.00000000\n") << c.name;
      EXPECT_EQ(result.err, "") << c.name;
    } else {
      EXPECT_EQ(result.status, 101) << c.name;
      EXPECT_EQ(result.out, "") << c.name;
      EXPECT_EQ(result.err, kTooLarge + "\n") << c.name;
    }
  }
}

// Samples that linearise but whose differences overflow inside the metric give infinite norms,
// some under zero weights; two plainly different images of them are the furthest apart, not a
// perfect match.
TEST_F(BrokenGeneralTest, OverflowingDifferencesScoreMinusInfinity) {
  auto noise = [](std::uint32_t seed) {
    std::vector<float> samples(8 * 8 * 3);
    for (float& v : samples) {
      seed = seed * 1664525u + 1013904223u;
      v = (seed >> 31) != 0 ? 1e14f : 0.0f;
    }
    return samples;
  };
  const auto first = dir_ / "noise1.exr";
  const auto second = dir_ / "noise2.exr";
  write_exr_with(first, noise(1));
  write_exr_with(second, noise(2));
  const auto result =
      test::run_velquon({"image", first.string(), second.string()}, test::limited());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Score: -inf\n");
  EXPECT_EQ(result.err, "");
}

// One header attribute: name, type name, the size it claims and the bytes that follow.
Bytes exr_attribute(const std::string& name, const std::string& type, std::uint32_t claimed,
                    const Bytes& value = {}) {
  Bytes out(name.begin(), name.end());
  out.push_back(0);
  out.insert(out.end(), type.begin(), type.end());
  out.push_back(0);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(claimed >> (8 * i)));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// OpenEXR sizes an attribute's buffer from the claim before reading it: a few hundred bytes
// claiming 2 GiB cost 2 GiB and a second before the file was found short. Each claim is now
// checked against the bytes that follow, in every header of the file.
TEST_F(BrokenGeneralTest, HeaderAttributesClaimingMoreThanTheFileHolds) {
  const Bytes valid = test::read_file(source());
  const std::string kShort = kOpen + "OpenEXR decoding failed: a header attribute claims ";
  constexpr std::uint32_t kHuge = 0x7FFFFFF0;
  auto with_attribute = [&valid](const Bytes& attribute) {
    Bytes out = test::prefix(valid, 8);
    out.insert(out.end(), attribute.begin(), attribute.end());
    out.insert(out.end(), valid.begin() + 8, valid.end());
    return out;
  };
  Bytes multi_part = test::prefix(valid, 4);
  for (std::uint8_t b : {2, 0x10, 0, 0}) multi_part.push_back(b);  // version 2, multi-part
  for (const Bytes& part : {exr_attribute("name", "string", 1, {'a'}), Bytes{0},
                            exr_attribute("comments", "string", kHuge), Bytes(300, 0)}) {
    multi_part.insert(multi_part.end(), part.begin(), part.end());
  }
  // What follows the size field of an attribute placed first.
  const std::uint32_t after_size = static_cast<std::uint32_t>(valid.size()) - 8;

  // The library reads a box by its layout, not by the size claimed for it: a walk by the claims
  // would take the box's 16 bytes for an attribute reaching past the bomb to the end.
  const Bytes bomb = exr_attribute("comments", "string", kHuge);
  const auto skip = static_cast<std::uint32_t>(8 + bomb.size()) + after_size;
  Bytes box = {'a', 0, 'b', 0};
  for (int i = 0; i < 4; ++i) box.push_back(static_cast<std::uint8_t>(skip >> (8 * i)));
  box.resize(16);
  Bytes disguised = exr_attribute("window", "box2i", 0, box);
  disguised.insert(disguised.end(), bomb.begin(), bomb.end());

  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  const Case cases[] = {
      {"string", with_attribute(exr_attribute("comments", "string", kHuge)),
       kShort + "2147483632 bytes"},
      {"float vector", with_attribute(exr_attribute("weights", "floatvector", kHuge)),
       kShort + "2147483632 bytes"},
      {"type unknown to the library", with_attribute(exr_attribute("blob", "futureType", kHuge)),
       kShort + "2147483632 bytes"},
      {"one byte more than the rest of the file",
       with_attribute(exr_attribute("blob", "futureType", after_size + 1)),
       kShort + std::to_string(after_size + 1) + " bytes"},
      {"second header of a multi-part file", multi_part, kShort + "2147483632 bytes"},
      {"behind a box whose claimed size is wrong", with_attribute(disguised),
       kShort + "2147483632 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "hostile.exr";
    test::write_file(path, c.file);
    test::expect_refused(path.string(), c.message);
  }

  // A claim of exactly the rest of the file passes the check; the library then misses the rest
  // of the header and says so itself.
  const auto path = dir_ / "exact.exr";
  test::write_file(path, with_attribute(exr_attribute("blob", "futureType", after_size)));
  const auto result = test::run_velquon({"image", path.string(), path.string()}, test::limited());
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(result.err.starts_with(kOpen + "OpenEXR decoding failed: ")) << result.err;
  EXPECT_FALSE(result.err.starts_with(kShort)) << result.err;
}

// OpenEXR allocates a zlib block of 16 rows of every channel when it opens a file, whatever the
// height: one float RGB row 16 million pixels wide took 3 GB before a byte of pixels was read,
// although the image itself is within the decoding limit. A block is refused past the limit.
TEST_F(BrokenGeneralTest, DecoderBlocksLargerThanTheLimit) {
  struct Case {
    const char* name;
    std::int32_t width;
    std::vector<std::string> channels;
    std::string message;
  };
  const std::string kBlock = kOpen + "a block of ";
  // 536870912 bytes hold 44739242 float RGB pixels: 2796202 rows of 16 pixels and a few more.
  const Case cases[] = {
      {"one row of 16 million pixels",
       16646338,
       {"R", "G", "B"},
       kBlock + "16646338 x 16 pixels of every channel is larger than the decoding limit of "
                "536870912 bytes"},
      {"a block just past the limit", 2796203, {"R", "G", "B"}, kBlock + "2796203 x 16 pixels"},
      {"channels the image does not use count too",
       2000000,
       {"R", "G", "B", "Z1", "Z2", "Z3"},
       kBlock + "2000000 x 16 pixels"},
      // The library then finds no pixel data, and says so.
      {"a block at the limit", 2796202, {"R", "G", "B"}, kOpen + "OpenEXR decoding failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "wide.exr";
    test::write_exr(path,
                    {.width = c.width, .height = 1, .channels = c.channels, .write_pixels = false});
    test::expect_refused(path.string(), c.message);
  }
}
}  // namespace
}  // namespace velquon
