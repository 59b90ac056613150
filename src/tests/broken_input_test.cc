// Broken and hostile files through the executable: each must end with its failure message and
// status, nothing on standard output, within bounded memory and time.
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "broken_files.h"
#include "fixtures.h"
#include "fixtures_general.h"
#include "subprocess.h"

namespace velquon {
namespace {

using test::Bytes;
using test::deflate;
using test::expect_refused;
using test::find;
using test::limited;
using test::png_chunk;
using test::prefix;
using test::put_be32;
using test::raw_png;

// Fixture that builds a valid PNG and two valid JPEGs, one baseline and one progressive, in a
// fresh temporary directory for each test. It keeps their bytes in memory so each case can cut or
// edit a copy.
class BrokenInputTest : public testing::Test {
 protected:
  // Each file is written through the encoders and then read back, so the kept bytes are exactly
  // what those encoders produce.
  BrokenInputTest() {
    test::PngSpec png;
    png.width = 16;
    png.height = 16;
    for (std::uint8_t v : test::gradient_rgb8(16, 16, 3, 1)) png.samples.push_back(v);
    test::write_png(dir_ / "good.png", png);
    png_ = test::read_file(dir_ / "good.png");

    // Both passes write the same good.jpg. Reading it back right after each write keeps the
    // baseline and progressive bytes apart, because the second write overwrites the first file.
    for (bool progressive : {false, true}) {
      test::JpegSpec jpeg;
      jpeg.width = 64;
      jpeg.height = 48;
      jpeg.progressive = progressive;
      jpeg.samples = test::gradient_rgb8(64, 48, 3, 2);
      test::write_jpeg(dir_ / "good.jpg", jpeg);
      (progressive ? progressive_jpeg_ : jpeg_) = test::read_file(dir_ / "good.jpg");
    }
  }

  // The PNG with one chunk's bytes changed and its CRC left as it was.
  Bytes png_with_bad_crc(const char* type) const {
    Bytes bytes = png_;
    // find gives the offset of the first occurrence of the chunk's type name. Adding 4 steps past
    // the name to the first payload byte. Flipping its low bit changes the payload but not the
    // stored CRC, so only the decoder's CRC check can catch it.
    bytes[find(bytes, type) + 4] ^= 0x01;
    return bytes;
  }

  // The JPEG with its frame header announcing another size.
  static Bytes jpeg_sized(Bytes bytes, std::uint8_t sof, std::uint16_t width,
                          std::uint16_t height) {
    // Finds the first FF marker of the given frame type. After the marker come a two-byte length
    // and one precision byte, so height sits big-endian at +5 and +6 and width at +7 and +8. For
    // example, 65500 is written as FF DC.
    std::size_t at = find(bytes, std::string{'\xFF', static_cast<char>(sof)});
    bytes[at + 5] = height >> 8;
    bytes[at + 6] = height & 0xFF;
    bytes[at + 7] = width >> 8;
    bytes[at + 8] = width & 0xFF;
    return bytes;
  }

  // Cases that share a file name overwrite each other's file, which is fine because each is run
  // before the next is written.
  std::filesystem::path write(const std::string& name, const Bytes& bytes) {
    const auto path = dir_ / name;
    test::write_file(path, bytes);
    return path;
  }

  test::TempDir dir_;
  Bytes png_;
  Bytes jpeg_;
  Bytes progressive_jpeg_;
};

// contents is a function, so each file is built only when its case runs. message_prefix only has
// to begin standard error, not match all of it.
struct Failure {
  std::string name;
  std::string file_name;
  std::function<Bytes()> contents;
  std::string message_prefix;
};

const std::string kPngInfo = "Failed to read PNG info: ";
const std::string kPngFrame = "Failed to decode PNG frame: ";
const std::string kJpeg = "Failed to decode JPEG: ";
const std::string kGeneral = "Failed to open image file: ";

// The decoder is picked by file extension. So an empty file shows which reader each extension
// reaches, including the upper-case .PNG, which reaches the PNG reader, and a name with no
// extension.
TEST_F(BrokenInputTest, EmptyFileOfEveryExtension) {
  const std::pair<const char*, std::string> cases[] = {
      {"e.png", kPngInfo + "unexpected end of file"},
      {"e.PNG", kPngInfo + "unexpected end of file"},
      {"e.jpg", kJpeg},
      {"e.jpeg", kJpeg},
      {"e.apng", kGeneral},
      {"e.jfif", kGeneral},
      {"e.webp", kGeneral + "WebP decoding failed: unexpected end of file"},
      {"e.exr", kGeneral + "OpenEXR decoding failed: "},
      {"e.hdr", kGeneral + "Radiance HDR decoding failed: "},
      {"e.tif", kGeneral + "unsupported image format \"tif\""},
      {"e", kGeneral + "unsupported image format (the file name has no extension)"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    expect_refused(write(name, {}).string(), message);
  }
}

TEST_F(BrokenInputTest, BrokenFilesEndWithTheirMessage) {
  // Offsets of the first IDAT chunk name and the first JPEG scan marker. The cuts below are
  // measured from these so they fall inside those sections.
  const std::size_t png_idat = find(png_, "IDAT");
  const std::size_t jpeg_scan = find(jpeg_, "\xFF\xDA");
  // A zlib stream of a single row, far too little for the rows the header announces.
  const Bytes one_row(1 + 4 * 16, 0);
  // A small valid 4 x 4 float RGB OpenEXR file. Its header is edited in place by exr_window.
  Bytes exr;
  {
    test::write_exr(dir_ / "x.exr", {.width = 4,
                                     .height = 4,
                                     .channels = {"R", "G", "B"},
                                     .samples = std::vector<float>(48, 0.5f)});
    exr = test::read_file(dir_ / "x.exr");
  }
  // The data window: "dataWindow", NUL, "box2i", NUL, size, then x min, y min, x max, y max.
  auto exr_window = [exr](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    Bytes b = exr;
    // Adds 11 for "dataWindow" and its NUL, 6 for "box2i" and its NUL, and 4 for the size field,
    // to reach x min.
    std::size_t at = find(b, "dataWindow") + 11 + 6 + 4;
    for (std::int32_t v : {x0, y0, x1, y1}) {
      std::memcpy(&b[at], &v, 4);  // little-endian on every supported machine
      at += 4;
    }
    return b;
  };
  Bytes hdr_rle;
  {
    // Two rows of 16 pixels written with run-length encoding. This gives the run header that the
    // corrupt case below searches for.
    std::vector<std::array<std::uint8_t, 4>> rgbe(16 * 2, {128, 64, 32, 129});
    test::write_hdr(dir_ / "x.hdr", {16, 2, rgbe, true, ""});
    hdr_rle = test::read_file(dir_ / "x.hdr");
  }
  Bytes webp;
  {
    // An 8 x 8 WebP whose RIFF header and first chunk tag are patched by the cases below.
    test::write_webp(dir_ / "x.webp", 8, 8, 3, test::gradient_rgb8(8, 8, 3, 3));
    webp = test::read_file(dir_ / "x.webp");
  }

  const Failure cases[] = {
      {"PNG cut inside the signature", "a.png", [&] { return prefix(png_, 5); },
       kPngInfo + "unexpected end of file"},
      {"PNG cut inside the header", "a.png", [&] { return prefix(png_, 8 + 12); },
       kPngInfo + "unexpected end of file"},
      {"PNG cut inside a chunk", "a.png", [&] { return prefix(png_, png_idat + 2); },
       kPngInfo + "unexpected end of file"},
      {"PNG cut inside the image data", "a.png", [&] { return prefix(png_, png_idat + 40); },
       kPngFrame},
      {"PNG header CRC wrong", "a.png", [&] { return png_with_bad_crc("IHDR"); },
       kPngInfo + "IHDR: CRC error"},
      {"PNG image data CRC wrong", "a.png", [&] { return png_with_bad_crc("IDAT"); }, kPngFrame},
      {"PNG announcing 65535 x 65535", "a.png", [&] { return raw_png(65535, 65535, 6, one_row); },
       kPngFrame},
      {"PNG announcing 1000000 x 1", "a.png", [&] { return raw_png(1000000, 1, 6, one_row); },
       kPngFrame},
      {"PNG whose profile inflates past 64 MiB", "a.png",
       [&] {
         // The iCCP payload is a one-letter name, its NUL terminator and compression method 0,
         // followed by the zlib stream.
         Bytes iccp = {'p', 0, 0};
         // 0x4000000 is 67108864 bytes, the limit in the expected message. The extra 4096 zero
         // bytes put the inflated size just past it, while the deflated stream stays small.
         const Bytes packed = deflate(Bytes(0x4000000 + 4096, 0));
         iccp.insert(iccp.end(), packed.begin(), packed.end());
         // A 1 x 1 RGB image whose raw data is one filter byte and one three-byte pixel. The only
         // fault is the profile chunk.
         return raw_png(1, 1, 2, {0, 1, 2, 3}, {png_chunk("iCCP", iccp)});
       },
       kPngInfo + "iCCP: profile exceeds the limit of 67108864 bytes"},
      {"JPEG cut inside the header", "a.jpg", [&] { return prefix(jpeg_, 30); }, kJpeg},
      {"JPEG cut inside the scan", "a.jpg", [&] { return prefix(jpeg_, jpeg_scan + 200); }, kJpeg},
      {"progressive JPEG cut inside a scan", "a.jpg",
       [&] { return prefix(progressive_jpeg_, progressive_jpeg_.size() - 100); }, kJpeg},
      {"JPEG announcing 65500 x 65500", "a.jpg",
       [&] { return jpeg_sized(jpeg_, 0xC0, 65500, 65500); }, kJpeg},
      {"progressive JPEG announcing 65500 x 65500", "a.jpg",
       [&] { return jpeg_sized(progressive_jpeg_, 0xC2, 65500, 65500); },
       kJpeg + "Backing store not supported"},
      {"JPEG announcing 65535 x 65535", "a.jpg",
       [&] { return jpeg_sized(jpeg_, 0xC0, 65535, 65535); }, kJpeg},
      {"WebP with a broken header", "a.webp",
       [&] {
         Bytes b = webp;
         // Bytes 12 to 15 follow "RIFF", the size and "WEBP", and hold the first chunk's tag.
         // Replacing the tag leaves the decoder no known chunk type.
         std::memcpy(&b[12], "VP8?", 4);
         return b;
       },
       kGeneral + "WebP decoding failed: "},
      {"WebP whose RIFF size is 4 GiB", "a.webp",
       [&] {
         Bytes b = webp;
         // Bytes 4 to 7 are the little-endian RIFF size. All 0xFF claims just under 4 GiB for a
         // file of a few hundred bytes.
         b[4] = b[5] = b[6] = b[7] = 0xFF;
         return b;
       },
       kGeneral + "WebP decoding failed: unexpected end of file"},
      {"OpenEXR with an enormous data window", "a.exr",
       [&] { return exr_window(0, 0, 0x3FFFFFFE, 0x3FFFFFFE); }, kGeneral},
      {"OpenEXR with a tall data window", "a.exr", [&] { return exr_window(0, 0, 0, 0x3FFFFFFE); },
       kGeneral},
      {"OpenEXR with a negative data window", "a.exr", [&] { return exr_window(0, 0, -5, -5); },
       kGeneral + "OpenEXR decoding failed: "},
      {"OpenEXR with a window at the integer limits", "a.exr",
       [&] { return exr_window(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); }, kGeneral},
      {"Radiance HDR with a corrupt run length", "a.hdr",
       [&] {
         // Each run-length row starts with 02 02 and the row width, here 16. The byte after it is
         // the first count of the row.
         Bytes b = hdr_rle;
         b[find(b, std::string("\x02\x02\x00\x10", 4)) + 4] = 0xFF;  // a run of 127 in a row of 16
         return b;
       },
       kGeneral + "Radiance HDR decoding failed: "},
  };
  // Every case runs through expect_refused, so each must end with status 101, empty output and one
  // error line within the limits.
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(write(c.file_name, c.contents()).string(), c.message_prefix);
  }
}

// What is wrong here is not fatal: a warning, or a file read in a way the format allows.
TEST_F(BrokenInputTest, DamagedButUsableFilesScore) {
  // Builds an 8 x 8 RGB PNG carrying the given profile. Each row is filter byte 0 and 24 samples
  // (8 pixels of 3), and every sample is distinct enough to make a gradient.
  auto tagged_png = [&](const Bytes& profile) {
    Bytes iccp = {'p', 0, 0};
    const Bytes packed = deflate(profile);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    Bytes raw;
    for (int y = 0; y < 8; ++y) {
      raw.push_back(0);
      for (int x = 0; x < 24; ++x) raw.push_back(static_cast<std::uint8_t>(x * 10 + y));
    }
    return raw_png(8, 8, 2, raw, {png_chunk("iCCP", iccp)});
  };
  // A real profile from the system, used as the base of every edit below.
  const Bytes srgb = test::system_profile("AdobeRGB1998.icc");
  Bytes huge = srgb;
  // The first four bytes of an ICC header hold the profile size, big-endian.
  put_be32(huge, 0, 0xFFFFFFF0);  // the header claims 4 GiB
  Bytes big_padded = srgb;
  // 48 << 20 is 50331648 bytes, below the 64 MiB profile limit that refuses the PNG above. The
  // size field is then set to match.
  big_padded.resize(48 << 20, 0);  // a real profile behind 48 MiB of padding
  put_be32(big_padded, 0, static_cast<std::uint32_t>(big_padded.size()));
  Bytes wrong_space = srgb;
  // Offset 16 of the ICC header is the data colour space. A CMYK profile on an RGB image has to be
  // given up with a warning.
  std::memcpy(&wrong_space[16], "CMYK", 4);
  const std::string parse_warning = "Warning: failed to parse ICC profile (";

  // An empty expected prefix accepts any standard error, because every string starts with it.
  // Those cases only require a perfect score and status 0.
  const Failure cases[] = {
      // Little CMS reads a profile whose header claims more than it holds as far as it goes.
      {"profile claiming 4 GiB", "a.png", [&] { return tagged_png(huge); }, ""},
      {"profile of 48 MiB", "a.png", [&] { return tagged_png(big_padded); }, ""},
      {"profile cut short", "a.png", [&] { return tagged_png(prefix(srgb, 100)); }, parse_warning},
      {"profile with a wrong colour space", "a.png", [&] { return tagged_png(wrong_space); },
       "Warning: "},
      {"CMYK JPEG without the Adobe marker", "a.jpg",
       [&] {
         test::JpegSpec cmyk;
         cmyk.width = 16;
         cmyk.height = 16;
         cmyk.components = 4;
         cmyk.adobe_marker = false;
         cmyk.samples = test::gradient_rgb8(16, 16, 4, 5);
         test::write_jpeg(dir_ / "cmyk.jpg", cmyk);
         return test::read_file(dir_ / "cmyk.jpg");
       },
       ""},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.file_name, c.contents()).string();
    // The same file is given as both images, so any decode that succeeds must score exactly 100.
    const auto result = test::run_velquon({"image", path, path}, limited());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Score: 100.00000000\n");
    EXPECT_TRUE(result.err.starts_with(c.message_prefix)) << result.err;
  }
}

// Values far outside 0..1 go through every curve and conversion without undefined behaviour
// (the sanitizer build proves it) and still give a score.
TEST_F(BrokenInputTest, ExtremeFloatSamplesScore) {
  std::vector<float> ordinary(16 * 16 * 3);
  std::vector<float> extreme(16 * 16 * 3);
  for (std::size_t i = 0; i < ordinary.size(); ++i) {
    // The ordinary image cycles through seven steps between 0 and 6/7.
    ordinary[i] = static_cast<float>(i % 7) / 7.0f;
    // 0x59BEFA09 is the largest value the metric can take; negative ones clamp to 0.
    const float values[] = {1e15f,    -1e30f, std::bit_cast<float>(0x59BEFA09u),
                            -3.4e38f, 1e-40f, 0.5f};
    // Six extreme kinds repeat across the samples, among them a subnormal (1e-40) and a float near
    // the lowest finite value, so every kind lands in every channel position.
    extreme[i] = values[i % 6];
  }
  const auto source = dir_ / "ordinary.exr";
  const auto distorted = dir_ / "extreme.exr";
  test::write_exr(source,
                  {.width = 16, .height = 16, .channels = {"R", "G", "B"}, .samples = ordinary});
  test::write_exr(distorted,
                  {.width = 16, .height = 16, .channels = {"R", "G", "B"}, .samples = extreme});
  // Each image is scored both as source and as distorted, and the extreme image against itself,
  // because the two roles go through different code.
  for (const auto& [a, b] : {std::pair{source, distorted}, std::pair{distorted, source},
                             std::pair{distorted, distorted}}) {
    const auto result = test::run_velquon({"image", a.string(), b.string()}, limited());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("Score: ")) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(BrokenInputTest, PathsThatAreNotImageFiles) {
  // Directories with image extensions reach the matching decoder, which then fails when it reads.
  // They are not refused by name.
  std::filesystem::create_directory(dir_ / "dir.png");
  std::filesystem::create_directory(dir_ / "dir.jpg");
  std::filesystem::create_directory(dir_ / "dir.webp");
  const auto missing = (dir_ / "missing").string();
  // Expected texts carry the system error number in the form the executable prints.
  const std::string no_entry = "No such file or directory (os error 2)";
  const std::string is_dir = "Is a directory (os error 21)";
  const std::pair<std::string, std::string> cases[] = {
      {(dir_ / "dir.png").string(), kPngInfo + is_dir},
      {(dir_ / "dir.jpg").string(), kJpeg + is_dir},
      {(dir_ / "dir.webp").string(), kGeneral + "WebP decoding failed: read error: " + is_dir},
      {"/dev/null", kGeneral + "unsupported image format (the file name has no extension)"},
      {missing + ".png", "Failed to open PNG file: " + no_entry},
      {missing + ".jpeg", "Failed to open JPEG file: " + no_entry},
      {missing + ".exr", kGeneral + no_entry},
      {(dir_ / "\xff\xfe.png").string(), "Failed to open PNG file: " + no_entry},
      {(dir_ / "\xc3\x28.hdr").string(), kGeneral + no_entry},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    expect_refused(path, message);
  }
}

TEST_F(BrokenInputTest, UnreadableFile) {
  const auto path = write("locked.png", png_);
  // Mode 0 removes every permission, so opening the file must fail with a permission error.
  chmod(path.c_str(), 0);
  // A process with root rights can still read the file, so the check would prove nothing and the
  // test is skipped.
  if (access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running as root: the file stays readable";
  expect_refused(path.string(), "Failed to open PNG file: Permission denied (os error 13)");
}

}  // namespace
}  // namespace velquon
