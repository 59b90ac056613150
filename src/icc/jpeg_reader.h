#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>

#include "colour/vec.h"

namespace velquon {

// Grey16 is one component of 9 to 16 bits (lossless, or 12-bit DCT), its samples as stored,
// not scaled to 16 bits; every other form has 8-bit samples.
enum class JpegColour : std::uint8_t { Grey, Grey16, Rgb, Cmyk };

// A JPEG image as the library decodes it, interleaved, row by row: grey, RGB (converted from
// YCbCr by the library) or CMYK (also from YCCK) in `pixels`, or 16-bit grey in `samples16`.
// CMYK bytes are ink amounts, 0 none and 255 full: the stored bytes complemented, as the usual
// writers store them inverted.
struct JpegImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  JpegColour colour = JpegColour::Grey;
  colour::Vec<std::uint8_t> pixels;
  colour::Vec<std::uint16_t> samples16;
  // Assembled from the APP2 "ICC_PROFILE" segments, when asked for and they are consistent.
  std::optional<colour::Vec<std::uint8_t>> icc_profile;
};

struct JpegReadOptions {
  bool read_icc = false;
  // The decoded image may take at most this many bytes in the general path's form: 1 byte per
  // pixel for grey, 2 for 16-bit grey, 3 for RGB and for CMYK, which that path turns into RGB.
  std::uint64_t max_image_bytes = UINT64_MAX;
};

// Decodes the whole image from an open file (the caller keeps it), or returns the cause.
// Corrupt or truncated data, which libjpeg itself only warns about, is a failure; so are
// arithmetic coding and progressive files of more scans than any encoder writes.
std::expected<JpegImage, std::string> read_jpeg_image(std::FILE* file,
                                                      const JpegReadOptions& options);

}  // namespace velquon
