/*
 * Exercises the JPEG decoding paths: decode_jpeg for pixel formats, lossless and wide samples,
 * embedded ICC profiles, CMYK ink and fallback warnings; read_general_jpeg for its float RGB form
 * and size limit; and the velquon executable end to end. Each test writes a JPEG into a TempDir,
 * decodes it, and compares the float bit patterns of the result with expected bytes scaled by
 * 1/255, so matches are exact to the last bit. Stderr is captured around each decode, so every
 * warning is checked as exact text and silence is checked as "". Broken inputs are made by
 * patching bytes of a file just written, such as SOF dimensions, precision or marker type, or ICC
 * segment numbering.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode_test_util.h"
#include "fixtures.h"
#include "icc/decode_image.h"
#include "icc/decode_jpeg.h"
#include "icc/general_formats.h"
#include "icc/icc_transform.h"
#include "icc/jpeg_reader.h"
#include "subprocess.h"

namespace velquon {
namespace {

using test::bits_of;
using test::Bytes;
using test::capture_stderr;
using test::IjgJpegSpec;
using test::JpegSpec;
using test::score_of;
using test::system_profile;
using test::TempDir;
using test::with;
using test::write_jpeg;

// Turns expected 8-bit values into the bit patterns of their floats in 0..1, so they can be
// compared exactly with decoder output passed through bits_of; for example 255 gives the pattern
// of 1.0f and 0 that of 0.0f.
std::vector<std::uint32_t> bits_of_bytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> out;
  // The quotient is taken in float, so each expected value is this exact float and not a double
  // rounded afterwards.
  for (std::uint8_t v : bytes) out.push_back(std::bit_cast<std::uint32_t>(v / 255.0f));
  return out;
}

// Smooth colours that JPEG's chroma subsampling keeps well, unlike a fine checkerboard.
Bytes smooth_rgb(std::uint32_t w, std::uint32_t h) {
  Bytes out;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // For the 24 x 16 images used here red runs 20..227 across, green 40..220 down and blue
      // falls to 200 - 92 - 45 = 63 at the far corner, so no channel wraps past 0 or 255.
      out.insert(out.end(),
                 {static_cast<std::uint8_t>(20 + 9 * x), static_cast<std::uint8_t>(40 + 12 * y),
                  static_cast<std::uint8_t>(200 - 4 * x - 3 * y)});
    }
  }
  return out;
}

double mean_difference(const Bytes& a, const Bytes& b) {
  double sum = 0;
  // a[i] - b[i] is computed in int after promotion, so it cannot wrap as unsigned; b must be at
  // least as long as a, and an empty a divides 0 by 0.
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

DecodedImage decode_ok(const std::filesystem::path& path, bool apply_icc) {
  // Binds the shared helper to decode_jpeg so each test here only passes a path and the apply_icc
  // flag.
  return test::decode_ok(decode_jpeg, path, apply_icc);
}

// The pixel's length picks the layout: one value for grey, three for RGB, four for CMYK; quality
// 100 keeps a flat image at its value through the DCT.
JpegSpec uniform(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixel) {
  JpegSpec s;
  s.width = w;
  s.height = h;
  s.components = static_cast<int>(pixel.size());
  s.quality = 100;
  // Appends the whole pixel once per position, so samples holds w * h * components bytes,
  // interleaved.
  for (std::uint32_t i = 0; i < w * h; ++i)
    s.samples.insert(s.samples.end(), pixel.begin(), pixel.end());
  return s;
}

// The ink amounts the shared reader delivers (stored CMYK bytes complemented).
Bytes decoded_ink(const std::filesystem::path& path) {
  const File f = test::open_image(path);
  auto image = read_jpeg_image(f.get(), {});
  // A read failure throws so the test stops with the reader's message instead of comparing against
  // empty data.
  if (!image) throw std::runtime_error(image.error());
  return Bytes(image->pixels.begin(), image->pixels.end());
}

TEST(DecodeJpeg, PixelFormats) {
  TempDir dir;
  struct Case {
    const char* name;
    JpegSpec jpeg;
    std::vector<std::uint8_t> rgb;  // of every pixel
  };
  // For "CMYK full cyan" the stored 0 is full cyan ink, which takes red to 0 while green and blue
  // stay at 255.
  const Case cases[] = {
      {"grey 128", uniform(16, 8, {128}), {128, 128, 128}},
      {"grey progressive",
       with(uniform(16, 8, {77}), [](JpegSpec& s) { s.progressive = true; }),
       {77, 77, 77}},
      {"RGB grey level", uniform(16, 8, {90, 90, 90}), {90, 90, 90}},
      // The usual writers store CMYK inverted: 255 is no ink.
      {"CMYK white", uniform(16, 8, {255, 255, 255, 255}), {255, 255, 255}},
      {"CMYK full black", uniform(16, 8, {255, 255, 255, 0}), {0, 0, 0}},
      {"CMYK full cyan", uniform(16, 8, {0, 255, 255, 255}), {0, 255, 255}},
      {"CMYK without Adobe marker",
       with(uniform(16, 8, {255, 255, 255, 255}), [](JpegSpec& s) { s.adobe_marker = false; }),
       {255, 255, 255}},
      {"YCCK white",
       with(uniform(16, 8, {255, 255, 255, 255}), [](JpegSpec& s) { s.ycck = true; }),
       {255, 255, 255}},
      {"YCCK full black",
       with(uniform(16, 8, {255, 255, 255, 0}), [](JpegSpec& s) { s.ycck = true; }),
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_jpeg(dir / "p.jpg", c.jpeg);
    // None of these files embeds a profile, so decoding with and without ICC must give the same
    // pixels.
    for (bool apply_icc : {true, false}) {
      DecodedImage image;
      // An empty capture means the decode printed no warning at all.
      EXPECT_EQ(capture_stderr([&] { image = decode_ok(dir / "p.jpg", apply_icc); }), "");
      EXPECT_EQ(image.width, c.jpeg.width);
      EXPECT_EQ(image.height, c.jpeg.height);
      EXPECT_FALSE(image.alpha.has_value());
      std::vector<std::uint8_t> all;
      for (std::uint32_t i = 0; i < c.jpeg.width * c.jpeg.height; ++i) {
        all.insert(all.end(), c.rgb.begin(), c.rgb.end());
      }
      EXPECT_EQ(bits_of(colour::flat(image.data)), bits_of_bytes(all));
    }
  }
}

// Checks two things: the decoder's floats are exactly the shared reader's bytes over 255, and
// those bytes stay within JPEG's loss of the source, which fails if channels were swapped.
TEST(DecodeJpeg, RgbValuesAreTheDecodedBytes) {
  TempDir dir;
  JpegSpec jpeg;
  jpeg.width = 24;
  jpeg.height = 16;
  jpeg.samples = smooth_rgb(24, 16);
  write_jpeg(dir / "g.jpg", jpeg);
  DecodedImage image = decode_ok(dir / "g.jpg", true);
  Bytes decoded = decoded_ink(dir / "g.jpg");  // RGB bytes, nothing to complement
  EXPECT_EQ(bits_of(colour::flat(image.data)), bits_of_bytes(decoded));
  // The right channels in the right order, with JPEG's loss.
  EXPECT_LT(mean_difference(decoded, jpeg.samples), 2.0);
}

// A file of the IJG build of `bits`, its sample of component c at (x, y) given by `sample`.
IjgJpegSpec ijg(int bits, int components, bool lossless, std::uint32_t w, std::uint32_t h,
                auto&& sample) {
  IjgJpegSpec s;
  s.width = w;
  s.height = h;
  s.components = components;
  s.bits = bits;
  s.lossless = lossless;
  // Samples are stored row by row, and within a pixel component by component; the value from
  // sample is cast to 16 bits, so anything above 65535 keeps only its low 16 bits.
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < components; ++c) {
        s.samples.push_back(static_cast<std::uint16_t>(sample(x, y, c)));
      }
    }
  }
  return s;
}

IjgJpegSpec ijg_flat(int bits, bool lossless, std::vector<std::uint16_t> pixel) {
  // A 16 x 8 image with the same pixel everywhere; its size sets the component count.
  return ijg(bits, static_cast<int>(pixel.size()), lossless, 16, 8,
             [&](std::uint32_t, std::uint32_t, int c) { return pixel[c]; });
}

// Lossless and wider files as the IJG builds' own compressors write them: 8-bit samples come
// through as they are, 9- to 16-bit ones as the high byte of the stored value, unscaled.
TEST(DecodeJpeg, LosslessAndWideSamples) {
  TempDir dir;
  struct Case {
    const char* name;
    IjgJpegSpec jpeg;
    std::vector<std::uint8_t> rgb;  // of every pixel
  };
  // Each expected byte is the stored value shifted right by 8: 0x0FFF gives 15, 0x0ABC gives 10
  // and 0xABCD gives 171. The three 16-bit cases differ only in the low byte and all give 171, so
  // that byte is dropped, never rounded up.
  const Case cases[] = {
      {"lossless grey", ijg_flat(8, true, {200}), {200, 200, 200}},
      {"lossless RGB", ijg_flat(8, true, {10, 128, 250}), {10, 128, 250}},
      {"12-bit lossless 0x0FFF", ijg_flat(12, true, {0x0FFF}), {15, 15, 15}},
      {"12-bit DCT 0x0FFF", ijg_flat(12, false, {0x0FFF}), {15, 15, 15}},
      {"12-bit progressive 0x0ABC",
       with(ijg_flat(12, false, {0x0ABC}), [](IjgJpegSpec& s) { s.progressive = true; }),
       {10, 10, 10}},
      {"16-bit 0xABCD", ijg_flat(16, true, {0xABCD}), {171, 171, 171}},
      {"16-bit 0xAB00", ijg_flat(16, true, {0xAB00}), {171, 171, 171}},
      {"16-bit 0xABFF", ijg_flat(16, true, {0xABFF}), {171, 171, 171}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_ijg_jpeg(dir / "w.jpg", c.jpeg);
    for (bool apply_icc : {true, false}) {
      DecodedImage image;
      EXPECT_EQ(capture_stderr([&] { image = decode_ok(dir / "w.jpg", apply_icc); }), "");
      EXPECT_EQ(image.width, c.jpeg.width);
      EXPECT_EQ(image.height, c.jpeg.height);
      std::vector<std::uint8_t> all;
      for (std::uint32_t i = 0; i < c.jpeg.width * c.jpeg.height; ++i) {
        all.insert(all.end(), c.rgb.begin(), c.rgb.end());
      }
      EXPECT_EQ(bits_of(colour::flat(image.data)), bits_of_bytes(all));
    }
  }
}

// Sets the sequence number and count bytes of the n-th APP2 ICC segment.
void patch_icc_segment(Bytes& jpeg, int n, std::uint8_t seq, std::uint8_t count) {
  // sizeof tag is 12 because it counts the terminating NUL, so the sequence number sits at offset
  // 12 and the count at 13 after the tag's start.
  const char tag[] = "ICC_PROFILE";
  int seen = 0;
  // The bound i + 14 keeps both patched bytes inside the buffer; n counts matches from 0, and
  // fewer than n + 1 matches of the tag text end in the throw below.
  for (std::size_t i = 0; i + 14 <= jpeg.size(); ++i) {
    if (std::memcmp(&jpeg[i], tag, sizeof tag) != 0) continue;
    if (seen++ == n) {
      jpeg[i + 12] = seq;
      jpeg[i + 13] = count;
      return;
    }
  }
  throw std::runtime_error("segment not found");
}

// The samples are the sRGB image converted into Adobe RGB with that profile embedded, so only
// applying the profile brings the pixels back near the source.
TEST(DecodeJpeg, EmbeddedProfileFromApp2Segments) {
  TempDir dir;
  const Bytes profile = system_profile("AdobeRGB1998.icc");
  // More than 500 bytes at 200 per segment makes at least three segments, which the "count
  // disagrees" case needs because it patches the segment at index 2.
  ASSERT_GT(profile.size(), 500u);
  const Bytes srgb = smooth_rgb(24, 16);
  JpegSpec jpeg;
  jpeg.width = 24;
  jpeg.height = 16;
  jpeg.quality = 100;
  jpeg.samples = test::srgb8_to_profile(profile, srgb);
  jpeg.icc_profile = profile;
  write_jpeg(dir / "whole.jpg", jpeg);
  jpeg.icc_chunk_size = 200;  // the profile over several segments
  write_jpeg(dir / "split.jpg", jpeg);
  Bytes split = test::read_file(dir / "split.jpg");

  // Decoding with apply_icc false must give the raw decoded bytes, the baseline every later
  // comparison uses.
  DecodedImage plain = decode_ok(dir / "whole.jpg", false);
  Bytes decoded = decoded_ink(dir / "whole.jpg");
  Bytes converted(decoded.size());
  {
    auto out = apply_icc_transform_u8(colour::Vec<std::uint8_t>::from(decoded), profile);
    std::copy(out.begin(), out.end(), converted.begin());
  }
  EXPECT_EQ(bits_of(colour::flat(plain.data)), bits_of_bytes(decoded));

  // The converted pixels land within 2 of the source while the raw ones are off by more than 8, so
  // the test notices when the profile is skipped.
  EXPECT_LT(mean_difference(converted, srgb), 2.0);
  EXPECT_GT(mean_difference(decoded, srgb), 8.0);

  // The whole and the split file must give the same converted bits, so reassembling the segments
  // has to recover the profile byte for byte.
  for (const char* name : {"whole.jpg", "split.jpg"}) {
    SCOPED_TRACE(name);
    DecodedImage image;
    EXPECT_EQ(capture_stderr([&] { image = decode_ok(dir / name, true); }), "");
    EXPECT_EQ(bits_of(colour::flat(image.data)), bits_of_bytes(converted));
  }

  // Segments that do not fit together carry no profile: the pixels stay as decoded, silently.
  struct Broken {
    const char* name;
    int segment;
    std::uint8_t seq;
    std::uint8_t count;
  };
  // A rounded-up division: a 560-byte profile gives (560 + 199) / 200 = 3 segments.
  const std::uint8_t segments = static_cast<std::uint8_t>((profile.size() + 199) / 200);
  // In the usual 1-based ICC numbering the first segment already carries sequence 1, so giving it
  // to the second makes a duplicate; zero and a sequence above the count are outside 1..count, and
  // the third case gives one segment a count unlike the others'.
  for (const Broken& b :
       {Broken{"duplicate sequence number", 1, 1, segments},
        Broken{"sequence number zero", 0, 0, segments},
        Broken{"count disagrees", 2, 3, static_cast<std::uint8_t>(segments + 1)},
        Broken{"sequence past the count", 0, static_cast<std::uint8_t>(segments + 1), segments}}) {
    SCOPED_TRACE(b.name);
    // Each case starts again from the unbroken split file, so only one segment header differs.
    Bytes bytes = split;
    patch_icc_segment(bytes, b.segment, b.seq, b.count);
    test::write_file(dir / "broken.jpg", bytes);
    DecodedImage image;
    EXPECT_EQ(capture_stderr([&] { image = decode_ok(dir / "broken.jpg", true); }), "");
    // The broken set yields the raw decoded pixels with nothing on stderr, unlike the unusable
    // profiles below, which do warn.
    EXPECT_EQ(bits_of(colour::flat(image.data)), bits_of_bytes(decoded));
  }
}

TEST(DecodeJpeg, CmykProfileConvertsInk) {
  TempDir dir;
  const Bytes profile = system_profile("default_cmyk.icc");
  // Ink (100, 60, 30, 20) everywhere, stored inverted.
  JpegSpec jpeg = uniform(16, 8, {155, 195, 225, 235});
  jpeg.icc_profile = profile;
  write_jpeg(dir / "c.jpg", jpeg);
  const Bytes ink = decoded_ink(dir / "c.jpg");
  // Stored 155, 195, 225, 235 come back as 255 minus each, 100, 60, 30, 20, which confirms the
  // reader complements CMYK bytes.
  ASSERT_EQ(std::vector<std::uint8_t>(ink.begin(), ink.begin() + 4),
            (std::vector<std::uint8_t>{100, 60, 30, 20}));
  Bytes via_profile = [&] {
    auto out = apply_icc_transform_cmyk(ink, profile, 16 * 8);
    return Bytes(out.begin(), out.end());
  }();
  Bytes naive = [&] {
    auto out = naive_cmyk_to_rgb(ink, 16 * 8);
    return Bytes(out.begin(), out.end());
  }();
  // If the profile and the naive formula gave the same RGB, the two expectations below could not
  // tell the paths apart.
  ASSERT_NE(via_profile, naive);

  DecodedImage with_icc;
  EXPECT_EQ(capture_stderr([&] { with_icc = decode_ok(dir / "c.jpg", true); }), "");
  EXPECT_EQ(bits_of(colour::flat(with_icc.data)), bits_of_bytes(via_profile));
  // With apply_icc false the ink goes through naive_cmyk_to_rgb even though a CMYK profile is
  // embedded.
  EXPECT_EQ(bits_of(colour::flat(decode_ok(dir / "c.jpg", false).data)), bits_of_bytes(naive));
}

// The parse error text expected for random profile bytes, taken from the shared test helpers.
const std::string& kObjectCreation = test::kObjectCreationText;

Bytes random_bytes(std::size_t n) { return test::random_bytes(n, 5); }

// Each case must print exactly its one warning when ICC is applied and nothing otherwise, and the
// warned pixels must equal the plain ones, so falling back means decoding as if no profile were
// there.
TEST(DecodeJpeg, UnusableProfilesWarnAndFallBack) {
  TempDir dir;
  const std::string not_rgb =
      "Warning: embedded ICC profile is not an RGB profile, assuming sRGB\n";
  const std::string missing = "Requested data is empty or does not exist.";
  struct Case {
    const char* name;
    JpegSpec jpeg;
    Bytes profile;
    std::string warning;
  };
  // A grey profile in a grey image still gets the "not an RGB profile" warning, and the CMYK cases
  // name the naive conversion in place of sRGB.
  const Case cases[] = {
      {"grey profile in grey image", uniform(8, 8, {60}), system_profile("default_gray.icc"),
       not_rgb},
      {"CMYK profile in RGB image", uniform(8, 8, {60, 120, 180}),
       system_profile("default_cmyk.icc"), not_rgb},
      {"RGB profile in CMYK image", uniform(8, 8, {155, 195, 225, 235}),
       system_profile("AdobeRGB1998.icc"),
       "Warning: embedded ICC profile is not a CMYK profile, using naive CMYK conversion\n"},
      {"zero-byte profile",
       uniform(8, 8, {60, 120, 180}),
       {},
       "Warning: failed to parse ICC profile (" + missing + "), assuming sRGB\n"},
      {"zero-byte profile in CMYK image",
       uniform(8, 8, {155, 195, 225, 235}),
       {},
       "Warning: failed to parse ICC profile (" + missing + "), using naive CMYK conversion\n"},
      {"random bytes", uniform(8, 8, {60}), random_bytes(400),
       "Warning: failed to parse ICC profile (" + kObjectCreation + "), assuming sRGB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegSpec jpeg = c.jpeg;
    jpeg.icc_profile = c.profile;
    write_jpeg(dir / "w.jpg", jpeg);
    DecodedImage plain, warned;
    EXPECT_EQ(capture_stderr([&] { plain = decode_ok(dir / "w.jpg", false); }), "");
    EXPECT_EQ(capture_stderr([&] { warned = decode_ok(dir / "w.jpg", true); }), c.warning);
    EXPECT_EQ(bits_of(colour::flat(warned.data)), bits_of(colour::flat(plain.data)));
  }
}

// The first marker of this code after the start of image.
std::size_t find_marker(const Bytes& jpeg, std::uint8_t marker) {
  // The search starts at offset 2, past the start-of-image marker, and returns the offset of the
  // 0xFF byte. In an SOF segment, as the JPEG standard lays it out, the code is at +1, the length
  // at +2, precision at +4, height at +5 and width at +7, both big-endian.
  return test::find(jpeg, {'\xFF', static_cast<char>(marker)}, 2);
}

TEST(DecodeJpeg, Failures) {
  TempDir dir;
  JpegSpec spec;
  spec.width = 32;
  spec.height = 32;
  spec.samples = test::gradient_rgb8(32, 32, 3, 2);
  write_jpeg(dir / "good.jpg", spec);
  const Bytes good = test::read_file(dir / "good.jpg");
  const std::size_t sof = find_marker(good, 0xC0);

  // Cutting 40 bytes past the start-of-scan marker leaves the headers whole and stops inside the
  // entropy-coded data.
  Bytes truncated(good.begin(), good.begin() + find_marker(good, 0xDA) + 40);
  Bytes twelve_bit = good;
  // Only the declared precision changes; the refusal names 3 components of 12 bits, so it comes
  // from the header before any data is read.
  twelve_bit[sof + 4] = 12;
  Bytes lossless = good;
  // Changing the frame code to 0xC3 makes the DCT file's scan header be read as lossless
  // parameters, which the decoder rejects.
  lossless[sof + 1] = 0xC3;
  write_jpeg(dir / "arithmetic.jpg", with(spec, [](JpegSpec& s) { s.arithmetic = true; }));
  const Bytes arithmetic = test::read_file(dir / "arithmetic.jpg");
  test::write_ijg_jpeg(dir / "rgb16.jpg", ijg(16, 3, true, 32, 32, [](auto x, auto y, int c) {
                         return (x * 2000 + y * 900 + c * 5000) & 0xFFFF;
                       }));
  const Bytes rgb16 = test::read_file(dir / "rgb16.jpg");
  test::write_ijg_jpeg(dir / "grey16.jpg", ijg(16, 1, true, 32, 32, [](auto x, auto y, int) {
                         return (x * 2000 + y * 900) & 0xFFFF;
                       }));
  const Bytes grey16 = test::read_file(dir / "grey16.jpg");
  // Dropping the last third of the 16-bit lossless file leaves a valid header with data that ends
  // early.
  const Bytes grey16_cut(grey16.begin(), grey16.end() - grey16.size() / 3);

  // The std::nullopt case goes with the open-failure message; every other case gives the bytes of
  // a file that opens but does not decode.
  const test::FailureCase cases[] = {
      {"missing file", std::nullopt,
       "Failed to open JPEG file: No such file or directory (os error 2)"},
      {"empty file", Bytes{}, "Failed to decode JPEG: Empty input file"},
      {"not a JPEG", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3, 4},
       "Failed to decode JPEG: Not a JPEG file: starts with 0x89 0x50"},
      {"truncated in the image data", truncated,
       "Failed to decode JPEG: Premature end of JPEG file"},
      {"12-bit colour", twelve_bit,
       "Failed to decode JPEG: Unsupported JPEG image: 3 components of 12-bit precision (above 8 "
       "bits only grey images are read)"},
      {"16-bit lossless colour", rgb16,
       "Failed to decode JPEG: Unsupported JPEG image: 3 components of 16-bit precision (above 8 "
       "bits only grey images are read)"},
      {"lossless header over DCT data", lossless,
       "Failed to decode JPEG: Invalid lossless parameters Ss=0 Se=0 Ah=0 Al=0"},
      {"truncated 16-bit lossless", grey16_cut,
       "Failed to decode JPEG: Premature end of JPEG file"},
      {"arithmetic", arithmetic,
       "Failed to decode JPEG: Arithmetic coding is not supported (SOF type 0xc9)"},
  };
  test::expect_failures(decode_jpeg, dir, ".jpg", cases);

  // The TempDir itself is passed as the file, and the error is reported as a decoding failure, not
  // an open failure.
  auto result = decode_jpeg(dir.path(), true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Failed to decode JPEG: Is a directory (os error 21)");
}

// A header announcing 65500 x 65500 pixels over a few hundred bytes of data fails as a decoding
// error (the broken-input runs hold it to the time and memory limits).
TEST(DecodeJpeg, HugeHeaderWithoutDataFails) {
  TempDir dir;
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    JpegSpec spec = uniform(16, 16, {10, 20, 30});
    spec.progressive = progressive;
    write_jpeg(dir / "small.jpg", spec);
    Bytes bytes = test::read_file(dir / "small.jpg");
    const std::size_t sof = find_marker(bytes, progressive ? 0xC2 : 0xC0);
    // Height at sof + 5 and width at sof + 7 both become 0xFFDC, which is 65500; only the message
    // prefix is checked, since the exact text may vary.
    for (std::size_t at : {sof + 5, sof + 7}) {
      bytes[at] = 0xFF;
      bytes[at + 1] = 0xDC;  // 65500
    }
    test::write_file(dir / "huge.jpg", bytes);
    auto result = decode_jpeg(dir / "huge.jpg", true);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("Failed to decode JPEG: "))
        << result.error().message;
  }
}

TEST(ReadGeneralJpeg, FloatRgbWithoutProfile) {
  TempDir dir;
  struct Case {
    const char* name;
    JpegSpec jpeg;
    std::vector<std::uint8_t> rgb;
  };
  const Case cases[] = {
      {"grey repeated", uniform(8, 8, {128}), {128, 128, 128}},
      {"CMYK by the fixed formula", uniform(8, 8, {0, 255, 255, 255}), {0, 255, 255}},
      {"profile ignored",
       with(uniform(8, 8, {128}), [](JpegSpec& s) { s.icc_profile = random_bytes(50); }),
       {128, 128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_jpeg(dir / "g.jpg", c.jpeg);
    const File f = test::open_image(dir / "g.jpg");
    GeneralResult result;
    EXPECT_EQ(capture_stderr([&] { result = read_general_jpeg(f.get()); }), "");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(result->alpha.has_value());
    std::vector<std::uint8_t> all;
    // 64 is the pixel count of the 8 x 8 images in every case here.
    for (int i = 0; i < 64; ++i) all.insert(all.end(), c.rgb.begin(), c.rgb.end());
    EXPECT_EQ(bits_of(colour::flat(result->data)), bits_of_bytes(all));
  }
}

// Expects silence on stderr but leaves the result unchecked, so callers can test both success and
// failure.
GeneralResult read_general(const std::filesystem::path& path) {
  const File f = test::open_image(path);
  GeneralResult result;
  EXPECT_EQ(capture_stderr([&] { result = read_general_jpeg(f.get()); }), "");
  return result;
}

// The general path reads the lossless and wide forms too: 16-bit grey as a 16-bit image, its
// stored samples over 65535.
TEST(ReadGeneralJpeg, LosslessAndWideForms) {
  TempDir dir;
  struct Case {
    const char* name;
    IjgJpegSpec jpeg;
    std::vector<float> rgb;
  };
  // Wide samples are divided by 65535 with no scaling up to 16 bits, so 12-bit 0x0FFF becomes 4095
  // / 65535, about 0.0625, not 1.0.
  const Case cases[] = {
      {"lossless RGB",
       ijg_flat(8, true, {10, 128, 250}),
       {10 / 255.0f, 128 / 255.0f, 250 / 255.0f}},
      {"16-bit grey",
       ijg_flat(16, true, {0xABCD}),
       {0xABCD / 65535.0f, 0xABCD / 65535.0f, 0xABCD / 65535.0f}},
      {"12-bit grey",
       ijg_flat(12, false, {0x0FFF}),
       {0x0FFF / 65535.0f, 0x0FFF / 65535.0f, 0x0FFF / 65535.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_ijg_jpeg(dir / "g.jpg", c.jpeg);
    GeneralResult result = read_general(dir / "g.jpg");
    ASSERT_TRUE(result.has_value()) << result.error();
    std::vector<float> all;
    for (std::uint32_t i = 0; i < c.jpeg.width * c.jpeg.height; ++i) {
      all.insert(all.end(), c.rgb.begin(), c.rgb.end());
    }
    EXPECT_EQ(bits_of(colour::flat(result->data)), bits_of(all));
  }
}

// The 512 MiB limit counts the image in the general path's form: CMYK becomes 3 bytes of RGB
// per pixel, 16-bit grey takes 2. Headers announce the size over a few bytes of data, so an
// image under the limit fails on its missing data instead.
TEST(ReadGeneralJpeg, SizeLimitCountsTheGeneralForm) {
  TempDir dir;
  write_jpeg(dir / "rgb.jpg", uniform(16, 16, {10, 20, 30}));
  write_jpeg(dir / "cmyk.jpg", uniform(16, 16, {10, 20, 30, 40}));
  test::write_ijg_jpeg(dir / "grey16.jpg", ijg_flat(16, true, {0x1234}));
  struct Case {
    const char* file;
    std::uint8_t sof;
    std::uint16_t width;
    std::uint16_t height;
    std::uint64_t refused_bytes;  // 0: under the limit
  };
  // Worked numbers: 20000 squared times 3 is 1 200 000 000; 13400 squared times 3 is 538 680 000,
  // over 536 870 912; 16384 squared times 2 equals the limit and is accepted, so only sizes above
  // it are refused; one more row makes 32768 times 16385, or 536 903 680.
  const Case cases[] = {
      {"rgb.jpg", 0xC0, 20000, 20000, 1200000000},
      {"cmyk.jpg", 0xC0, 12000, 12000, 0},  // 576 000 000 bytes as CMYK, 432 000 000 as RGB
      {"cmyk.jpg", 0xC0, 13400, 13400, 538680000},
      {"grey16.jpg", 0xC3, 16384, 16384, 0},  // exactly the limit
      {"grey16.jpg", 0xC3, 16384, 16385, 536903680},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.width) + " x " +
                 std::to_string(c.height));
    Bytes bytes = test::read_file(dir / c.file);
    const std::size_t sof = find_marker(bytes, c.sof);
    // Height goes in before width, each high byte first, as the SOF layout has them.
    bytes[sof + 5] = static_cast<std::uint8_t>(c.height >> 8);
    bytes[sof + 6] = static_cast<std::uint8_t>(c.height);
    bytes[sof + 7] = static_cast<std::uint8_t>(c.width >> 8);
    bytes[sof + 8] = static_cast<std::uint8_t>(c.width);
    test::write_file(dir / "sized.jpg", bytes);
    GeneralResult result = read_general(dir / "sized.jpg");
    ASSERT_FALSE(result.has_value());
    if (c.refused_bytes != 0) {
      EXPECT_EQ(result.error(), "decoded image needs " + std::to_string(c.refused_bytes) +
                                    " bytes, more than the limit of 536870912");
    } else {
      // An image under the limit still fails, and the error must then come from the missing data,
      // not from the size check.
      EXPECT_FALSE(result.error().starts_with("decoded image needs")) << result.error();
    }
  }
}

// The executable end to end: a CMYK JPEG separated from an sRGB image scores far better against
// it through its profile than through the naive formula.
TEST(VelquonJpeg, CmykThroughItsProfile) {
  TempDir dir;
  const Bytes profile = system_profile("default_cmyk.icc");
  const Bytes srgb = smooth_rgb(24, 16);
  JpegSpec source;
  source.width = 24;
  source.height = 16;
  source.quality = 100;
  source.samples = srgb;
  write_jpeg(dir / "source.jpg", source);
  JpegSpec cmyk = source;
  cmyk.components = 4;
  // The source pixels are separated into ink through the same profile, then stored complemented
  // below, so decoding with the profile should nearly restore the source.
  cmyk.samples = test::srgb8_to_ink(profile, srgb);
  for (auto& b : cmyk.samples) b = static_cast<std::uint8_t>(255 - b);
  cmyk.icc_profile = profile;
  // A 1000-byte chunk size spreads the profile over several APP2 segments on the executable's path
  // as well.
  cmyk.icc_chunk_size = 1000;
  write_jpeg(dir / "cmyk.jpg", cmyk);

  const auto with_icc = test::run_velquon({"image", dir / "source.jpg", dir / "cmyk.jpg"});
  EXPECT_EQ(with_icc.err, "");
  const auto naive = test::run_velquon({"image", "--no-icc", dir / "source.jpg", dir / "cmyk.jpg"});
  EXPECT_EQ(naive.err, "");
  // The margin of 10 points makes the profile's advantage a clear gap, not noise.
  EXPECT_GT(score_of(with_icc), score_of(naive) + 10.0);
}

// The files of every new form, textured, written by the IJG builds' own compressors, each scored
// by the executable against a PNG of the samples the path must deliver: exactly 100.
TEST(VelquonJpeg, LosslessAndWideFilesScoreAgainstTheirSamples) {
  TempDir dir;
  constexpr std::uint32_t w = 40, h = 24;
  auto texture = [](int bits) {
    return [bits](std::uint32_t x, std::uint32_t y, int c) {
      // For bits above 8 the value is multiplied by 4099 and reduced modulo 2 to the power of
      // bits, so it stays within the sample range and uses the high bits.
      const std::uint32_t v = x * 97 + y * 61 + static_cast<std::uint32_t>(c) * 131 + (x * y) % 7;
      return bits == 8 ? v % 256 : (v * 4099) % (1u << bits);
    };
  };
  // DCT is exact on blocks of one value at quality 100.
  auto blocks = [](std::uint32_t x, std::uint32_t y, int) {
    // The value is constant on each 8 x 8 block; for x in 8..15 and y in 16..23 it is 1111 + 2 *
    // 707 = 2525, under 4096, so it fits 12 bits, and 40 x 24 splits into 5 by 3 whole blocks.
    return (x / 8 * 1111 + y / 8 * 707) % 4096;
  };
  struct Case {
    const char* name;
    IjgJpegSpec jpeg;
  };
  const Case cases[] = {
      {"lossless grey", ijg(8, 1, true, w, h, texture(8))},
      {"lossless RGB", ijg(8, 3, true, w, h, texture(8))},
      {"12-bit lossless grey", ijg(12, 1, true, w, h, texture(12))},
      {"12-bit DCT grey", ijg(12, 1, false, w, h, blocks)},
      {"16-bit lossless grey", ijg(16, 1, true, w, h, texture(16))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_ijg_jpeg(dir / "image.jpg", c.jpeg);
    test::PngSpec png;
    png.width = w;
    png.height = h;
    // PNG colour type 0 is grey and 2 is RGB, matching one or three components.
    png.color_type = c.jpeg.components == 1 ? 0 : 2;
    for (std::uint16_t v : c.jpeg.samples) {
      // Wide samples go into the PNG as their high byte, the same rule the decoder follows, so
      // 0x0ABC is written as 10.
      png.samples.push_back(c.jpeg.bits == 8 ? v : static_cast<std::uint16_t>(v >> 8));
    }
    test::write_png(dir / "expected.png", png);
    const auto run = test::run_velquon({"image", dir / "expected.png", dir / "image.jpg"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // A score of exactly 100 means the JPEG path delivered those samples with no difference at
    // all.
    EXPECT_EQ(run.out, "Score: 100.00000000\n");
  }
}

TEST(VelquonJpeg, WarningsAndFailures) {
  TempDir dir;
  JpegSpec rgb = uniform(16, 16, {60, 120, 180});
  rgb.icc_profile = system_profile("default_cmyk.icc");
  write_jpeg(dir / "rgb.jpg", rgb);
  // Both arguments are the same file, so the score is 100 and the warning appears once per decode,
  // twice in all.
  const auto warned = test::run_velquon({"image", dir / "rgb.jpg", dir / "rgb.jpg"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.out, "Score: 100.00000000\n");
  const std::string line = "Warning: embedded ICC profile is not an RGB profile, assuming sRGB\n";
  EXPECT_EQ(warned.err, line + line);

  const Bytes good = test::read_file(dir / "rgb.jpg");
  test::write_file(dir / "cut.jpg",
                   Bytes(good.begin(), good.begin() + find_marker(good, 0xDA) + 20));
  std::filesystem::create_directory(dir / "folder.jpeg");
  // The ".jpeg" directory and the upper-case ".JPG" name both reach the JPEG decoder, as their
  // messages show.
  const test::RunFailureCase cases[] = {
      {"truncated", dir / "cut.jpg", "Failed to decode JPEG: Premature end of JPEG file"},
      {"directory", dir / "folder.jpeg", "Failed to decode JPEG: Is a directory (os error 21)"},
      {"missing", dir / "none.JPG",
       "Failed to open JPEG file: No such file or directory (os error 2)"},
  };
  // Each broken path is the first image, with --no-icc, and the good file is the second.
  test::expect_run_failures(cases, [&](const std::string& path) {
    return std::vector<std::string>{"image", "--no-icc", path, dir / "rgb.jpg"};
  });
}

}  // namespace
}  // namespace velquon
