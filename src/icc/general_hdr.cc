#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "colour/pixel_buffer.h"
#include "common/os_error.h"
#include "icc/general_checks.h"
#include "icc/general_formats.h"
#include "icc/radiance_header.h"
#include "icc/radiance_input.h"

namespace velquon {

namespace {

using Rgbe = std::array<std::uint8_t, 4>;

std::string hdr_error(std::string_view cause) {
  return "Radiance HDR decoding failed: " + std::string(cause);
}

// Why the input stopped: a failed read, or the end of the file.
std::string stop_error(const RadianceInput& in) {
  if (in.read_errno()) return hdr_error("read error: " + os_error_text(*in.read_errno()));
  return hdr_error("unexpected end of file");
}

// 2^(e - 136), so that mantissa byte m under exponent byte e gives m * 2^(e - 136), exact in 32
// bits; exponent 0 stands for black whatever the mantissas.
const std::array<float, 256>& exponent_scales() {
  static const std::array<float, 256> scales = [] {
    std::array<float, 256> s{};
    for (int e = 1; e < 256; ++e) s[e] = std::ldexp(1.0f, e - 136);
    return s;
  }();
  return scales;
}

colour::Pixel to_float(const Rgbe& p) {
  const float scale = exponent_scales()[p[3]];
  return {static_cast<float>(p[0]) * scale, static_cast<float>(p[1]) * scale,
          static_cast<float>(p[2]) * scale};
}

// Scanlines of 8 to 32767 pixels may be run-length coded: the marker 2, 2, the width in 15
// bits, then each of the four bytes of the pixels in turn as runs and literal stretches.
constexpr std::uint32_t kMinRunLengthWidth = 8;
constexpr std::uint32_t kMaxRunLengthWidth = 32767;

// Appends the image scanline by scanline to `data`. Where the width allows the run-length
// form, the first four bytes of the first scanline tell whether the file uses it: then every
// scanline must carry the marker, so that damage to one is never decoded as plain pixels.
// Otherwise every scanline holds plain pixels.
class ScanlineReader {
 public:
  ScanlineReader(RadianceInput& in, std::uint32_t width, colour::PixelBuffer& data)
      : in_(in), width_(width), data_(data) {}

  // Nothing, or the cause of the failure.
  std::optional<std::string> read() {
    const bool first_row = rows_read_++ == 0;
    if (width_ < kMinRunLengthWidth || width_ > kMaxRunLengthWidth) {
      return read_plain(std::nullopt);
    }
    Rgbe first;
    if (!in_.read(first.data(), 4)) return stop_error(in_);
    const bool marked = first[0] == 2 && first[1] == 2 && (first[2] & 0x80) == 0;
    if (first_row) run_length_ = marked;
    if (!run_length_) return read_plain(first);
    if (!marked) return hdr_error("a scanline lacks the run-length marker of the first one");
    if (((std::uint32_t{first[2]} << 8) | first[3]) != width_) {
      return hdr_error("invalid decoded scanline length");
    }
    return read_run_length();
  }

 private:
  std::optional<std::string> read_run_length() {
    row_.resize(width_);
    for (std::size_t channel = 0; channel < 4; ++channel) {
      std::size_t x = 0;
      while (x < width_) {
        int count = in_.get();
        if (count < 0) return stop_error(in_);
        const bool run = count > 128;
        int value = 0;
        if (run) {
          value = in_.get();
          if (value < 0) return stop_error(in_);
          count -= 128;
        }
        if (static_cast<std::size_t>(count) > width_ - x) return hdr_error("corrupt");
        for (int i = 0; i < count; ++i) {
          if (!run) value = in_.get();
          if (value < 0) return stop_error(in_);
          row_[x++][channel] = static_cast<std::uint8_t>(value);
        }
      }
    }
    for (const Rgbe& p : row_) data_.push_back(to_float(p));
    return std::nullopt;
  }

  // Four bytes per pixel, where a pixel 1, 1, 1, n (the old run-length form) repeats the one
  // before it n times, and each such pixel straight after another shifts its count eight bits
  // further up. `first` is the pixel already read while looking for the run-length marker.
  std::optional<std::string> read_plain(std::optional<Rgbe> first) {
    std::uint64_t x = 0;
    unsigned shift = 0;
    while (x < width_) {
      Rgbe pixel;
      if (x == 0 && first) {
        pixel = *first;
      } else if (!in_.read(pixel.data(), 4)) {
        return stop_error(in_);
      }
      if (pixel[0] != 1 || pixel[1] != 1 || pixel[2] != 1) {
        data_.push_back(to_float(pixel));
        ++x;
        shift = 0;
        continue;
      }
      if (x == 0) return hdr_error("old run-length form: a run at the start of a scanline");
      // Widths stay below 2^31, so any count shifted by 32 bits is past the scanline's end.
      const std::uint64_t count = std::uint64_t{pixel[3]} << shift;
      if (count > width_ - x) {
        return hdr_error("old run-length form: a run past the end of a scanline");
      }
      const colour::Pixel previous = data_.span().back();
      for (std::uint64_t i = 0; i < count; ++i) data_.push_back(previous);
      x += count;
      shift = std::min(shift + 8, 32u);
    }
    return std::nullopt;
  }

  RadianceInput& in_;
  const std::uint32_t width_;
  colour::PixelBuffer& data_;
  std::vector<Rgbe> row_;  // run-length scanlines only, so at most 32767 pixels
  bool run_length_ = false;
  std::uint64_t rows_read_ = 0;
};

}  // namespace

GeneralResult read_general_hdr(std::FILE* file) {
  RadianceInput in(file);
  auto header = read_radiance_header(in);
  if (in.read_errno()) return std::unexpected(stop_error(in));
  if (!header) {
    if (header.error() != RadianceHeaderError::kNoBlankLine && in.past_end()) {
      return std::unexpected(stop_error(in));
    }
    return std::unexpected(hdr_error(radiance_header_text(header.error())));
  }
  if (header->width <= 0 || header->height <= 0) {
    return std::unexpected(hdr_error("invalid image size"));
  }
  const auto width = static_cast<std::uint32_t>(header->width);
  const auto height = static_cast<std::uint32_t>(header->height);
  // The decoded image as the path hands it on: three 32-bit floats per pixel.
  if (auto error = general_size_error(width, height, 3 * sizeof(float))) {
    return std::unexpected(*error);
  }
  // A size line cut by the end of the file is checked as a whole one first.
  if (in.past_end()) return std::unexpected(stop_error(in));

  // Reserved, not filled: the pages past the point where a short file ends are never touched.
  colour::PixelBuffer data =
      colour::PixelBuffer::with_capacity(std::uint64_t{width} * std::uint64_t{height});
  ScanlineReader scanlines(in, width, data);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (auto error = scanlines.read()) return std::unexpected(*error);
  }
  return DecodedImage{std::move(data), std::nullopt, width, height};
}

}  // namespace velquon
