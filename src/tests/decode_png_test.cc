/*
 * Tests PNG decoding through two readers. decode_png returns float RGB with optional alpha and can
 * apply an embedded ICC profile; read_general_png returns float RGB only and ignores profiles.
 * Images are written from a PngSpec with write_png, or built chunk by chunk with raw_png and
 * patched bytes, then decoded and compared bit for bit against each stored sample divided by its
 * depth's maximum. Further tests damage chunks, checksums and header sizes to pin exact error
 * messages, and run the velquon executable to check scores, warnings on stderr and failing runs.
 * Each test works in its own TempDir and reuses file names across cases, so every case writes its
 * file before reading it.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "broken_files.h"
#include "decode_test_util.h"
#include "fixtures.h"
#include "icc/decode_image.h"
#include "icc/decode_png.h"
#include "icc/general_formats.h"
#include "icc/icc_transform.h"
#include "icc/png_reader.h"
#include "subprocess.h"

namespace velquon {
namespace {

using test::bits_of;
using test::Bytes;
using test::capture_stderr;
using test::PngSpec;
using test::score_of;
using test::system_profile;
using test::TempDir;
using test::with;
using test::write_png;

// The bit patterns of value / divisor, the one 32-bit division every sample gets.
std::vector<std::uint32_t> expected_bits(const std::vector<std::uint16_t>& values, float divisor) {
  // bit_cast turns each quotient into its raw pattern, so the tests compare floats exactly rather
  // than within a tolerance. For example, 128 with divisor 255.0f must give exactly the pattern of
  // 128 / 255.0f and nothing rounded differently.
  std::vector<std::uint32_t> out;
  for (std::uint16_t v : values) out.push_back(std::bit_cast<std::uint32_t>(v / divisor));
  return out;
}

// Binds the shared helper to decode_png, so the tests here pass only a path and whether profiles
// are applied.
DecodedImage decode_ok(const std::filesystem::path& path, bool apply_icc) {
  return test::decode_ok(decode_png, path, apply_icc);
}

// Builds a PngSpec from IHDR-style fields. type is the PNG colour type (0 grey, 2 truecolour, 3
// palette, 4 grey alpha, 6 truecolour alpha), and samples lists every stored sample in row order,
// or the palette indices for type 3.
PngSpec spec(std::uint32_t w, std::uint32_t h, int type, int depth,
             std::vector<std::uint16_t> samples) {
  PngSpec s;
  s.width = w;
  s.height = h;
  s.color_type = type;
  s.bit_depth = depth;
  s.samples = std::move(samples);
  return s;
}

// Widens each byte to a 16-bit sample, the form PngSpec takes for 8-bit images.
std::vector<std::uint16_t> to_samples(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// One decode expectation: the image to write, its RGB values after expansion to three channels,
// the divisor for its depth, and the alpha values or nullopt when the decoder must report no alpha
// channel.
struct PixelCase {
  const char* name;
  PngSpec png;
  std::vector<std::uint16_t> rgb;  // expected RGB values before the division
  float divisor;
  std::optional<std::vector<std::uint16_t>> alpha;  // likewise
};

std::vector<PixelCase> pixel_cases() {
  // A 9 x 7 ramp of multiples of 4, from 0 to 248, gives every pixel of the interlaced case a
  // distinct value, so a pixel placed in the wrong spot changes the result.
  std::vector<std::uint16_t> ramp;
  for (int i = 0; i < 9 * 7; ++i) ramp.push_back(static_cast<std::uint16_t>(i * 4));
  return {
      {"truecolour alpha 8",
       spec(2, 1, 6, 8, {10, 20, 30, 255, 1, 2, 3, 0}),
       {10, 20, 30, 1, 2, 3},
       255.0f,
       std::vector<std::uint16_t>{255, 0}},
      {"grey alpha 8",
       spec(2, 1, 4, 8, {77, 128, 0, 255}),
       {77, 77, 77, 0, 0, 0},
       255.0f,
       std::vector<std::uint16_t>{128, 255}},
      {"grey 8",
       spec(3, 1, 0, 8, {0, 128, 255}),
       {0, 0, 0, 128, 128, 128, 255, 255, 255},
       255.0f,
       std::nullopt},
      {"truecolour 8",
       spec(1, 2, 2, 8, {1, 2, 3, 250, 251, 252}),
       {1, 2, 3, 250, 251, 252},
       255.0f,
       std::nullopt},
      {"grey 16",
       spec(2, 1, 0, 16, {0x1234, 0xFFFF}),
       {0x1234, 0x1234, 0x1234, 0xFFFF, 0xFFFF, 0xFFFF},
       65535.0f,
       std::nullopt},
      {"grey alpha 16",
       spec(2, 1, 4, 16, {0x1234, 0xFFFF, 1, 0x8000}),
       {0x1234, 0x1234, 0x1234, 1, 1, 1},
       65535.0f,
       std::vector<std::uint16_t>{0xFFFF, 0x8000}},
      {"truecolour 16",
       spec(2, 1, 2, 16, {1, 2, 3, 65535, 40000, 0}),
       {1, 2, 3, 65535, 40000, 0},
       65535.0f,
       std::nullopt},
      {"truecolour alpha 16",
       spec(1, 1, 6, 16, {300, 20000, 65534, 0}),
       {300, 20000, 65534},
       65535.0f,
       std::vector<std::uint16_t>{0}},
      {"grey 8 with tRNS",
       with(spec(2, 1, 0, 8, {77, 200}),
            [](PngSpec& s) {
              // The grey key 77 matches the first pixel, yet the case expects no alpha channel, so
              // decode_png must keep grey keyed transparency out of its result.
              s.trns = {0, 77};
            }),
       {77, 77, 77, 200, 200, 200},
       255.0f,
       std::nullopt},
      {"truecolour 8 with tRNS",
       with(spec(1, 1, 2, 8, {1, 2, 3}), [](PngSpec& s) { s.trns = {0, 1, 0, 2, 0, 3}; }),
       {1, 2, 3},
       255.0f,
       std::nullopt},
      {"palette",
       with(spec(3, 1, 3, 8, {1, 0, 1}),
            [](PngSpec& s) { s.palette = {10, 20, 30, 200, 100, 50}; }),
       {200, 100, 50, 10, 20, 30, 200, 100, 50},
       255.0f,
       std::nullopt},
      {"palette depth 2",
       with(spec(3, 1, 3, 2, {2, 0, 1}),
            [](PngSpec& s) { s.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9}; }),
       {7, 8, 9, 1, 2, 3, 4, 5, 6},
       255.0f,
       std::nullopt},
      // Entries past the tRNS payload are opaque.
      {"palette with tRNS",
       with(spec(3, 1, 3, 8, {1, 0, 1}),
            [](PngSpec& s) {
              // Palette indices 1, 0, 1 pick the entries (200,100,50), (10,20,30) and
              // (200,100,50).
              s.palette = {10, 20, 30, 200, 100, 50};
              // One tRNS byte covers palette entry 0 only, so indices 1, 0, 1 get alpha 255, 128,
              // 255. With a palette, unlike the grey and truecolour keys, tRNS does yield an alpha
              // channel.
              s.trns = {128};
            }),
       {200, 100, 50, 10, 20, 30, 200, 100, 50},
       255.0f,
       std::vector<std::uint16_t>{255, 128, 255}},
      {"grey 1", spec(2, 1, 0, 1, {1, 0}), {255, 255, 255, 0, 0, 0}, 255.0f, std::nullopt},
      {"grey 2", spec(2, 1, 0, 2, {1, 3}), {85, 85, 85, 255, 255, 255}, 255.0f, std::nullopt},
      {"grey 4", spec(2, 1, 0, 4, {3, 15}), {51, 51, 51, 255, 255, 255}, 255.0f, std::nullopt},
      {"grey 4 with tRNS",
       with(spec(1, 1, 0, 4, {3}),
            [](PngSpec& s) {
              // Low grey depths are scaled to 8 bits before the division. Depth 2 turns 1 into 85
              // and 3 into 255, depth 4 turns 3 into 51 and 15 into 255, and depth 1 turns 1 into
              // 255. The key 3 is given in stored units.
              s.trns = {0, 3};
            }),
       {51, 51, 51},
       255.0f,
       std::nullopt},
      {"gAMA ignored",
       with(spec(2, 1, 2, 8, {10, 100, 200, 50, 60, 70}), [](PngSpec& s) { s.gamma = 1.0 / 2.2; }),
       {10, 100, 200, 50, 60, 70},
       255.0f,
       std::nullopt},
      {"interlaced", with(spec(9, 7, 0, 8, ramp), [](PngSpec& s) { s.interlaced = true; }),
       [&] {
         // The expected RGB repeats each ramp value three times in raster order, the order a
         // non-interlaced copy gives.
         std::vector<std::uint16_t> rgb;
         for (auto v : ramp) rgb.insert(rgb.end(), {v, v, v});
         return rgb;
       }(),
       255.0f, std::nullopt},
  };
}

// Each case is decoded both with and without profile application. No case carries a profile, so
// both runs must give identical values and print nothing to stderr.
TEST(DecodePng, SamplesAsStored) {
  TempDir dir;
  for (const PixelCase& c : pixel_cases()) {
    SCOPED_TRACE(c.name);
    // All cases reuse one path; write_png overwrites it before each decode.
    const auto path = dir / "image.png";
    write_png(path, c.png);
    for (bool apply_icc : {true, false}) {
      DecodedImage image;
      EXPECT_EQ(capture_stderr([&] { image = decode_ok(path, apply_icc); }), "");
      EXPECT_EQ(image.width, c.png.width);
      EXPECT_EQ(image.height, c.png.height);
      // colour::flat lays the RGB triples out as one sequence, matching the flat expected list.
      EXPECT_EQ(bits_of(colour::flat(image.data)), expected_bits(c.rgb, c.divisor));
      // ASSERT ends this case when alpha presence disagrees, before alpha is dereferenced.
      ASSERT_EQ(image.alpha.has_value(), c.alpha.has_value());
      if (c.alpha) {
        EXPECT_EQ(bits_of(image.alpha->span()), expected_bits(*c.alpha, c.divisor));
      }
    }
  }
}

// Reads the file with libpng's plumbing alone, as both PNG paths do; the test fails on an error.
colour::Vec<std::uint8_t> read_samples(const std::filesystem::path& path,
                                       const PngReadOptions& options) {
  const File file = test::open_image(path);
  // An empty options object leaves first_row_bytes, the size of the first allocation step for
  // rows, at its default.
  auto image = read_png_image(file.get(), options);
  // On failure the test is marked failed but goes on. The empty vector then makes the later size
  // and equality checks fail instead of crashing.
  if (!image) {
    ADD_FAILURE() << image.error().message;
    return {};
  }
  return std::move(image->data);
}

// Interlaced images are read pass by pass and placed here, and every image's rows get memory in
// steps as they arrive. Whatever the image's shape and whatever the first step, the samples are
// those of the same image stored without interlacing, read in one step.
TEST(ReadPngImage, InterlacedAndStepwiseReadsMatchThePlainImage) {
  TempDir dir;
  // Generates w * h * per_pixel samples below limit by scattering the index with a multiply, a
  // shift and a modulus. Neighbouring samples therefore differ, and misplaced ones are caught.
  // limit matches the depth, e.g. 4 for 2-bit palette indices and 2 for 1-bit grey.
  auto samples = [](std::uint32_t w, std::uint32_t h, int per_pixel, std::uint32_t limit) {
    std::vector<std::uint16_t> out;
    for (std::uint32_t i = 0; i < w * h * per_pixel; ++i) {
      out.push_back(static_cast<std::uint16_t>((i * 2654435761u >> 7) % limit));
    }
    return out;
  };
  // Four palette entries, so every 2-bit index is valid.
  const std::vector<std::uint8_t> palette = {1, 2, 3, 40, 50, 60, 70, 80, 90, 200, 210, 220};
  // Sizes below 8 leave some passes empty; 17 x 13 leaves every pass partial.
  const PngSpec cases[] = {
      spec(1, 1, 0, 8, samples(1, 1, 1, 256)),
      spec(1, 9, 2, 8, samples(1, 9, 3, 256)),
      spec(9, 1, 4, 8, samples(9, 1, 2, 256)),
      spec(5, 3, 0, 16, samples(5, 3, 1, 65536)),
      spec(17, 13, 6, 16, samples(17, 13, 4, 65536)),
      with(spec(11, 10, 3, 2, samples(11, 10, 1, 4)),
           [&](PngSpec& s) {
             s.palette = palette;
             // The two tRNS bytes give entry 0 alpha 0 and entry 1 alpha 128; entries 2 and 3 stay
             // opaque.
             s.trns = {0, 128};
           }),
      spec(33, 5, 0, 1, samples(33, 5, 1, 2)),
  };
  for (const PngSpec& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", colour type "
                                    << c.color_type << ", depth " << c.bit_depth);
    write_png(dir / "plain.png", c);
    // The reference is the non-interlaced file read in one step with default options.
    const colour::Vec<std::uint8_t> expected = read_samples(dir / "plain.png", {});
    // Guards against comparing two empty results when the reference read itself failed.
    ASSERT_GT(expected.size(), 0u);
    write_png(dir / "interlaced.png", with(c, [](PngSpec& s) { s.interlaced = true; }));
    for (const char* name : {"plain.png", "interlaced.png"}) {
      // Steps of 1 and 40 bytes are smaller than most rows here, e.g. the 136-byte rows of the 17
      // x 13 RGBA 16-bit image, so rows must grow over several steps. kPngFirstRowBytes is tried
      // as well.
      for (std::uint64_t first : {std::uint64_t{1}, std::uint64_t{40}, kPngFirstRowBytes}) {
        SCOPED_TRACE(testing::Message() << name << ", first step " << first);
        const auto got = read_samples(dir / name, {.first_row_bytes = first});
        // The four-iterator std::equal also fails when the lengths differ.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), expected.end()));
      }
    }
  }
}

// An RGB(A) image whose colours an editor converted from sRGB to Adobe RGB; alpha untouched.
struct Tagged {
  Bytes srgb;   // the original, `channels` per pixel
  Bytes adobe;  // the same pixels in Adobe RGB, `channels` per pixel
};

Tagged adobe_tagged(int channels, const Bytes& profile) {
  // Both fields start from the same gradient; adobe is filled in below.
  Tagged t{test::gradient_rgb8(24, 16, channels, 3), {}};
  if (channels == 4) {
    // Each alpha byte is set to its pixel's byte offset truncated to 8 bits, giving varied values
    // 0, 4, ..., 252 and then wrapping to 0.
    for (std::size_t i = 0; i < t.srgb.size(); i += 4) t.srgb[i + 3] = static_cast<std::uint8_t>(i);
  }
  Bytes rgb;
  // Only the first three bytes of each pixel are gathered for the colour conversion.
  for (std::size_t i = 0; i < t.srgb.size(); i += channels) {
    rgb.insert(rgb.end(), t.srgb.begin() + i, t.srgb.begin() + i + 3);
  }
  Bytes converted = test::srgb8_to_profile(profile, rgb);
  t.adobe = t.srgb;
  // The converted RGB is written back at the same stride, so adobe keeps srgb's alpha byte for
  // byte.
  for (std::size_t i = 0; i < converted.size() / 3; ++i) {
    std::copy_n(converted.begin() + 3 * i, 3, t.adobe.begin() + channels * i);
  }
  return t;
}

// Returns the largest per-channel gap, in 8-bit steps, between the decoded RGB rounded back to
// 0..255 and the reference. Reference alpha is skipped by using channels as the stride. For
// example, 0.5019608 * 255 rounds to 128.
int max_rgb_difference(const DecodedImage& image, const Bytes& reference, int channels) {
  int worst = 0;
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      int decoded = static_cast<int>(std::lround(image.data[i][c] * 255.0f));
      worst = std::max(worst, std::abs(decoded - reference[i * channels + c]));
    }
  }
  return worst;
}

TEST(DecodePng, EmbeddedProfileBringsPixelsToSrgb) {
  TempDir dir;
  const Bytes profile = system_profile("AdobeRGB1998.icc");
  for (int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    Tagged t = adobe_tagged(channels, profile);
    // Colour type 2 for three channels, 6 for four.
    PngSpec png = spec(24, 16, channels == 3 ? 2 : 6, 8, to_samples(t.adobe));
    png.icc_profile = profile;
    write_png(dir / "a.png", png);

    DecodedImage with_icc, without_icc;
    EXPECT_EQ(capture_stderr([&] {
                with_icc = decode_ok(dir / "a.png", true);
                without_icc = decode_ok(dir / "a.png", false);
              }),
              "");
    // A tolerance of 4 leaves room for rounding in the two conversions. Without profiles, the
    // Adobe RGB values come through unchanged: they match t.adobe exactly and sit far from sRGB.
    EXPECT_LE(max_rgb_difference(with_icc, t.srgb, channels), 4);
    EXPECT_GT(max_rgb_difference(without_icc, t.srgb, channels), 20);
    EXPECT_EQ(max_rgb_difference(without_icc, t.adobe, channels), 0);
    ASSERT_EQ(with_icc.alpha.has_value(), channels == 4);
    if (channels == 4) {
      // Applying the profile must not touch alpha. Both decodes give the same alpha, equal to the
      // stored bytes over 255.
      EXPECT_EQ(bits_of(with_icc.alpha->span()), bits_of(without_icc.alpha->span()));
      std::vector<std::uint16_t> alpha;
      for (std::size_t i = 3; i < t.srgb.size(); i += 4) alpha.push_back(t.srgb[i]);
      EXPECT_EQ(bits_of(with_icc.alpha->span()), expected_bits(alpha, 255.0f));
    }
  }
}

TEST(DecodePng, SixteenBitProfileGoesThroughSixteenBitTransform) {
  TempDir dir;
  const Bytes profile = system_profile("AdobeRGB1998.icc");
  Tagged t = adobe_tagged(3, profile);
  std::vector<std::uint16_t> samples;
  // Each 8-bit Adobe value is scaled by 257 and offset by 1, so samples are not multiples of 257
  // and keep low bits an 8-bit transform would lose. For example, 10 becomes 2571.
  for (std::uint8_t v : t.adobe) samples.push_back(static_cast<std::uint16_t>(v * 257 + 1));
  PngSpec png = spec(24, 16, 2, 16, samples);
  png.icc_profile = profile;
  write_png(dir / "a.png", png);

  DecodedImage without_icc = decode_ok(dir / "a.png", false);
  // Without profiles the 16-bit samples pass through, each divided by 65535.
  EXPECT_EQ(bits_of(colour::flat(without_icc.data)), expected_bits(samples, 65535.0f));
  DecodedImage with_icc = decode_ok(dir / "a.png", true);
  // The 16-bit transform keeps precision the 8-bit one would round away.
  auto triples = colour::Vec<Rgb16>::with_capacity(samples.size() / 3);
  for (std::size_t i = 0; i < samples.size(); i += 3) {
    triples.push_back({samples[i], samples[i + 1], samples[i + 2]});
  }
  auto converted = apply_icc_transform_u16(std::move(triples), profile);
  std::vector<std::uint16_t> flat;
  for (const Rgb16& p : converted) flat.insert(flat.end(), p.begin(), p.end());
  EXPECT_EQ(bits_of(colour::flat(with_icc.data)), expected_bits(flat, 65535.0f));
  EXPECT_LE(max_rgb_difference(with_icc, t.srgb, 3), 6);
}

// Shared expected text for a profile that fails to parse, reused in warnings below.
const std::string& kObjectCreation = test::kObjectCreationText;

Bytes random_bytes(std::size_t n) { return test::random_bytes(n, 99); }

// Unusable profiles: the exact warning with the profile applied, none without, and the stored
// values either way.
TEST(DecodePng, UnusableProfilesWarnAndKeepValues) {
  TempDir dir;
  const std::string not_rgb =
      "Warning: embedded ICC profile is not an RGB profile, assuming sRGB\n";
  // Pairs an image with a profile that cannot serve RGB, plus the exact stderr text expected when
  // profiles are applied.
  struct Case {
    const char* name;
    PngSpec png;
    Bytes profile;
    std::string warning;
  };
  const Case cases[] = {
      {"grey profile in grey image", spec(2, 1, 0, 8, {30, 220}),
       system_profile("default_gray.icc"), not_rgb},
      {"CMYK profile in RGB image", spec(1, 1, 2, 8, {30, 120, 220}),
       system_profile("default_cmyk.icc"), not_rgb},
      {"CMYK profile in 16-bit image", spec(1, 1, 2, 16, {300, 12000, 62000}),
       system_profile("ps_cmyk.icc"), not_rgb},
      {"zero-byte profile",
       spec(1, 1, 6, 8, {30, 120, 220, 9}),
       {},
       "Warning: failed to parse ICC profile (Requested data is empty or does not exist.), "
       "assuming sRGB\n"},
      {"random bytes", spec(1, 1, 2, 16, {300, 12000, 62000}), random_bytes(300),
       "Warning: failed to parse ICC profile (" + kObjectCreation + "), assuming sRGB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngSpec png = c.png;
    png.icc_profile = c.profile;
    write_png(dir / "w.png", png);
    // The divisor follows the depth: 65535 for 16-bit samples, otherwise 255.
    const float divisor = png.bit_depth == 16 ? 65535.0f : 255.0f;
    DecodedImage plain;
    EXPECT_EQ(capture_stderr([&] { plain = decode_ok(dir / "w.png", false); }), "");
    DecodedImage warned;
    // With profiles applied, only the warning is printed, and decoding still succeeds by falling
    // back to sRGB.
    EXPECT_EQ(capture_stderr([&] { warned = decode_ok(dir / "w.png", true); }), c.warning);
    // The fallback must leave the values exactly as they are without profiles.
    EXPECT_EQ(bits_of(colour::flat(warned.data)), bits_of(colour::flat(plain.data)));
    // Checks the first pixel against the stored samples as well: one grey sample or three RGB
    // samples, with grey expanded to three equal channels, e.g. 30 becomes 30, 30, 30, each over
    // 255.
    std::vector<std::uint16_t> first(png.samples.begin(),
                                     png.samples.begin() + (png.color_type == 0 ? 1 : 3));
    if (png.color_type == 0) first = {first[0], first[0], first[0]};
    EXPECT_EQ(bits_of(std::span(colour::flat(warned.data)).first(3)),
              expected_bits(first, divisor));
  }
}

// Walks the chunks from offset 8, past the signature. Each chunk is 4 length bytes, 4 type bytes,
// its data and a 4-byte CRC, hence the step of 12 plus the length. Returns the offset of the first
// matching chunk's length field, and throws when no chunk of that type fits in the buffer.
std::size_t chunk_offset(const Bytes& png, const char* type) {
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + test::be32(png, at)) {
    if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
  }
  throw std::runtime_error("chunk not found");
}

// Patches a big-endian 32-bit value into a chunk's data and fixes the chunk's CRC.
void patch_chunk_u32(Bytes& png, const char* type, std::size_t offset, std::uint32_t value) {
  const std::size_t at = chunk_offset(png, type);
  const std::uint32_t length = test::be32(png, at);
  // offset counts from the start of the chunk data, which follows the length and type fields.
  test::put_be32(png, at + 8 + offset, value);
  // The CRC covers type and data, length + 4 bytes from at + 4, and sits right after the data.
  // Recomputing it keeps the patch from being reported as a CRC error.
  test::put_be32(png, at + 8 + length,
                 static_cast<std::uint32_t>(crc32(0, &png[at + 4], length + 4)));
}

TEST(DecodePng, Failures) {
  TempDir dir;
  PngSpec base = spec(16, 16, 2, 8, to_samples(test::gradient_rgb8(16, 16, 3, 1)));
  write_png(dir / "good.png", base);
  const Bytes good = test::read_file(dir / "good.png");

  // Keeps the 8-byte IDAT header and 22 of its data bytes, so the file ends inside the compressed
  // image data.
  Bytes truncated(good.begin(), good.begin() + chunk_offset(good, "IDAT") + 30);
  Bytes huge = good;
  // Width and height become 0x7FFFFFFF, the largest value PNG allows, with a correct CRC, so the
  // size check rather than the CRC rejects the file.
  patch_chunk_u32(huge, "IHDR", 0, 0x7FFFFFFF);
  patch_chunk_u32(huge, "IHDR", 4, 0x7FFFFFFF);
  Bytes bad_crc = good;
  // Flips one bit of the first width byte in the IHDR data and leaves the CRC unchanged.
  bad_crc[chunk_offset(good, "IHDR") + 8] ^= 1;
  Bytes corrupt = good;
  std::size_t idat = chunk_offset(good, "IDAT");
  // Overwrites 30 IDAT data bytes with 0xFF, starting at the third byte, just past the 2-byte zlib
  // header.
  for (std::size_t i = idat + 10; i < idat + 40; ++i) corrupt[i] = 0xFF;
  // Reads the big-endian length by hand and recomputes the IDAT CRC. Only the deflate content is
  // then wrong, and the read fails on an invalid block.
  std::uint32_t idat_len =
      (good[idat] << 24) | (good[idat + 1] << 16) | (good[idat + 2] << 8) | good[idat + 3];
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &corrupt[idat + 4], idat_len + 4));
  // Stores the CRC most significant byte first, right after the data.
  for (int i = 0; i < 4; ++i)
    corrupt[idat + 8 + idat_len + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));

  // Each case gives a name, the file's bytes (none for the missing file) and the exact error
  // message.
  const test::FailureCase cases[] = {
      {"missing file", std::nullopt,
       "Failed to open PNG file: No such file or directory (os error 2)"},
      {"empty file", Bytes{}, "Failed to read PNG info: unexpected end of file"},
      {"not a PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
       "Failed to read PNG info: Not a PNG file"},
      {"bad header CRC", bad_crc, "Failed to read PNG info: IHDR: CRC error"},
      {"header announcing 2^31 x 2^31 pixels", huge, "Decoded image too large for system RAM"},
      {"truncated in the image data", truncated,
       "Failed to decode PNG frame: unexpected end of file"},
      {"corrupt image data", corrupt, "Failed to decode PNG frame: IDAT: invalid block type"},
  };
  test::expect_failures(decode_png, dir, ".png", cases);

  // The TempDir path itself is a directory: opening it succeeds, but the first read fails, so the
  // error comes from the info stage.
  auto result = decode_png(dir.path(), true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Failed to read PNG info: Is a directory (os error 21)");
}

// The zlib stream's own checksum is not checked: every chunk's CRC already covers the
// compressed bytes, and the check would cost a pass over the inflated image.
TEST(DecodePng, ImageDataChecksumNotChecked) {
  TempDir dir;
  write_png(dir / "good.png", spec(16, 16, 2, 8, to_samples(test::gradient_rgb8(16, 16, 3, 1))));
  const Bytes good = test::read_file(dir / "good.png");
  const std::size_t idat = chunk_offset(good, "IDAT");
  const std::uint32_t len =
      (good[idat] << 24) | (good[idat + 1] << 16) | (good[idat + 2] << 8) | good[idat + 3];
  Bytes wrong_sum = good;
  // Replaces the last four bytes of the IDAT data, where the zlib stream ends with its checksum
  // when the data fits one chunk. patch_chunk_u32 fixes the chunk CRC, so only the zlib checksum
  // is wrong.
  patch_chunk_u32(wrong_sum, "IDAT", len - 4, 0x01234567);
  test::write_file(dir / "wrong.png", wrong_sum);

  const auto expected = decode_png(dir / "good.png", true);
  const auto decoded = decode_png(dir / "wrong.png", true);
  ASSERT_TRUE(expected.has_value());
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  // Decoding succeeds and yields the same pixels as the intact file.
  EXPECT_EQ(bits_of(colour::flat(decoded->data)), bits_of(colour::flat(expected->data)));
}

// A damaged profile would change the pixels unnoticed: where profiles are applied it ends the
// read, as a damaged critical chunk does. Damaged chunks that nothing reads are skipped, and so
// is the profile where profiles are not applied.
TEST(DecodePng, DamagedChunksMatterOnlyWhereRead) {
  TempDir dir;
  const Bytes rgb = test::gradient_rgb8(4, 4, 3, 5);
  Bytes raw;
  // Builds raw scanlines for a 4 x 4 RGB image. Each row is filter byte 0 followed by its 12
  // sample bytes.
  for (std::size_t y = 0; y < 4; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + y * 12, rgb.begin() + y * 12 + 12);
  }
  // iCCP payload: the profile name "a", its null terminator, compression method 0, then the
  // deflated profile.
  Bytes iccp = {'a', 0, 0};
  const Bytes packed = test::deflate(system_profile("AdobeRGB1998.icc"));
  iccp.insert(iccp.end(), packed.begin(), packed.end());
  // Every decode rewrites d.png, so the general reader further down reads the file written last.
  auto decode = [&](const Bytes& png, bool apply_icc) {
    test::write_file(dir / "d.png", png);
    return decode_png(dir / "d.png", apply_icc);
  };
  // Reference pixels from a file with no extra chunks.
  const auto plain = decode(test::raw_png(4, 4, 2, raw), false);
  ASSERT_TRUE(plain.has_value());
  const auto plain_bits = bits_of(colour::flat(plain->data));

  struct Case {
    const char* name;
    Bytes chunk;
    bool applied;  // changes the pixels when intact and profiles are applied
  };
  const Case cases[] = {
      {"profile", test::png_chunk("iCCP", iccp), true},
      {"text", test::png_chunk("tEXt", {'k', 0, 'v'}), false},
      {"gamma", test::png_chunk("gAMA", {0, 0, 0xB1, 0x8F}), false},
      {"private chunk", test::png_chunk("prVt", {1, 2, 3}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = c.chunk;
    // Flips a bit in the chunk's last byte, so its stored CRC no longer matches.
    damaged.back() ^= 1;
    const Bytes intact_png = test::raw_png(4, 4, 2, raw, {c.chunk});
    const Bytes damaged_png = test::raw_png(4, 4, 2, raw, {damaged});
    const auto intact = decode(intact_png, true);
    ASSERT_TRUE(intact.has_value());
    // The intact chunk must change the pixels exactly when it is a profile. This shows that the
    // damaged-case results below are meaningful.
    EXPECT_EQ(bits_of(colour::flat(intact->data)) != plain_bits, c.applied);

    // All reads run under one capture, and none may print, not even a note about a skipped damaged
    // chunk.
    std::string err = capture_stderr([&] {
      const auto with_profiles = decode(damaged_png, true);
      if (c.applied) {
        ASSERT_FALSE(with_profiles.has_value());
        EXPECT_EQ(with_profiles.error().message, "Failed to read PNG info: iCCP: CRC error");
      } else {
        ASSERT_TRUE(with_profiles.has_value()) << with_profiles.error().message;
        EXPECT_EQ(bits_of(colour::flat(with_profiles->data)), plain_bits);
      }
      // Without profiles, the damaged iCCP chunk is skipped like any unread chunk.
      const auto without = decode(damaged_png, false);
      ASSERT_TRUE(without.has_value()) << without.error().message;
      EXPECT_EQ(bits_of(colour::flat(without->data)), plain_bits);
      // read_general_png ignores profiles, so it reads the damaged file without error and gives
      // the plain pixels.
      const GeneralResult general = read_general_png(test::open_image(dir / "d.png").get());
      ASSERT_TRUE(general.has_value()) << general.error();
      EXPECT_EQ(bits_of(colour::flat(general->data)), plain_bits);
    });
    EXPECT_EQ(err, "");
  }
}

// The inflated profile may take up to libpng's chunk limit of 64 MiB, no more.
TEST(DecodePng, ProfileSizeLimit) {
  TempDir dir;
  PngSpec png = spec(1, 1, 2, 8, {1, 2, 3});
  // 0x4000000 bytes is 67108864, exactly at the limit. The chunk is accepted and decoding
  // succeeds; only the profile parse fails, with a warning.
  png.icc_profile = Bytes(0x4000000, 0);
  write_png(dir / "limit.png", png);
  std::string err = capture_stderr([&] { EXPECT_TRUE(decode_png(dir / "limit.png", true)); });
  EXPECT_EQ(err, "Warning: failed to parse ICC profile (" + kObjectCreation + "), assuming sRGB\n");

  // One byte more exceeds the limit. With profiles applied the read ends; without them the chunk
  // is skipped and decoding succeeds.
  png.icc_profile->push_back(0);
  write_png(dir / "over.png", png);
  auto result = decode_png(dir / "over.png", true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "Failed to read PNG info: iCCP: profile exceeds the limit of 67108864 bytes");
  EXPECT_TRUE(decode_png(dir / "over.png", false).has_value());
}

// The general path's reader: the same libpng plumbing, alpha dropped, profile ignored.
TEST(ReadGeneralPng, FloatRgbWithoutAlphaOrProfile) {
  TempDir dir;
  struct Case {
    const char* name;
    PngSpec png;
    std::vector<std::uint16_t> rgb;
    float divisor;
  };
  const Case cases[] = {
      {"truecolour alpha 16",
       spec(1, 1, 6, 16, {300, 20000, 65534, 0}),
       {300, 20000, 65534},
       65535.0f},
      {"grey alpha 8", spec(2, 1, 4, 8, {77, 128, 0, 255}), {77, 77, 77, 0, 0, 0}, 255.0f},
      {"palette with tRNS",
       with(spec(2, 1, 3, 8, {1, 0}),
            [](PngSpec& s) {
              s.palette = {10, 20, 30, 200, 100, 50};
              // Both palette entries are fully transparent, yet the result keeps only RGB.
              s.trns = {0, 0};
            }),
       {200, 100, 50, 10, 20, 30},
       255.0f},
      {"random profile ignored",
       with(spec(1, 1, 2, 8, {4, 5, 6}), [](PngSpec& s) { s.icc_profile = random_bytes(100); }),
       {4, 5, 6},
       255.0f},
      {"grey 16", spec(1, 1, 0, 16, {0x1234}), {0x1234, 0x1234, 0x1234}, 65535.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_png(dir / "g.png", c.png);
    const File f = test::open_image(dir / "g.png");
    GeneralResult result;
    EXPECT_EQ(capture_stderr([&] { result = read_general_png(f.get()); }), "");
    ASSERT_TRUE(result.has_value()) << result.error();
    // Alpha is dropped in every case, including colour types 4 and 6.
    EXPECT_FALSE(result->alpha.has_value());
    EXPECT_EQ(result->width, c.png.width);
    EXPECT_EQ(bits_of(colour::flat(result->data)), expected_bits(c.rgb, c.divisor));
  }
}

// The general path's limit counts the image as its library decodes it: palettes and low depths
// expanded to 8 bits, 16-bit samples at 2 bytes, a tRNS chunk as an alpha channel. It is checked
// before anything of that size exists; an image within it goes on and fails on its missing data.
TEST(ReadGeneralPng, SizeLimitCountsTheDecodedForm) {
  TempDir dir;
  struct Case {
    const char* name;
    PngSpec png;
    std::uint32_t side;
    std::optional<std::uint64_t> refused_bytes;  // absent: within the limit
  };
  // Both helpers take the spec by value and return a modified copy, so cases can be built inline.
  auto trns = [](PngSpec s, Bytes t) {
    s.trns = std::move(t);
    return s;
  };
  auto palette = [](PngSpec s) {
    s.palette = {1, 2, 3};
    return s;
  };
  // Each count is side * side * channels * bytes per sample, checked against 536870912. Truecolour
  // 8 at 20000 gives 1200000000 and is refused, while at 12000 it gives 432000000 and passes. tRNS
  // adds a channel: 12000^2 * 4 = 576000000. Grey 16 at 16000 gives 512000000; with tRNS it is
  // 12000^2 * 2 * 2. Grey 1 counts 8 bits: 400000000, or 800000000 with alpha. Palette 1 expands
  // to 3 or 4 bytes.
  const Case cases[] = {
      {"truecolour 8", spec(1, 1, 2, 8, {1, 2, 3}), 20000, 1200000000},
      {"truecolour 8", spec(1, 1, 2, 8, {1, 2, 3}), 12000, std::nullopt},
      {"truecolour 8 with tRNS", trns(spec(1, 1, 2, 8, {1, 2, 3}), {0, 1, 0, 2, 0, 3}), 12000,
       576000000},
      {"grey 16", spec(1, 1, 0, 16, {7}), 16000, std::nullopt},
      {"grey 16 with tRNS", trns(spec(1, 1, 0, 16, {7}), {0, 7}), 12000, 576000000},
      {"grey 1", spec(1, 1, 0, 1, {1}), 20000, std::nullopt},
      {"grey 1 with tRNS", trns(spec(1, 1, 0, 1, {1}), {0, 1}), 20000, 800000000},
      {"palette 1", palette(spec(1, 1, 3, 1, {0})), 12000, std::nullopt},
      {"palette 1 with tRNS", trns(palette(spec(1, 1, 3, 1, {0})), {0}), 12000, 576000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << c.side << " x " << c.side);
    write_png(dir / "g.png", c.png);
    Bytes png = test::read_file(dir / "g.png");
    // Only the IHDR size is patched. The IDAT still holds one pixel, so an accepted size fails
    // later on missing data.
    patch_chunk_u32(png, "IHDR", 0, c.side);
    patch_chunk_u32(png, "IHDR", 4, c.side);
    test::write_file(dir / "big.png", png);
    GeneralResult result = read_general_png(test::open_image(dir / "big.png").get());
    ASSERT_FALSE(result.has_value());
    if (c.refused_bytes) {
      EXPECT_EQ(result.error(), "decoded image needs " + std::to_string(*c.refused_bytes) +
                                    " bytes, more than the limit of 536870912");
    } else {
      // Sizes within the limit pass the check and fail on the data, with a message that starts
      // with "the ".
      EXPECT_TRUE(result.error().starts_with("the ")) << result.error();
    }
    // The own path has no such limit: it fails on the missing data alone.
    const auto own = decode_png(dir / "big.png", true);
    ASSERT_FALSE(own.has_value());
    EXPECT_TRUE(own.error().message.starts_with("Failed to decode PNG frame: the "))
        << own.error().message;
  }
}

// The executable end to end: an image that an editor converted to Adobe RGB and tagged scores
// close to its sRGB original with profiles applied, and clearly lower without.
TEST(VelquonPng, TaggedImageScoresCloseToItsOriginal) {
  TempDir dir;
  const Bytes profile = system_profile("AdobeRGB1998.icc");
  const Bytes srgb = test::gradient_rgb8(64, 48, 3, 21);
  write_png(dir / "source.png", spec(64, 48, 2, 8, to_samples(srgb)));
  PngSpec tagged = spec(64, 48, 2, 8, to_samples(test::srgb8_to_profile(profile, srgb)));
  tagged.icc_profile = profile;
  write_png(dir / "tagged.png", tagged);

  // The run's result carries the exit status, stdout and stderr.
  const auto with_icc = test::run_velquon({"image", dir / "source.png", dir / "tagged.png"});
  EXPECT_EQ(with_icc.err, "");
  const auto without =
      test::run_velquon({"image", "--no-icc", dir / "source.png", dir / "tagged.png"});
  // With profiles applied, the tagged copy scores above 90; without them, the score must fall by
  // more than 10 points.
  EXPECT_GT(score_of(with_icc), 90.0);
  EXPECT_LT(score_of(without), score_of(with_icc) - 10.0);
}

TEST(VelquonPng, WarningsPrecedeTheScore) {
  TempDir dir;
  PngSpec grey = spec(16, 16, 0, 8, to_samples(test::gradient_rgb8(16, 16, 1, 2)));
  grey.icc_profile = system_profile("default_gray.icc");
  write_png(dir / "grey.png", grey);
  // The same file is given twice, so the score is 100 and the warning appears once per decoded
  // image, two lines in all.
  const auto run = test::run_velquon({"image", dir / "grey.png", dir / "grey.png"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Score: 100.00000000\n");
  const std::string line = "Warning: embedded ICC profile is not an RGB profile, assuming sRGB\n";
  EXPECT_EQ(run.err, line + line);
  const auto quiet = test::run_velquon({"image", "--no-icc", dir / "grey.png", dir / "grey.png"});
  EXPECT_EQ(quiet.err, "");
  // --no-icc removes the warning and leaves the score unchanged, because the fallback already used
  // the stored values.
  EXPECT_EQ(quiet.out, run.out);
}

TEST(VelquonPng, FailuresEndTheRun) {
  TempDir dir;
  write_png(dir / "good.png", spec(16, 16, 2, 8, to_samples(test::gradient_rgb8(16, 16, 3, 1))));
  const Bytes good = test::read_file(dir / "good.png");
  test::write_file(dir / "cut.png",
                   Bytes(good.begin(), good.begin() + chunk_offset(good, "IDAT") + 30));
  // A directory with a PNG name opens but fails on reading.
  std::filesystem::create_directory(dir / "folder.png");
  const test::RunFailureCase cases[] = {
      {"truncated", dir / "cut.png", "Failed to decode PNG frame: unexpected end of file"},
      {"directory", dir / "folder.png", "Failed to read PNG info: Is a directory (os error 21)"},
      {"missing", dir / "none.png",
       "Failed to open PNG file: No such file or directory (os error 2)"},
  };
  // The good image comes first, so each expected failure comes from the second argument.
  test::expect_run_failures(cases, [&](const std::string& path) {
    return std::vector<std::string>{"image", dir / "good.png", path};
  });
}

}  // namespace
}  // namespace velquon
