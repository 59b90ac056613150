// Hostile JPEG files through the executable: lossless and 12-bit files cut or announcing huge
// sizes, arithmetic coding, progressive files of absurdly many scans, and memory the platform
// refuses inside the library.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "broken_files.h"
#include "fixtures.h"
#include "subprocess.h"

namespace velquon {
namespace {

using test::Bytes;
using test::expect_refused;
using test::find;
using test::prefix;

const std::string kJpeg = "Failed to decode JPEG: ";

class BrokenJpegTest : public testing::Test {
 protected:
  Bytes written(const test::JpegSpec& spec) {
    test::write_jpeg(dir_ / "w.jpg", spec);
    return test::read_file(dir_ / "w.jpg");
  }

  Bytes written(const test::IjgJpegSpec& spec) {
    test::write_ijg_jpeg(dir_ / "w.jpg", spec);
    return test::read_file(dir_ / "w.jpg");
  }

  std::string write(const Bytes& bytes, const std::string& name = "hostile.jpg") {
    const auto path = dir_ / name;
    test::write_file(path, bytes);
    return path.string();
  }

  test::TempDir dir_;
};

test::JpegSpec grey(std::uint32_t w, std::uint32_t h) {
  test::JpegSpec s;
  s.width = w;
  s.height = h;
  s.components = 1;
  s.samples = test::gradient_rgb8(w, h, 1, 4);
  return s;
}

test::IjgJpegSpec ijg_grey(int bits, bool lossless, std::uint32_t w, std::uint32_t h) {
  test::IjgJpegSpec s;
  s.width = w;
  s.height = h;
  s.bits = bits;
  s.lossless = lossless;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    s.samples.push_back(static_cast<std::uint16_t>((i * 2654435761u) >> (32 - bits)));
  }
  return s;
}

// The frame header (the first `sof` marker) announcing another size.
Bytes sized(Bytes bytes, std::uint8_t sof, std::uint16_t width, std::uint16_t height) {
  const std::size_t at = find(bytes, std::string{'\xFF', static_cast<char>(sof)});
  bytes[at + 5] = static_cast<std::uint8_t>(height >> 8);
  bytes[at + 6] = static_cast<std::uint8_t>(height);
  bytes[at + 7] = static_cast<std::uint8_t>(width >> 8);
  bytes[at + 8] = static_cast<std::uint8_t>(width);
  return bytes;
}

// The file up to the end of its first scan header, then `tail`.
Bytes scan_header_then(const Bytes& bytes, const Bytes& tail) {
  const std::size_t sos = find(bytes, "\xFF\xDA");
  Bytes out = prefix(bytes, sos + 2 + (std::size_t{bytes[sos + 2]} << 8) + bytes[sos + 3]);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

const Bytes kEoi = {0xFF, 0xD9};

struct Hostile {
  std::string name;
  std::function<Bytes()> contents;
  std::string message;
};

TEST_F(BrokenJpegTest, HostileFilesEndWithTheirMessage) {
  test::JpegSpec arithmetic = grey(64, 48);
  arithmetic.arithmetic = true;
  const Bytes arith = written(arithmetic);
  const std::size_t arith_data = scan_header_then(arith, {}).size();
  const Bytes lossless16 = written(ijg_grey(16, true, 64, 48));
  const Bytes lossless8_rgb = [&] {
    test::IjgJpegSpec rgb;
    rgb.width = 64;
    rgb.height = 48;
    rgb.components = 3;
    for (std::uint8_t v : test::gradient_rgb8(64, 48, 3, 5)) rgb.samples.push_back(v);
    return written(rgb);
  }();
  test::IjgJpegSpec progressive12 = ijg_grey(12, false, 64, 48);
  progressive12.progressive = true;
  const Bytes progressive12_bytes = written(progressive12);

  const Hostile cases[] = {
      // Lossless and 12-bit files.
      {"16-bit lossless cut inside the scan",
       [&] { return prefix(lossless16, lossless16.size() / 2); },
       kJpeg + "Premature end of JPEG file"},
      {"lossless RGB cut inside the scan",
       [&] { return prefix(lossless8_rgb, lossless8_rgb.size() / 2); },
       kJpeg + "Premature end of JPEG file"},
      {"lossless announcing 65535 x 65535 without data",
       [&] { return scan_header_then(sized(lossless16, 0xC3, 65535, 65535), kEoi); },
       kJpeg + "Maximum supported image dimension is 65500 pixels"},
      {"lossless announcing 65500 x 65500 without data",
       [&] { return scan_header_then(sized(lossless16, 0xC3, 65500, 65500), kEoi); },
       kJpeg + "Corrupt JPEG data: premature end of data segment"},
      {"lossless RGB announcing 65500 x 65500",
       [&] { return sized(lossless8_rgb, 0xC3, 65500, 65500); }, kJpeg},
      {"12-bit progressive announcing 65500 x 65500",
       [&] { return sized(progressive12_bytes, 0xC2, 65500, 65500); },
       kJpeg + "Backing store not supported"},
      {"12-bit progressive cut inside a scan",
       [&] { return prefix(progressive12_bytes, progressive12_bytes.size() - 60); }, kJpeg},
      // Arithmetic coding: a cut scan would be filled with zeros without a warning.
      {"arithmetic", [&] { return arith; },
       kJpeg + "Arithmetic coding is not supported (SOF type 0xc9)"},
      {"arithmetic scan cut in half, then EOI",
       [&] {
         Bytes b = prefix(arith, arith_data + (arith.size() - 2 - arith_data) / 2);
         b.insert(b.end(), kEoi.begin(), kEoi.end());
         return b;
       },
       kJpeg + "Arithmetic coding is not supported (SOF type 0xc9)"},
      {"arithmetic scan header straight to EOI", [&] { return scan_header_then(arith, kEoi); },
       kJpeg + "Arithmetic coding is not supported (SOF type 0xc9)"},
      {"arithmetic announcing 65500 x 65500",
       [&] { return scan_header_then(sized(arith, 0xC9, 65500, 65500), kEoi); },
       kJpeg + "Arithmetic coding is not supported (SOF type 0xc9)"},
      // Every scan is a pass over the coefficients of its component.
      {"progressive in 101 scans",
       [&] {
         test::JpegSpec many = grey(64, 48);
         many.progressive_scans = 101;
         return written(many);
       },
       kJpeg + "Progressive JPEG image has more than 100 scans, more than any encoder writes"},
      {"progressive in 694 scans",
       [&] {
         test::JpegSpec many = grey(64, 48);
         many.progressive_scans = 694;
         return written(many);
       },
       kJpeg + "Progressive JPEG image has more than 100 scans, more than any encoder writes"},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(write(c.contents()), c.message);
  }
}

// The general path shares the reader, and with it the refusals.
TEST_F(BrokenJpegTest, TheGeneralPathRefusesTheSame) {
  test::JpegSpec arithmetic = grey(64, 48);
  arithmetic.arithmetic = true;
  test::JpegSpec many = grey(64, 48);
  many.progressive_scans = 101;
  const std::string general = "Failed to open image file: ";
  const std::pair<Bytes, std::string> cases[] = {
      {scan_header_then(written(arithmetic), kEoi),
       general + "Arithmetic coding is not supported (SOF type 0xc9)"},
      {written(many),
       general + "Progressive JPEG image has more than 100 scans, more than any encoder writes"},
  };
  for (const auto& [bytes, message] : cases) {
    SCOPED_TRACE(message);
    expect_refused(write(bytes, "hostile.jfif"), message);
  }
}

// The scan bound leaves a file of as many scans as it allows alone.
TEST_F(BrokenJpegTest, HundredScansScore) {
  test::JpegSpec many = grey(64, 48);
  many.progressive_scans = 100;
  const std::string path = write(written(many));
  const auto run = test::run_velquon({"image", path, path}, test::limited());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "Score: 100.00000000\n");
}

// Comment segments after SOI: a longer file earns a larger budget for whole-image buffers, so
// the library's own allocation is what the platform then refuses.
Bytes padded(const Bytes& jpeg, std::size_t bytes) {
  Bytes out = prefix(jpeg, 2);
  for (std::size_t left = bytes; left != 0;) {
    const std::size_t n = std::min<std::size_t>(left, 65533);
    out.insert(out.end(), {0xFF, 0xFE, static_cast<std::uint8_t>((n + 2) >> 8),
                           static_cast<std::uint8_t>(n + 2)});
    out.resize(out.size() + n, 'x');
    left -= n;
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Memory the platform refuses inside libjpeg ends the run as every other refused allocation
// does, not as a decoding failure.
TEST_F(BrokenJpegTest, MemoryRefusedInsideTheLibraryEndsAsOutOfMemory) {
#ifdef VELQUON_SANITIZED
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  test::JpegSpec progressive8 = grey(64, 48);
  progressive8.progressive = true;
  test::IjgJpegSpec progressive12 = ijg_grey(12, false, 64, 48);
  progressive12.progressive = true;
  // 30000 x 30000 grey: 1 800 000 000 bytes of coefficients, within the budget of the padding.
  const std::pair<const char*, Bytes> cases[] = {
      {"8-bit progressive", sized(written(progressive8), 0xC2, 30000, 30000)},
      {"12-bit progressive", sized(written(progressive12), 0xC2, 30000, 30000)},
  };
  test::RunOptions options = test::limited();
  options.memory_limit_bytes = 1L << 30;
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = write(padded(bytes, 2 << 20));
    const auto run = test::run_velquon({"image", path, path}, options);
    EXPECT_EQ(run.signal, SIGABRT);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "memory allocation of 1800000000 bytes failed\n");
  }
}

}  // namespace
}  // namespace velquon
