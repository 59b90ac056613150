/*
 * Helpers for tests that feed malformed files to the program. limited caps the child's CPU time
 * and, in unsanitized builds, its memory. png_chunk and raw_png build minimal PNGs byte by byte,
 * so single fields can be made invalid. expect_refused runs the image command on one path and
 * checks for a one-line refusal with no output.
 */
#include "broken_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

namespace velquon::test {

RunOptions limited() {
  RunOptions options;
  options.cpu_limit_seconds = 10;
#ifndef VELQUON_SANITIZED
  // 2L << 30 is 2 GiB. The cap is not set when VELQUON_SANITIZED is defined.
  options.memory_limit_bytes = 2L << 30;
#endif
  return options;
}

Bytes png_chunk(const char* type, const Bytes& payload) {
  Bytes chunk(8);
  put_be32(chunk, 0, static_cast<std::uint32_t>(payload.size()));
  std::memcpy(chunk.data() + 4, type, 4);
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  chunk.resize(chunk.size() + 4);
  // The CRC covers the type and the payload (payload.size() + 4 bytes from offset 4), but not the
  // length field.
  put_be32(chunk, chunk.size() - 4,
           static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, payload.size() + 4)));
  return chunk;
}

Bytes raw_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
              const Bytes& idat_raw, const std::vector<Bytes>& extra) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr(13);
  put_be32(ihdr, 0, width);
  put_be32(ihdr, 4, height);
  // Bit depth is always 8. The compression, filter and interlace bytes stay zero from Bytes(13).
  ihdr[8] = 8;
  ihdr[9] = colour_type;
  for (const Bytes& part : {png_chunk("IHDR", ihdr)})
    png.insert(png.end(), part.begin(), part.end());
  // Extra chunks come after IHDR and before IDAT, which is compressed from idat_raw by deflate.
  for (const Bytes& part : extra) png.insert(png.end(), part.begin(), part.end());
  for (const Bytes& part : {png_chunk("IDAT", deflate(idat_raw)), png_chunk("IEND", {})}) {
    png.insert(png.end(), part.begin(), part.end());
  }
  return png;
}

void expect_refused(const std::string& path, const std::string& message_prefix) {
  // The same file is both SOURCE and DISTORTED.
  const auto result = run_velquon({"image", path, path}, limited());
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with(message_prefix)) << result.err;
  // Exactly one newline means the whole refusal is a single line.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

}  // namespace velquon::test
