#include "icc/jpeg_reader.h"

#include <algorithm>
#include <cstdio>

#include "common/file.h"
#include "common/os_error.h"
#include "common/unknown_case.h"
#include "icc/jpeg_builds.h"
#include "icc/jpeg_frame_probe.h"

namespace velquon {
namespace {

// Progressive and multi-scan files make libjpeg hold the coefficients of the whole image,
// allocated (and zeroed as the scans reach them) when decompression starts. Their first scan
// spends at least one bit on every 8 x 8 block of 128 coefficient bytes, so a file can fill at
// most 1024 times its length with them (lossless files far less: a bit per sample); past that
// budget the file fails ("Backing store not supported") instead of taking memory for a
// header's claim.
std::uint64_t memory_budget(std::uint64_t file_bytes) {
  constexpr std::uint64_t kCoefficientBytesPerByte = 1024;
  constexpr std::uint64_t kWorkingBytes = std::uint64_t{64} << 20;
  return std::min<std::uint64_t>(file_bytes, std::uint64_t{1} << 50) * kCoefficientBytesPerByte +
         kWorkingBytes;
}

}  // namespace

std::expected<JpegImage, std::string> read_jpeg_image(std::FILE* file,
                                                      const JpegReadOptions& options) {
  const JpegFrameProbe probe = probe_jpeg_frame(file);
  if (probe.read_error) return std::unexpected(os_error_text(*probe.read_error));
  if (probe.arithmetic_sof) {
    // libjpeg-turbo's arithmetic decoder supplies zeros where a scan ends early, without a
    // warning: a cut file would score as a whole one. Refused before any pixel is decoded.
    char text[64];
    std::snprintf(text, sizeof text, "Arithmetic coding is not supported (SOF type 0x%02x)",
                  unsigned{*probe.arithmetic_sof});
    return std::unexpected(std::string(text));
  }
  JpegInput input{.file = file, .head = probe.head.span(), .memory_budget = std::nullopt};
  const auto rest = bytes_left(file);
  if (!rest) return std::unexpected(rest.error());
  if (*rest) input.memory_budget = memory_budget(probe.head.size() + **rest);
  switch (probe.build) {
    case JpegBuild::Turbo:
      return read_with_libjpeg_turbo(input, options);
    case JpegBuild::Ijg8:
      return read_with_ijg8(input, options);
    case JpegBuild::Ijg12:
      return read_with_ijg12(input, options);
    case JpegBuild::Ijg16:
      return read_with_ijg16(input, options);
  }
  fail_unknown_case("JpegBuild", probe.build);
}

}  // namespace velquon
