// Hostile PNG files through the executable under the broken-input limits: headers that announce
// more than their data backs, ancillary chunks that claim or inflate to gigabytes, a damaged
// profile chunk.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "broken_files.h"
#include "fixtures.h"
#include "subprocess.h"

namespace velquon {
namespace {

using test::Bytes;
using test::deflate;
using test::png_chunk;
using test::prefix;
using test::put_be32;

const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour_type,
           bool interlaced) {
  Bytes payload(13, 0);
  put_be32(payload, 0, width);
  put_be32(payload, 4, height);
  payload[8] = depth;
  payload[9] = colour_type;
  payload[12] = interlaced ? 1 : 0;
  return png_chunk("IHDR", payload);
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A 65535 x 65535 header (17 GB of 8-bit RGBA, twice that at 16 bits) with `idat` as its image
// data and no end.
Bytes huge_header(std::uint8_t depth, bool interlaced, const Bytes& idat) {
  return concat({kSignature, ihdr(65535, 65535, depth, 6, interlaced), png_chunk("IDAT", idat)});
}

// Rows of zeros, each with its filter byte, for the 65535-pixel-wide RGBA image above.
Bytes zero_rows(std::size_t rows) { return deflate(Bytes(rows * (1 + 65535 * 4), 0)); }

// A valid 16 x 16 image with `extra` chunks before its image data.
Bytes small_png(const std::vector<Bytes>& extra) {
  Bytes raw;
  for (int y = 0; y < 16; ++y) {
    raw.push_back(0);
    for (int x = 0; x < 48; ++x) raw.push_back(static_cast<std::uint8_t>(x * 5 + y * 3));
  }
  return test::raw_png(16, 16, 2, raw, extra);
}

class BrokenPngTest : public testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& bytes) {
    test::write_file(dir_ / name, bytes);
    return (dir_ / name).string();
  }

  // The executable reads `file` through a pipe as its source image: the shell feeds the file to
  // standard input, which a link named like a PNG file leads to.
  test::RunResult run_through_pipe(const std::string& file, const std::string& distorted) {
    const auto link = dir_ / "piped.png";
    if (!std::filesystem::is_symlink(link)) std::filesystem::create_symlink("/dev/stdin", link);
    return test::run_process("/bin/sh",
                             {"-c", "cat \"$1\" | exec \"$0\" image \"$2\" \"$3\"", VELQUON_EXE,
                              file, link.string(), distorted},
                             test::limited());
  }

  test::TempDir dir_;
};

const std::string kPngInfo = "Failed to read PNG info: ";
const std::string kPngFrame = "Failed to decode PNG frame: ";

void expect_one_line_failure(const test::RunResult& run, const std::string& message_prefix) {
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 101) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with(message_prefix)) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// Neither a pipe nor a sparse or padded file bounds what a header announces: the image data
// runs out (or proves broken) long before the announced size would have to exist.
TEST_F(BrokenPngTest, HeadersWhoseDataDoesNotFollow) {
  const Bytes stream_start = prefix(deflate(Bytes(64, 0)), 2);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case piped[] = {
      {"header alone", huge_header(8, false, stream_start)},
      {"interlaced 16-bit header alone", huge_header(16, true, stream_start)},
      {"300 rows, then the data ends", huge_header(8, false, zero_rows(300))},
      {"interlaced, the first passes' rows, then the data ends",
       huge_header(8, true, deflate(Bytes(64 << 20, 0)))},
  };
  for (const Case& c : piped) {
    SCOPED_TRACE(c.name);
    const std::string file = write("piped_data", c.bytes);
    expect_one_line_failure(run_through_pipe(file, file), kPngFrame);
  }

  // An image data chunk claiming 2 GiB over a hole of 64 MiB: enough bytes, were they deflated,
  // for the 17 GB announced.
  Bytes sparse = concat({kSignature, ihdr(65535, 65535, 8, 6, false), Bytes(8, 0)});
  put_be32(sparse, sparse.size() - 8, 0x7FFFFFF0);
  std::copy_n("IDAT", 4, sparse.end() - 4);
  const std::string path = write("sparse.png", sparse);
  std::filesystem::resize_file(path, 64 << 20);
  test::expect_refused(path, kPngFrame);

  // A regular file of 20 MiB whose data is noise after a valid stream header.
  Bytes noise = test::random_bytes(20 << 20, 7);
  noise[0] = 0x78;
  noise[1] = 0x01;
  test::expect_refused(write("noise.png", huge_header(8, false, noise)), kPngFrame);
}

// A good image arrives through a pipe as it does from a file.
TEST_F(BrokenPngTest, PipedImageScores) {
  const std::string file = write("good.png", small_png({}));
  const auto run = run_through_pipe(file, file);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Score: 100.00000000\n");
  EXPECT_EQ(run.err, "");
}

// Ancillary chunks the tool never uses are skipped without being buffered or inflated: one that
// claims 2 GiB ends at the end of its short file, and hundreds of compressed text chunks, each
// inflating to 64 MiB, change nothing.
TEST_F(BrokenPngTest, UnusedChunksCostNothing) {
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "prVt"}) {
    SCOPED_TRACE(type);
    Bytes claim(8, 0);
    put_be32(claim, 0, 0x7FFFFFFF);
    std::copy_n(type, 4, claim.begin() + 4);
    Bytes payload = test::random_bytes(1200, 3);
    payload[0] = 'k';
    payload[1] = 0;
    const Bytes png = concat({kSignature, ihdr(16, 16, 8, 2, false), claim, payload});
    test::expect_refused(write("claim.png", png), kPngInfo + "unexpected end of file\n");
  }

  Bytes bomb = {'k', 0, 0};
  const Bytes packed = deflate(Bytes(64 << 20, 0));
  bomb.insert(bomb.end(), packed.begin(), packed.end());
  const std::vector<Bytes> bombs(400, png_chunk("zTXt", bomb));
  const std::string plain = write("plain.png", small_png({}));
  const std::string bombed = write("bombed.png", small_png(bombs));
  const auto run = test::run_velquon({"image", plain, bombed}, test::limited());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Score: 100.00000000\n");
  EXPECT_EQ(run.err, "");
}

// A profile whose chunk fails its CRC is damaged data, not a profile to apply.
TEST_F(BrokenPngTest, ProfileChunkWithWrongCrc) {
  Bytes iccp = {'p', 0, 0};
  const Bytes packed = deflate(test::system_profile("AdobeRGB1998.icc"));
  iccp.insert(iccp.end(), packed.begin(), packed.end());
  Bytes chunk = png_chunk("iCCP", iccp);
  chunk.back() ^= 0x40;
  const std::string path = write("damaged.png", small_png({chunk}));
  test::expect_refused(path, kPngInfo + "iCCP: CRC error\n");

  const auto run = test::run_velquon({"image", "--no-icc", path, path}, test::limited());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Score: 100.00000000\n");
}

}  // namespace
}  // namespace velquon
