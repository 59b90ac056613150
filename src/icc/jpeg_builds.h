#pragma once

// The JPEG library builds the reader links, each behind one function: libjpeg-turbo decodes
// 8-bit DCT files, as it always has; the three IJG builds with the lossless extension (8, 12
// and 16 bits per sample, their C names prefixed so that they link beside it) decode what it
// cannot: lossless files and 12-bit DCT files.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "icc/jpeg_reader.h"

namespace velquon {

struct JpegInput {
  std::FILE* file = nullptr;
  // Bytes already taken from the file to choose the build; the decoder reads them first.
  std::span<const std::uint8_t> head;
  // Bytes the whole-image buffers of multi-scan files may take; none when the file cannot
  // tell its length.
  std::optional<std::uint64_t> memory_budget;
};

using JpegResult = std::expected<JpegImage, std::string>;

JpegResult read_with_libjpeg_turbo(const JpegInput& input, const JpegReadOptions& options);
JpegResult read_with_ijg8(const JpegInput& input, const JpegReadOptions& options);
JpegResult read_with_ijg12(const JpegInput& input, const JpegReadOptions& options);
JpegResult read_with_ijg16(const JpegInput& input, const JpegReadOptions& options);

}  // namespace velquon
