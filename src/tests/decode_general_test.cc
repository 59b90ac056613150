/*
 * Tests for reading WebP, OpenEXR and Radiance HDR files, and PNG and JPEG files under other
 * extensions, through decode_image and decode_general. Fixtures write each file into a fresh
 * TempDir, and the decoded pixels are compared bit for bit. read_cases and failure_cases build
 * tables of cases; each case carries a lambda that writes or damages the file, and a test loops
 * over the table. Failures are checked by their exact message, or by its opening text where the
 * decoding library supplies the rest. Further tests cut valid files to every shorter length, open
 * directories named like images, and run the executable through run_velquon to check its score
 * line, standard error and exit status.
 */
#include <gtest/gtest.h>
#include <half.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_general.h"
#include "icc/decode_image.h"
#include "subprocess.h"

namespace velquon {
namespace {

using test::Bytes;
using test::TempDir;
using Pixels = std::vector<std::array<float, 3>>;

// Opening text of every failure message checked here, from both decode calls and the executable's
// standard error.
const std::string kPrefix = "Failed to open image file: ";

// Turns 8-bit samples into 0..1 floats by dividing by 255. Only the first three channels of each
// pixel are kept, so with 4 channels the alpha byte is skipped. A trailing partial pixel is
// dropped: 9 samples at 4 channels give two pixels.
Pixels from_bytes(const Bytes& samples, int channels) {
  Pixels out;
  for (std::size_t i = 0; i + channels <= samples.size(); i += channels) {
    out.push_back({samples[i] / 255.0f, samples[i + 1] / 255.0f, samples[i + 2] / 255.0f});
  }
  return out;
}

// Bit-exact comparison of a decoded image with the expected pixels.
void expect_pixels(const DecodedImage& image, std::uint64_t width, std::uint64_t height,
                   const Pixels& expected, const std::string& name) {
  // Also requires that no alpha plane is returned, which holds for every format these tests
  // decode.
  EXPECT_EQ(image.width, width) << name;
  EXPECT_EQ(image.height, height) << name;
  EXPECT_FALSE(image.alpha.has_value()) << name;
  // ASSERT leaves this helper at the first size or sample mismatch, so the loop below never
  // indexes past the end of image.data.
  ASSERT_EQ(image.data.size(), expected.size()) << name;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      // Comparing bit patterns instead of float values tells -0.0 from +0.0 and catches any
      // rounding difference, so a case passes only on an exact match.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(image.data[i][c]),
                std::bit_cast<std::uint32_t>(expected[i][c]))
          << name << ": pixel " << i << " channel " << c << " is " << image.data[i][c]
          << ", expected " << expected[i][c];
    }
  }
}

// RGBA samples whose alpha takes many values, 0 (fully transparent) among them.
Bytes rgba_with_alpha(std::uint32_t width, std::uint32_t height) {
  // The alpha byte of pixel n becomes n * 37, truncated to 8 bits. Pixel 0 gets 0 (fully
  // transparent), pixel 1 gets 37 and pixel 7 gets 259 - 256 = 3.
  Bytes rgba = test::gradient_rgb8(width, height, 4, 7);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = static_cast<std::uint8_t>(i / 4 * 37);
  return rgba;
}

// The value a float becomes after rounding to half precision and widening back. This is the
// expected result for half-stored samples that half cannot hold exactly, such as 0.1f.
float as_half(float value) { return static_cast<float>(half(value)); }

// One successful read: `write` creates the file at the given path, and `expected` holds the RGB
// pixels in row order.
struct ReadCase {
  const char* name;
  const char* file_name;
  std::function<void(const std::filesystem::path&)> write;
  std::uint64_t width;
  std::uint64_t height;
  Pixels expected;
};

std::vector<ReadCase> read_cases() {
  std::vector<ReadCase> cases;

  // 13 x 9 RGB samples. The lambda captures them by value, because it runs only later in the test
  // loop.
  Bytes rgb = test::gradient_rgb8(13, 9, 3, 1);
  cases.push_back({"WebP without alpha: k / 255", "a.webp",
                   [rgb](const auto& p) { test::write_webp(p, 13, 9, 3, rgb); }, 13, 9,
                   from_bytes(rgb, 3)});

  // The upper-case extension shows that the format is chosen from the extension without regard to
  // case. The expected pixels are the colour bytes with the alpha bytes left out.
  Bytes rgba = rgba_with_alpha(11, 6);
  cases.push_back({"WebP with alpha: alpha dropped, colour kept", "b.WEBP",
                   [rgba](const auto& p) { test::write_webp(p, 11, 6, 4, rgba); }, 11, 6,
                   from_bytes(rgba, 4)});

  Bytes first = rgba_with_alpha(5, 4);
  Bytes second = test::gradient_rgb8(5, 4, 4, 99);
  // Only the first frame's colour is expected. The second frame differs, so a decoder that
  // returned it would fail the comparison.
  cases.push_back({"animated WebP: first frame", "anim.webp",
                   [first, second](const auto& p) {
                     test::write_animated_webp(p, 5, 4, {first, second});
                   },
                   5, 4, from_bytes(first, 4)});

  // Values above 1, negative, tiny and large pass unchanged; the data window is off the origin.
  std::vector<float> exr_rgb = {0.0f,     1.0f,  0.5f,  2.75f, -0.25f, 1e-8f,
                                65504.0f, 1e15f, -3.0f, 0.1f,  0.2f,   0.3f};
  // The data window starts at (-7, 3), but the decoded image is still 2 x 2 and the samples come
  // back in their stored order.
  cases.push_back(
      {"OpenEXR float RGB, data window at negative origin",
       "a.exr",
       [exr_rgb](const auto& p) {
         test::write_exr(p, {.width = 2,
                             .height = 2,
                             .min_x = -7,
                             .min_y = 3,
                             .channels = {"R", "G", "B"},
                             .samples = exr_rgb});
       },
       2,
       2,
       {{0.0f, 1.0f, 0.5f}, {2.75f, -0.25f, 1e-8f}, {65504.0f, 1e15f, -3.0f}, {0.1f, 0.2f, 0.3f}}});

  std::vector<float> exr_rgba = {1.5f, -0.5f, 0.1f, 0.0f, 3.0f, 0.25f, 0.75f, 1.0f};
  // Every value except 0.1f is exact in half precision, so only that one goes through as_half.
  cases.push_back({"OpenEXR half RGBA: alpha dropped, half values widened",
                   "b.EXR",
                   [exr_rgba](const auto& p) {
                     test::write_exr(p, {.width = 2,
                                         .height = 1,
                                         .channels = {"R", "G", "B", "A"},
                                         .half = true,
                                         .samples = exr_rgba});
                   },
                   2,
                   1,
                   {{1.5f, -0.5f, as_half(0.1f)}, {3.0f, 0.25f, 0.75f}}});

  // A lone Y channel is copied into R, G and B, and a data window offset in x alone changes
  // nothing.
  std::vector<float> exr_y = {0.25f, 7.5f, -1.0f};
  cases.push_back(
      {"OpenEXR float Y: grey repeated",
       "y.exr",
       [exr_y](const auto& p) {
         test::write_exr(
             p, {.width = 3, .height = 1, .min_x = 100, .channels = {"Y"}, .samples = exr_y});
       },
       3,
       1,
       {{0.25f, 0.25f, 0.25f}, {7.5f, 7.5f, 7.5f}, {-1.0f, -1.0f, -1.0f}}});

  // Samples are interleaved per pixel in channel order: pixel 0 is Y 2.0 with A 0.5, and pixel 1
  // is Y 0.3 with A 0.0. Each Y repeats three times and each A is dropped.
  cases.push_back({"OpenEXR half Y with alpha",
                   "ya.exr",
                   [](const auto& p) {
                     test::write_exr(p, {.width = 1,
                                         .height = 2,
                                         .channels = {"Y", "A"},
                                         .half = true,
                                         .samples = {2.0f, 0.5f, 0.3f, 0.0f}});
                   },
                   1,
                   2,
                   {{2.0f, 2.0f, 2.0f}, {as_half(0.3f), as_half(0.3f), as_half(0.3f)}}});

  // Unsigned integers become the nearest float, not a 0..1 fraction: 2^24 + 1 and 2^32 - 1 round.
  const std::vector<std::uint32_t> exr_uint = {0, 1, 255, 16777217, 4294967295u, 123456789};
  // Expected values are the plain static_cast to float. For example, 16777217 becomes 16777216 and
  // 4294967295 becomes 4294967296, with no division into a 0..1 range.
  Pixels uint_expected;
  for (std::size_t i = 0; i < exr_uint.size(); i += 3) {
    uint_expected.push_back({static_cast<float>(exr_uint[i]), static_cast<float>(exr_uint[i + 1]),
                             static_cast<float>(exr_uint[i + 2])});
  }
  cases.push_back(
      {"OpenEXR UINT RGB: samples converted by value", "u.exr",
       [exr_uint](const auto& p) {
         test::write_exr(
             p, {.width = 2, .height = 1, .channels = {"R", "G", "B"}, .uint_samples = exr_uint});
       },
       2, 1, uint_expected});

  // Radiance: flat scanlines below 8 pixels of width, run-length coded ones from 8 on.
  auto rgbe_pixels = [](std::uint32_t count) {
    // Builds RGBE pixels in the fixture's order: red, green, blue, then exponent.
    std::vector<std::array<std::uint8_t, 4>> rgbe;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Runs of equal bytes and varied ones, exponents for values below and above 1, and zero.
      auto k = static_cast<std::uint8_t>(i);
      // The first 20 reds are all 200, which gives a long run; after that red is 17 * k, wrapping
      // at 8 bits. Every pixel with i % 11 == 5 gets exponent 0, which tests the zero value; the
      // other exponents cycle through 125..140.
      rgbe.push_back({static_cast<std::uint8_t>(i < 20 ? 200 : 17 * k),
                      static_cast<std::uint8_t>(128 + (k % 3)), static_cast<std::uint8_t>(k * 5),
                      static_cast<std::uint8_t>(i % 11 == 5 ? 0 : 125 + (k % 16))});
    }
    return rgbe;
  };
  // Expected floats come from the fixture's own RGBE conversion, one channel at a time with the
  // pixel's shared exponent.
  auto hdr_expected = [](const std::vector<std::array<std::uint8_t, 4>>& rgbe) {
    Pixels out;
    for (const auto& p : rgbe) {
      out.push_back({test::rgbe_value(p[0], p[3]), test::rgbe_value(p[1], p[3]),
                     test::rgbe_value(p[2], p[3])});
    }
    return out;
  };
  // A width of 7 is under 8, so the file is written without run-length coding (the fourth field is
  // false).
  auto flat = rgbe_pixels(7 * 3);
  cases.push_back({"Radiance HDR flat scanlines", "a.hdr",
                   [flat](const auto& p) {
                     test::write_hdr(p, {7, 3, flat, false, ""});
                   },
                   7, 3, hdr_expected(flat)});
  // A width of 300 with run-length coding on gives scanlines long enough for red runs and for red
  // counts beyond one byte's range, since k wraps.
  auto rle = rgbe_pixels(300 * 2);
  cases.push_back({"Radiance HDR run-length scanlines", "b.Hdr",
                   [rle](const auto& p) {
                     test::write_hdr(p, {300, 2, rle, true, ""});
                   },
                   300, 2, hdr_expected(rle)});
  return cases;
}

// Each case gets its own TempDir, so files from earlier cases cannot affect it. The `true`
// argument is the embedded-profile switch, which a later test shows changes nothing for these
// formats.
TEST(DecodeGeneralTest, ReadsEachFormatExactly) {
  for (const ReadCase& c : read_cases()) {
    TempDir dir;
    std::filesystem::path path = dir / c.file_name;
    c.write(path);
    Decoded<DecodedImage> image = decode_image(path, true);
    // The error message is printed on failure so a broken case shows its cause.
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().message;
    expect_pixels(*image, c.width, c.height, c.expected, c.name);
  }
}

// The general path's other names of PNG and JPEG reach their readers: alpha is dropped and no
// alpha plane comes back, unlike on the front end's own PNG path.
TEST(DecodeGeneralTest, OtherPngAndJpegExtensionsUseTheirReaders) {
  // PNG colour type 6 is RGBA. The 8 samples are two 16-bit pixels; their alpha values 40000 and
  // 10 are dropped, and the colours are divided by 65535.
  TempDir dir;
  test::PngSpec png_spec;
  png_spec.width = 2;
  png_spec.height = 1;
  png_spec.color_type = 6;
  png_spec.bit_depth = 16;
  png_spec.samples = {0, 65535, 1, 40000, 7, 8, 9, 10};
  test::write_png(dir / "a.APNG", png_spec);
  Decoded<DecodedImage> png = decode_image(dir / "a.APNG", true);
  ASSERT_TRUE(png.has_value()) << png.error().message;
  expect_pixels(
      *png, 2, 1,
      {{0 / 65535.0f, 65535 / 65535.0f, 1 / 65535.0f}, {7 / 65535.0f, 8 / 65535.0f, 9 / 65535.0f}},
      "16-bit RGBA PNG named apng");

  // One grey component in a 16 x 8 image. JPEG is lossy, so the pixels are not compared with the
  // source. The test only checks that each grey sample is copied into all three channels.
  test::JpegSpec jpeg_spec;
  jpeg_spec.width = 16;
  jpeg_spec.height = 8;
  jpeg_spec.components = 1;
  jpeg_spec.samples = test::gradient_rgb8(16, 8, 1, 5);
  test::write_jpeg(dir / "a.jfif", jpeg_spec);
  Decoded<DecodedImage> jpeg = decode_image(dir / "a.jfif", true);
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message;
  EXPECT_EQ(jpeg->width, 16u);
  EXPECT_EQ(jpeg->height, 8u);
  EXPECT_FALSE(jpeg->alpha.has_value());
  ASSERT_EQ(jpeg->data.size(), 16u * 8u);
  for (const colour::Pixel& pixel : jpeg->data) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(pixel[0]), std::bit_cast<std::uint32_t>(pixel[1]));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(pixel[0]), std::bit_cast<std::uint32_t>(pixel[2]));
  }
}

// The same WebP decoded with and without the profile switch must give the same pixels as the
// source bytes.
TEST(DecodeGeneralTest, EmbeddedProfileSwitchChangesNothing) {
  TempDir dir;
  Bytes rgba = rgba_with_alpha(6, 5);
  test::write_webp(dir / "a.webp", 6, 5, 4, rgba);
  Decoded<DecodedImage> with = decode_image(dir / "a.webp", true);
  Decoded<DecodedImage> without = decode_image(dir / "a.webp", false);
  ASSERT_TRUE(with.has_value() && without.has_value());
  expect_pixels(*without, 6, 5, from_bytes(rgba, 4), "without profiles");
  expect_pixels(*with, 6, 5, from_bytes(rgba, 4), "with profiles");
}

// Cuts a written file to `keep` of its bytes (a negative value counts from the end).
void truncate_file(const std::filesystem::path& path, long keep) {
  Bytes bytes = test::read_file(path);
  std::size_t size =
      keep < 0 ? bytes.size() - static_cast<std::size_t>(-keep) : static_cast<std::size_t>(keep);
  bytes.resize(size);
  test::write_file(path, bytes);
}

struct FailureCase {
  const char* name;
  std::string file_name;
  // When null, no file is created, so the decode meets a missing path.
  std::function<void(const std::filesystem::path&)> prepare;  // null: the file does not exist
  std::string message;
  bool prefix_only = false;  // the rest of the text is the decoding library's own
};

std::vector<FailureCase> failure_cases() {
  // Builds a preparer that writes the string's bytes. A string built from a plain literal stops at
  // its first NUL, so the case that needs embedded NULs passes an explicit length.
  auto bytes = [](std::string content) {
    return [content](const std::filesystem::path& p) {
      test::write_file(p, Bytes(content.begin(), content.end()));
    };
  };
  Bytes rgb = test::gradient_rgb8(40, 30, 3, 3);
  // A 40 x 30 valid WebP that some cases then truncate or corrupt.
  auto webp = [rgb](const std::filesystem::path& p) { test::write_webp(p, 40, 30, 3, rgb); };
  std::vector<float> samples(40 * 30 * 3, 0.5f);
  auto exr = [samples](const std::filesystem::path& p) {
    test::write_exr(p,
                    {.width = 40, .height = 30, .channels = {"R", "G", "B"}, .samples = samples});
  };
  // 1200 identical RGBE pixels, one for each pixel of a 40 x 30 image.
  std::vector<std::array<std::uint8_t, 4>> rgbe(40 * 30, {100, 150, 200, 128});
  const std::string eof = "unexpected end of file";
  const std::string nan_text = kPrefix + "the image holds NaN or infinite sample values";
  // Puts `value` in the green channel of the second pixel (sample index 4), stored as half or
  // float. This checks that a bad sample is found beyond the first one.
  auto exr_with = [](float value, bool half_samples) {
    return [value, half_samples](const std::filesystem::path& p) {
      test::write_exr(p, {.width = 2,
                          .height = 1,
                          .channels = {"R", "G", "B"},
                          .half = half_samples,
                          .samples = {0.5f, 1.0f, 2.0f, 0.0f, value, 1.0f}});
    };
  };
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Writes only the header of a large image, with no pixels, so the size check must refuse it
  // before any pixel is read. A one-element UINT sample list is passed when `uint` is set, and
  // half samples are selected otherwise.
  auto exr_header_only = [](std::int32_t width, std::int32_t height,
                            std::vector<std::string> channels, bool uint) {
    return [=](const std::filesystem::path& p) {
      test::write_exr(
          p, {.width = width,
              .height = height,
              .channels = channels,
              .half = !uint,
              .write_pixels = false,
              .uint_samples = uint ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{}});
    };
  };

  // The missing-file cases show that the open happens before the extension is checked. The limit
  // is 536870912 bytes, or 2^29. 6000 x 8000 float RGB is 48000000 x 12 = 576000000 bytes, which
  // is over. 5793 x 5793 float RGBA is 33558849 x 16 = 536941584 bytes, over by a little, although
  // at 12 bytes a pixel it would fit.
  return {
      {"missing file with a known extension", "missing.webp", nullptr,
       kPrefix + "No such file or directory (os error 2)"},
      {"missing file without extension: the open comes first", "missing", nullptr,
       kPrefix + "No such file or directory (os error 2)"},
      {"missing file with an unknown extension", "missing.tif", nullptr,
       kPrefix + "No such file or directory (os error 2)"},
      {"unknown extension", "a.tif", bytes("II*\0"), kPrefix + "unsupported image format \"tif\""},
      {"unknown extension is shown lower-cased", "a.GIF", bytes("GIF89a"),
       kPrefix + "unsupported image format \"gif\""},
      {"same format, other extension", "a.jpe", bytes("\xff\xd8\xff"),
       kPrefix + "unsupported image format \"jpe\""},
      {"no extension", "photo", bytes("x"),
       kPrefix + "unsupported image format (the file name has no extension)"},
      {"dot-file", ".webp", webp,
       kPrefix + "unsupported image format (the file name has no extension)"},
      {"empty extension", "photo.", bytes("x"),
       kPrefix + "unsupported image format (the file name has an empty extension)"},
      {"invalid UTF-8 extension", "a.\xffwebp", bytes("x"),
       kPrefix + "unsupported image format \"\xef\xbf\xbdwebp\""},
      {"control byte in the extension is escaped",
       "a.w\x1b"
       "b",
       bytes("x"), kPrefix + "unsupported image format \"w\\x1bb\""},
      {"not WebP content", "a.webp", bytes(std::string("RIFX\x10\0\0\0WEBPVP8L", 16)),
       kPrefix + "WebP decoding failed: not a WebP file (no RIFF WEBP header)"},
      {"empty WebP file", "a.webp", bytes(""), kPrefix + "WebP decoding failed: " + eof},
      {"truncated WebP", "a.webp",
       [webp](const auto& p) {
         webp(p);
         truncate_file(p, -10);
       },
       kPrefix + "WebP decoding failed: " + eof},
      {"WebP with a broken bitstream", "a.webp",
       [webp](const auto& p) {
         webp(p);
         Bytes b = test::read_file(p);
         // The first 21 bytes are kept as written and everything after them becomes 0xFF. The file
         // still reaches the WebP bitstream decoder, so only the message prefix is fixed.
         for (std::size_t i = 21; i < b.size(); ++i) b[i] = 0xFF;
         test::write_file(p, b);
       },
       kPrefix + "WebP decoding failed: ", true},
      {"WebP canvas beyond the size limit", "big.webp",
       [](const auto& p) { test::write_webp_canvas_only(p, 16383, 16383); },
       kPrefix + "image of 16383 x 16383 pixels is larger than the decoding limit of 536870912 "
                 "bytes"},
      {"not OpenEXR content", "a.exr", bytes("not an exr file at all"),
       kPrefix + "OpenEXR decoding failed: ", true},
      {"truncated OpenEXR header", "a.exr",
       [exr](const auto& p) {
         exr(p);
         // Keeps just 40 bytes, which ends the file inside the OpenEXR header.
         truncate_file(p, 40);
       },
       kPrefix + "OpenEXR decoding failed: ", true},
      {"truncated OpenEXR pixels", "a.exr",
       [exr](const auto& p) {
         exr(p);
         // Removes the last 30 bytes, which leaves the header whole and the pixel data short.
         truncate_file(p, -30);
       },
       kPrefix + "OpenEXR decoding failed: ", true},
      {"OpenEXR beyond the size limit", "big.exr",
       [](const auto& p) {
         // 20000 x 20000 float RGB would be 4800000000 bytes, far over the limit. No pixels are
         // written, so the refusal must come from the header alone.
         test::write_exr(p, {.width = 20000,
                             .height = 20000,
                             .channels = {"R", "G", "B"},
                             .half = true,
                             .samples = {},
                             .write_pixels = false});
       },
       kPrefix + "image of 20000 x 20000 pixels is larger than the decoding limit of 536870912 "
                 "bytes"},
      // The limit counts the decoded form, float RGB or RGBA, not the half or UINT samples stored.
      {"OpenEXR half RGB counted as float RGB", "h.exr",
       exr_header_only(6000, 8000, {"R", "G", "B"}, false),
       kPrefix + "image of 6000 x 8000 pixels is larger than the decoding limit of 536870912 "
                 "bytes"},
      {"OpenEXR half RGBA counted as float RGBA", "ha.exr",
       exr_header_only(5793, 5793, {"R", "G", "B", "A"}, false),
       kPrefix + "image of 5793 x 5793 pixels is larger than the decoding limit of 536870912 "
                 "bytes"},
      {"OpenEXR UINT Y counted as float RGB", "uy.exr", exr_header_only(6000, 8000, {"Y"}, true),
       kPrefix + "image of 6000 x 8000 pixels is larger than the decoding limit of 536870912 "
                 "bytes"},
      {"OpenEXR without colour channels", "z.exr",
       [](const auto& p) {
         // Z is neither a colour nor a luminance channel, so the file has nothing to decode.
         test::write_exr(p, {.width = 1, .height = 1, .channels = {"Z"}, .samples = {1.0f}});
       },
       kPrefix + "OpenEXR decoding failed: the image has neither R, G and B nor Y channels"},
      {"OpenEXR luminance with chroma", "yc.exr",
       [](const auto& p) {
         test::write_exr(p, {.width = 1,
                             .height = 1,
                             .channels = {"Y", "RY", "BY"},
                             .samples = {0.5f, 0.1f, 0.2f}});
       },
       kPrefix + "OpenEXR decoding failed: luminance-chroma (Y, RY, BY) images are not supported"},
      {"OpenEXR float NaN", "nan.exr", exr_with(std::nanf(""), false), nan_text},
      {"OpenEXR float infinity", "inf.exr", exr_with(kInf, false), nan_text},
      {"OpenEXR half negative infinity", "ninf.exr", exr_with(-kInf, true), nan_text},
      {"OpenEXR half NaN", "hnan.exr", exr_with(std::nanf(""), true), nan_text},
      {"not Radiance content", "a.hdr", bytes("#?RADIANCEX\nFORMAT=32-bit_rle_rgbe\n\n"),
       kPrefix + "Radiance HDR decoding failed: not a Radiance HDR file"},
      {"Radiance without format line", "a.hdr", bytes("#?RADIANCE\nEXPOSURE=1\n\n-Y 1 +X 1\n"),
       kPrefix +
           "Radiance HDR decoding failed: unsupported format (no FORMAT=32-bit_rle_rgbe line)"},
      {"empty Radiance file", "a.hdr", bytes(""), kPrefix + "Radiance HDR decoding failed: " + eof},
      {"Radiance header cut in its size line", "a.hdr",
       bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X"),
       kPrefix + "Radiance HDR decoding failed: " + eof},
      {"truncated flat Radiance", "a.hdr",
       [rgbe](const auto& p) {
         // 30 pixels fill a 6 x 5 flat image, and cutting 2 bytes ends the file inside the last
         // pixel.
         test::write_hdr(p, {6, 5, std::vector(rgbe.begin(), rgbe.begin() + 30), false, ""});
         truncate_file(p, -2);
       },
       kPrefix + "Radiance HDR decoding failed: " + eof},
      {"truncated run-length Radiance (the decoder would spin)", "a.hdr",
       [rgbe](const auto& p) {
         // The run-length file loses its last 7 bytes. The case checks that the reader reports the
         // end of file and does not loop.
         test::write_hdr(p, {40, 30, rgbe, true, ""});
         truncate_file(p, -7);
       },
       kPrefix + "Radiance HDR decoding failed: " + eof},
      {"Radiance with zero width", "a.hdr",
       [](const auto& p) {
         // The custom size line gives a width of 0 with a height of 3. This is refused as an
         // invalid size, not as an empty image.
         test::write_hdr(p, {0, 0, {}, false, "-Y 3 +X 0"});
       },
       kPrefix + "Radiance HDR decoding failed: invalid image size"},
      {"Radiance beyond the size limit", "big.hdr",
       [](const auto& p) {
         test::write_hdr(p, {0, 0, {}, false, "-Y 20000 +X 20000"});
       },
       kPrefix + "image of 20000 x 20000 pixels is larger than the decoding limit of 536870912 "
                 "bytes"},
  };
}

// Calls decode_general directly, so the image is read without the front end's decode_image.
TEST(DecodeGeneralTest, FailuresNameTheirCause) {
  for (const FailureCase& c : failure_cases()) {
    TempDir dir;
    std::filesystem::path path = dir / c.file_name;
    if (c.prepare) c.prepare(path);
    Decoded<DecodedImage> image = decode_general(path);
    ASSERT_FALSE(image.has_value()) << c.name;
    // Library-supplied messages must start with the expected text and also be strictly longer, so
    // an empty library message fails.
    if (c.prefix_only) {
      EXPECT_TRUE(image.error().message.starts_with(c.message))
          << c.name << ": " << image.error().message;
      EXPECT_GT(image.error().message.size(), c.message.size()) << c.name;
    } else {
      EXPECT_EQ(image.error().message, c.message) << c.name;
    }
  }
}

// Every proper prefix of a valid file is refused, never decoded from made-up data, and none
// crashes or hangs a decoder.
TEST(DecodeGeneralTest, EveryPrefixOfAFileFailsCleanly) {
  struct PrefixCase {
    const char* name;
    const char* file_name;
    std::function<void(const std::filesystem::path&)> write;
  };
  // 18 RGBE pixels serve both Radiance cases: 3 x 6 flat and 9 x 2 run-length. One pixel differs
  // from the rest.
  std::vector<std::array<std::uint8_t, 4>> rgbe(9 * 2, {90, 10, 200, 130});
  rgbe[3] = {1, 2, 3, 4};
  const PrefixCase cases[] = {
      {"WebP", "a.webp",
       [](const auto& p) { test::write_webp(p, 9, 4, 4, rgba_with_alpha(9, 4)); }},
      {"animated WebP", "a.webp",
       [](const auto& p) {
         test::write_animated_webp(p, 3, 2, {rgba_with_alpha(3, 2), rgba_with_alpha(3, 2)});
       }},
      {"OpenEXR", "a.exr",
       [](const auto& p) {
         test::write_exr(p, {.width = 3,
                             .height = 2,
                             .channels = {"R", "G", "B"},
                             .samples = std::vector<float>(18, 0.25f)});
       }},
      {"Radiance flat", "a.hdr",
       [rgbe](const auto& p) {
         test::write_hdr(p, {3, 6, rgbe, false, ""});
       }},
      {"Radiance run-length", "a.hdr",
       [rgbe](const auto& p) {
         test::write_hdr(p, {9, 2, rgbe, true, ""});
       }},
  };
  for (const PrefixCase& c : cases) {
    TempDir dir;
    std::filesystem::path path = dir / c.file_name;
    c.write(path);
    Bytes whole = test::read_file(path);
    // The whole file must decode first, so that each refusal below comes from the cut and not from
    // a bad fixture.
    ASSERT_TRUE(decode_general(path).has_value()) << c.name;
    // Sizes run from 0 to one byte short of the whole file, and each prefix overwrites the same
    // path.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      test::write_file(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
      Decoded<DecodedImage> image = decode_general(path);
      ASSERT_FALSE(image.has_value()) << c.name << " cut to " << size << " bytes";
      EXPECT_TRUE(image.error().message.starts_with(kPrefix)) << image.error().message;
    }
  }
}

// Each path exists but is a directory. The read must still fail with the usual prefix, whichever
// reader the extension selects.
TEST(DecodeGeneralTest, DirectoryNamedLikeAnImageFailsAsARead) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d.exr");
  std::filesystem::create_directory(dir / "d.webp");
  std::filesystem::create_directory(dir / "d.hdr");
  for (const char* name : {"d.exr", "d.webp", "d.hdr"}) {
    Decoded<DecodedImage> image = decode_general(dir / name);
    ASSERT_FALSE(image.has_value()) << name;
    EXPECT_TRUE(image.error().message.starts_with(kPrefix)) << image.error().message;
  }
}

// The executable on general-path pairs: the score line, and failures with status 101 and
// nothing on standard output.
TEST(DecodeGeneralTest, ExecutableScoresAndRefusesGeneralPathFiles) {
  TempDir dir;
  const std::uint32_t w = 32;
  const std::uint32_t h = 24;
  Bytes rgba = rgba_with_alpha(w, h);
  Bytes rgb;
  // Drops every fourth byte (the alpha), so opaque.webp holds the same colours as alpha.webp.
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    if (i % 4 != 3) rgb.push_back(rgba[i]);
  }
  test::write_webp(dir / "alpha.webp", w, h, 4, rgba);
  test::write_webp(dir / "opaque.webp", w, h, 3, rgb);
  std::vector<float> source;
  std::vector<float> distorted;
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    source.push_back(rgb[i] / 255.0f);
    // All three channels of every fifth pixel (pixels 0, 5, 10, ...) are raised by 0.125, which
    // makes a score below 100.
    distorted.push_back(rgb[i] / 255.0f + ((i / 3) % 5 == 0 ? 0.125f : 0.0f));
  }
  test::write_exr(dir / "source.exr",
                  {.width = 32, .height = 24, .channels = {"R", "G", "B"}, .samples = source});
  test::write_exr(dir / "distorted.exr",
                  {.width = 32, .height = 24, .channels = {"R", "G", "B"}, .samples = distorted});
  // Sample 40 is pixel 13, channel 1. It is changed after distorted.exr is written, so only
  // nan.exr holds the NaN.
  distorted[40] = std::nanf("");
  test::write_exr(dir / "nan.exr",
                  {.width = 32, .height = 24, .channels = {"R", "G", "B"}, .samples = distorted});
  // A uniform image written with run-length coding, compared with itself under --no-icc.
  test::write_hdr(
      dir / "a.hdr",
      {w, h, std::vector(w * h, std::array<std::uint8_t, 4>{200, 100, 50, 128}), true, ""});
  test::write_file(dir / "a.tif", Bytes{'I', 'I', 42, 0});
  // Full path of a file in this test's TempDir, as a string for the command line.
  auto at = [&](const char* name) { return (dir / name).string(); };

  struct RunCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // a score line other than 100 is checked by its form only
    std::string err;
  };
  const RunCase cases[] = {
      {"identical WebP",
       {"image", at("alpha.webp"), at("alpha.webp")},
       0,
       "Score: 100.00000000\n",
       ""},
      {"alpha dropped, not composited",
       {"image", at("opaque.webp"), at("alpha.webp")},
       0,
       "Score: 100.00000000\n",
       ""},
      {"identical Radiance HDR",
       {"image", at("a.hdr"), at("a.hdr"), "--no-icc"},
       0,
       "Score: 100.00000000\n",
       ""},
      {"differing OpenEXR", {"image", at("source.exr"), at("distorted.exr")}, 0, "", ""},
      {"missing source",
       {"image", at("missing.webp"), at("alpha.webp")},
       101,
       "",
       kPrefix + "No such file or directory (os error 2)\n"},
      {"NaN in distorted",
       {"image", at("source.exr"), at("nan.exr")},
       101,
       "",
       kPrefix + "the image holds NaN or infinite sample values\n"},
      {"unsupported format",
       {"image", at("alpha.webp"), at("a.tif")},
       101,
       "",
       kPrefix + "unsupported image format \"tif\"\n"},
  };
  for (const RunCase& c : cases) {
    // Runs the executable with these arguments and captures its exit status, standard output and
    // standard error.
    test::RunResult result = test::run_velquon(c.args);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    // Status 0 with an empty `out` marks a differing pair. Its output must have the score line's
    // form and must not be the perfect score.
    if (c.status == 0 && c.out.empty()) {
      EXPECT_TRUE(result.out.starts_with("Score: ") && result.out.ends_with("\n") &&
                  result.out != "Score: 100.00000000\n")
          << c.name << ": " << result.out;
    } else {
      EXPECT_EQ(result.out, c.out) << c.name;
    }
  }
}

}  // namespace
}  // namespace velquon
