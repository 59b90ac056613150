#include "icc/jpeg_frame_probe.h"

#include <cerrno>

namespace velquon {
namespace {

class Reader {
 public:
  Reader(std::FILE* file, JpegFrameProbe& probe) : file_(file), probe_(probe) {}

  std::optional<std::uint8_t> byte() {
    const int c = std::fgetc(file_);
    if (c == EOF) {
      if (std::ferror(file_)) probe_.read_error = errno;
      return std::nullopt;
    }
    probe_.head.push_back(static_cast<std::uint8_t>(c));
    return static_cast<std::uint8_t>(c);
  }

  std::optional<unsigned> be16() {
    const auto high = byte();
    if (!high) return std::nullopt;
    const auto low = byte();
    if (!low) return std::nullopt;
    return (unsigned{*high} << 8) | *low;
  }

  bool skip(std::size_t n) {
    std::uint8_t chunk[4096];
    while (n != 0) {
      const std::size_t got = std::fread(chunk, 1, std::min(n, sizeof chunk), file_);
      for (std::size_t i = 0; i < got; ++i) probe_.head.push_back(chunk[i]);
      if (got == 0) {
        if (std::ferror(file_)) probe_.read_error = errno;
        return false;
      }
      n -= got;
    }
    return true;
  }

 private:
  std::FILE* file_;
  JpegFrameProbe& probe_;
};

bool is_frame_header(std::uint8_t marker) {
  // SOF0 to SOF15 but DHT (0xC4), JPG (0xC8) and DAC (0xCC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

JpegBuild build_for(std::uint8_t sof, unsigned precision) {
  if (sof == 0xC3) return precision <= 8 ? JpegBuild::Ijg8 : JpegBuild::Ijg16;
  if (sof <= 0xC2 && precision == 12) return JpegBuild::Ijg12;
  // 8-bit DCT, and everything no build reads (hierarchical files, other precisions), whose
  // message stays libjpeg-turbo's.
  return JpegBuild::Turbo;
}

}  // namespace

JpegFrameProbe probe_jpeg_frame(std::FILE* file) {
  JpegFrameProbe probe;
  Reader in(file, probe);
  const auto first = in.byte();
  const auto second = first ? in.byte() : std::nullopt;
  if (first != 0xFF || second != 0xD8) return probe;
  for (;;) {
    auto marker = in.byte();
    if (marker != 0xFF) return probe;
    while (marker == 0xFF) marker = in.byte();
    if (!marker) return probe;
    if (is_frame_header(*marker)) {
      const auto length = in.be16();
      const auto precision = length ? in.byte() : std::nullopt;
      if (!precision) return probe;
      // SOF9 to SOF15: the arithmetic-coded counterparts of SOF1 to SOF7.
      if (*marker >= 0xC9) {
        probe.arithmetic_sof = *marker;
      } else {
        probe.build = build_for(*marker, *precision);
      }
      return probe;
    }
    // Markers without a length: restart markers and TEM, which the decoder passes over too.
    if ((*marker >= 0xD0 && *marker <= 0xD7) || *marker == 0x01) continue;
    // A second SOI, an EOI or a scan before any frame header: the decoder reports it.
    if (*marker == 0x00 || *marker == 0xD8 || *marker == 0xD9 || *marker == 0xDA) return probe;
    const auto length = in.be16();
    if (!length || *length < 2 || !in.skip(*length - 2)) return probe;
  }
}

}  // namespace velquon
