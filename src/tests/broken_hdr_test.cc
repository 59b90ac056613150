// Hostile Radiance HDR files through the executable: small files that announce or describe
// huge images, and headers that never end, each refused at once within the broken-file limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "broken_files.h"
#include "fixtures.h"

namespace velquon {
namespace {

using test::Bytes;

const std::string kFailed = "Failed to open image file: Radiance HDR decoding failed: ";

using test::bytes_of;
using test::operator+;

TEST(BrokenHdrTest, HostileFilesEndAtOnce) {
  const Bytes head = bytes_of("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n");
  const Bytes pixel = {200, 100, 50, 128};
  // 6 999 999 repeats of the first pixel in three run pixels: one whole row of 7 million.
  const Bytes row_of_runs = pixel + Bytes{1, 1, 1, 0xBF, 1, 1, 1, 0xCF, 1, 1, 1, 0x6A};
  const Bytes long_pixels(std::size_t{8} << 20, 0x80);
  struct Case {
    const char* name;
    Bytes contents;
    std::string message;
  };
  const Case cases[] = {
      {"42 megapixels announced, two pixels there",
       head + bytes_of("-Y 6 +X 7000000\n") + pixel + pixel, kFailed + "unexpected end of file"},
      {"42 megapixels announced, the first row there in 16 bytes",
       head + bytes_of("-Y 6 +X 7000000\n") + row_of_runs, kFailed + "unexpected end of file"},
      {"8 MiB of pixels read as a header line for want of the blank line",
       bytes_of("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n-Y 2048 +X 1024\n") + long_pixels,
       kFailed + "the blank line between the header and the size line is missing"},
      {"a header line of 8 MiB without end", bytes_of("#?RADIANCE\n") + long_pixels,
       kFailed + "unexpected end of file"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "a.hdr";
    test::write_file(path, c.contents);
    test::expect_refused(path.string(), c.message);
  }
}

}  // namespace
}  // namespace velquon
