// Radiance HDR reading: the old run-length form, what a broken header or scanline is reported
// as, the size limit, files read from a FIFO, and bit-exact agreement with a reference decoder
// on every file that holds neither run pixels nor a damaged marker.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_HDR
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "colour/pixel_buffer.h"
#include "decode_test_util.h"
#include "fixtures.h"
#include "fixtures_general.h"
#include "icc/decode_image.h"
#include "icc/general_formats.h"
#include "subprocess.h"

namespace velquon {
namespace {

using test::Bytes;
using test::TempDir;
using Rgbe = std::array<std::uint8_t, 4>;

const std::string kFailed = "Failed to open image file: Radiance HDR decoding failed: ";

using test::bytes_of;
using test::operator+;

Bytes header(std::uint32_t width, std::uint32_t height) {
  return bytes_of("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                  std::to_string(width) + "\n");
}

std::vector<std::uint32_t> bits(const colour::PixelBuffer& data) {
  return test::bits_of(colour::flat(data));
}

// Rows of a few colours in long stretches, so that runs of every length turn up.
std::vector<Rgbe> stretches(std::uint32_t width, std::uint32_t height,
                            const std::vector<std::uint32_t>& lengths) {
  const Rgbe colours[] = {{200, 100, 50, 128}, {130, 255, 7, 140}, {0, 0, 0, 0}, {9, 1, 1, 3}};
  std::vector<Rgbe> out;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::size_t stretch = y;
    std::uint32_t left = lengths[stretch % lengths.size()];
    for (std::uint32_t x = 0; x < width; ++x, --left) {
      if (left == 0) left = lengths[++stretch % lengths.size()];
      out.push_back(colours[stretch % std::size(colours)]);
    }
  }
  return out;
}

// Each old-form file decodes exactly as the same pixels written plainly, whatever the width:
// below, inside and above the widths of the run-length form, with counts of one, two and three
// run pixels.
TEST(DecodeHdrTest, OldRunLengthFormDecodesAsThePixelsItRepeats) {
  struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint32_t> lengths;
  };
  const Case cases[] = {
      {"narrow rows", 7, 9, {1, 3, 2}},
      {"a width of the run-length form, counts past 255", 300, 8, {1, 290, 2, 3}},
      {"wide rows", 40000, 2, {39990, 5, 1}},
      {"a count of three run pixels", 70000, 1, {69990, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::vector<Rgbe> pixels = stretches(c.width, c.height, c.lengths);
    test::write_hdr(dir / "plain.hdr", {c.width, c.height, pixels, false, ""});
    test::HdrSpec old{c.width, c.height, pixels, false, ""};
    old.old_runs = true;
    test::write_hdr(dir / "old.hdr", old);
    ASSERT_LT(std::filesystem::file_size(dir / "old.hdr"),
              std::filesystem::file_size(dir / "plain.hdr"));

    Decoded<DecodedImage> plain = decode_general(dir / "plain.hdr");
    Decoded<DecodedImage> runs = decode_general(dir / "old.hdr");
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    ASSERT_TRUE(runs.has_value()) << runs.error().message;
    EXPECT_EQ(runs->width, c.width);
    EXPECT_EQ(runs->height, c.height);
    EXPECT_EQ(bits(runs->data), bits(plain->data));
    const auto& last = pixels.back();
    EXPECT_EQ(runs->data.span().back()[1], test::rgbe_value(last[1], last[3]));
  }
}

TEST(DecodeHdrTest, BrokenFilesNameWhatIsWrong) {
  const Bytes pixel = {200, 100, 50, 128};
  const Bytes run = {1, 1, 1, 3};
  const Bytes plain_row = pixel + pixel + pixel + pixel;
  const Bytes head = bytes_of("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n");
  Bytes zero_runs;
  for (int i = 0; i < 9; ++i) zero_runs = zero_runs + Bytes{1, 1, 1, 0};
  // Two run-length scanlines of 8 pixels: marker, then four channels of one run each.
  const Bytes rle_row = {2, 2, 0, 8, 136, 200, 136, 100, 136, 50, 136, 128};
  struct Case {
    const char* name;
    Bytes contents;
    std::string message;
  };
  const Case cases[] = {
      {"old form, a run before any pixel", header(4, 1) + run + pixel,
       kFailed + "old run-length form: a run at the start of a scanline"},
      {"old form, a run past the end of its scanline", header(4, 1) + pixel + Bytes{1, 1, 1, 4},
       kFailed + "old run-length form: a run past the end of a scanline"},
      {"old form, a run that does not carry into the next scanline",
       header(4, 2) + pixel + pixel + pixel + Bytes{1, 1, 1, 2} + plain_row,
       kFailed + "old run-length form: a run past the end of a scanline"},
      {"old form, a shifted count past the end",
       header(4, 1) + pixel + Bytes{1, 1, 1, 1, 1, 1, 1, 1},
       kFailed + "old run-length form: a run past the end of a scanline"},
      {"old form, a count shifted by 64 bits and more",
       header(4, 1) + pixel + zero_runs + Bytes{1, 1, 1, 1},
       kFailed + "old run-length form: a run past the end of a scanline"},
      {"no blank line, the pixels run to the end of the file",
       head + bytes_of("-Y 1 +X 4\n") + plain_row,
       kFailed + "the blank line between the header and the size line is missing"},
      {"no blank line, a line feed pair among the pixels",
       head + bytes_of("-Y 2 +X 4\n") + plain_row + Bytes{10, 10, 128, 10} + plain_row,
       kFailed + "the blank line between the header and the size line is missing"},
      {"no blank line before another orientation", head + bytes_of("+Y 1 -X 4\n") + plain_row,
       kFailed + "the blank line between the header and the size line is missing"},
      {"a cut file with its blank line", header(4, 1) + pixel, kFailed + "unexpected end of file"},
      {"a size line in the header, then a cut file",
       head + bytes_of("-Y 1 +X 4\n\n-Y 1 +X 4\n") + pixel, kFailed + "unexpected end of file"},
      {"run-length marker lost on a later scanline",
       header(8, 3) + rle_row + Bytes{2, 3, 0, 8} + Bytes(28, 7) + rle_row,
       kFailed + "a scanline lacks the run-length marker of the first one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::write_file(dir / "a.hdr", c.contents);
    Decoded<DecodedImage> image = decode_general(dir / "a.hdr");
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message, c.message);
  }
}

// The limit counts the image as the path hands it on, 12 bytes per pixel, not as the 4 bytes
// of the file's pixels.
TEST(DecodeHdrTest, SizeLimitCountsFloatRgb) {
  const std::string over =
      "Failed to open image file: image of 44739243 x 1 pixels is larger than the decoding limit "
      "of 536870912 bytes";
  struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::string message;
  };
  const Case cases[] = {
      {"the largest image within the limit", 44739242, 1, kFailed + "unexpected end of file"},
      {"one pixel more", 44739243, 1, over},
      {"6000 x 8000", 6000, 8000,
       "Failed to open image file: image of 6000 x 8000 pixels is larger than the decoding "
       "limit of 536870912 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::write_file(dir / "a.hdr", header(c.width, c.height));
    Decoded<DecodedImage> image = decode_general(dir / "a.hdr");
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message, c.message);
  }
}

// Writes `bytes` into the FIFO once a reader has opened it; gives up if none comes within ten
// seconds, so a run that never opens it fails the test instead of hanging it.
std::thread feed_fifo(const std::filesystem::path& fifo, Bytes bytes) {
  return std::thread([fifo, bytes = std::move(bytes)] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int fd = -1;
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
}

// A FIFO reads as the file it carries: the same score line, or the same failure.
TEST(DecodeHdrTest, ReadsFromAFifo) {
  TempDir dir;
  const std::uint32_t w = 40;
  const std::uint32_t h = 24;
  std::vector<Rgbe> source = stretches(w, h, {5, 1, 9, 2});
  std::vector<Rgbe> distorted = source;
  for (std::size_t i = 0; i < distorted.size(); i += 7) distorted[i][1] ^= 0x20;
  test::write_hdr(dir / "source.hdr", {w, h, source, true, ""});
  test::HdrSpec old{w, h, distorted, false, ""};
  old.old_runs = true;
  test::write_hdr(dir / "distorted.hdr", old);
  const Bytes cut = test::read_file(dir / "source.hdr");
  test::write_file(dir / "cut.hdr", Bytes(cut.begin(), cut.end() - 9));

  struct Case {
    const char* name;
    std::string out_prefix;
    std::string err;
  };
  const Case cases[] = {
      {"source.hdr", "Score: ", ""},
      {"cut.hdr", "", kFailed + "unexpected end of file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fifo = dir / (std::string("fifo_") + c.name);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const test::RunResult from_file =
        test::run_velquon({"image", (dir / c.name).string(), (dir / "distorted.hdr").string()});
    EXPECT_TRUE(from_file.out.starts_with(c.out_prefix)) << from_file.out;
    EXPECT_EQ(from_file.err, c.err);
    std::thread writer = feed_fifo(fifo, test::read_file(dir / c.name));
    const test::RunResult from_fifo =
        test::run_velquon({"image", fifo.string(), (dir / "distorted.hdr").string()});
    writer.join();
    EXPECT_EQ(from_fifo.status, from_file.status);
    EXPECT_EQ(from_fifo.out, from_file.out);
    EXPECT_EQ(from_fifo.err, from_file.err);
  }
}

// The reference decoder's floats for a whole file in memory, or nothing where it fails.
std::optional<std::vector<std::uint32_t>> reference_decode(const Bytes& file, int& width,
                                                           int& height) {
  int channels = 0;
  float* samples = stbi_loadf_from_memory(file.data(), static_cast<int>(file.size()), &width,
                                          &height, &channels, 3);
  if (samples == nullptr) return std::nullopt;
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < std::size_t{3} * width * height; ++i) {
    out.push_back(std::bit_cast<std::uint32_t>(samples[i]));
  }
  stbi_image_free(samples);
  return out;
}

// Random files of every plain and run-length layout under the header forms seen in the wild
// and some odd ones, with no run pixel 1, 1, 1, n in them: decoded bit for bit as the
// reference decoder does.
TEST(DecodeHdrTest, AgreesWithAReferenceDecoder) {
  const std::string format = "FORMAT=32-bit_rle_rgbe\n";
  const std::string heads[] = {
      "#?RADIANCE\n" + format + "\n",
      "#?RGBE\nEXPOSURE=1.5\n" + format + "GAMMA=1\n\n",
      "#?RADIANCE\n# made by hand\n" + format.substr(0, 22) + std::string(1, '\0') + "tail\n\n",
      "#?RADIANCE\n" + std::string(3000, 'x') + "\n" + format + "-Y 5 +X 5\n\n",
      "#?RADIANCE\n" + format + std::string(1, '\0') + "ends the header too\n",
  };
  const std::uint32_t sizes[][2] = {{5, 9}, {8, 8}, {31, 4}, {300, 3}, {32767, 1}, {32768, 2}};
  std::mt19937 rng(20240601);
  TempDir dir;
  int files = 0;
  for (const auto& [w, h] : sizes) {
    for (const std::string& head : heads) {
      for (bool run_length : {false, true}) {
        if (run_length && (w < 8 || w > 32767)) continue;
        std::vector<Rgbe> pixels;
        for (std::uint32_t i = 0; i < w * h; ++i) {
          const std::uint32_t r = rng();
          Rgbe p = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
                    static_cast<std::uint8_t>(r >> 16), static_cast<std::uint8_t>(r >> 24)};
          if (r % 5 == 0 && i > 0) p = pixels.back();
          if (p[0] <= 2 && p[1] <= 2) p[0] = 3;  // neither a run pixel nor a marker
          pixels.push_back(p);
        }
        const std::string size_lines[] = {
            "-Y " + std::to_string(h) + " +X " + std::to_string(w),
            "-Y  +" + std::to_string(h) + "   +X 0" + std::to_string(w) + " trailing words",
            "-Y " + std::to_string(h + 4294967296ull) + " +X " + std::to_string(w),
        };
        test::write_hdr(dir / "a.hdr", {w, h, pixels, run_length, size_lines[files % 3]});
        // The fixture's own header, "#?RADIANCE", the format line and the blank line, replaced.
        Bytes file = test::read_file(dir / "a.hdr");
        file.erase(file.begin(), file.begin() + 35);
        file.insert(file.begin(), head.begin(), head.end());
        if (files % 4 == 1) file.insert(file.end(), {9, 9, 9});  // bytes after the image
        test::write_file(dir / "a.hdr", file);
        ++files;

        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (run_length ? " rle " : " ") +
                     head.substr(0, 12));
        int ref_w = 0;
        int ref_h = 0;
        auto reference = reference_decode(file, ref_w, ref_h);
        ASSERT_TRUE(reference.has_value()) << stbi_failure_reason();
        // The reader itself: random exponents reach samples the general path then refuses.
        const File in = test::open_image(dir / "a.hdr");
        GeneralResult image = read_general_hdr(in.get());
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(image->width, static_cast<std::uint64_t>(ref_w));
        EXPECT_EQ(image->height, static_cast<std::uint64_t>(ref_h));
        EXPECT_EQ(bits(image->data), *reference);
      }
    }
  }
}

}  // namespace
}  // namespace velquon
