// libjpeg-turbo: every 8-bit DCT file (baseline, extended and progressive).
#include "icc/jpeg_build_reader.h"

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace velquon {
namespace turbo_api {

struct Build {
  using Decompress = jpeg_decompress_struct;
  using Sample = JSAMPLE;
  using Block = JBLOCK;
  static constexpr int kSampleBits = BITS_IN_JSAMPLE;
  static constexpr bool kHonoursMemoryLimit = true;
  static constexpr int kOutOfMemory = JERR_OUT_OF_MEMORY;
  static constexpr int kNoBackingStore = JERR_NO_BACKING_STORE;
  static constexpr int kInputEmpty = JERR_INPUT_EMPTY;
  static constexpr int kPrematureEnd = JWRN_JPEG_EOF;
  static constexpr J_COLOR_SPACE kGrey = JCS_GRAYSCALE;
  static constexpr J_COLOR_SPACE kRgb = JCS_RGB;
  static constexpr J_COLOR_SPACE kCmyk = JCS_CMYK;
  static void create(Decompress* cinfo) { jpeg_create_decompress(cinfo); }
  static constexpr auto std_error = &jpeg_std_error;
  static constexpr auto destroy = &jpeg_destroy_decompress;
  static constexpr auto save_markers = &jpeg_save_markers;
  static constexpr auto read_header = &jpeg_read_header;
  static constexpr auto start = &jpeg_start_decompress;
  static constexpr auto read_scanlines = &jpeg_read_scanlines;
  static constexpr auto finish = &jpeg_finish_decompress;
  static constexpr auto resync_to_restart = &jpeg_resync_to_restart;
};

}  // namespace turbo_api

JpegResult read_with_libjpeg_turbo(const JpegInput& input, const JpegReadOptions& options) {
  return jpeg_build::read_with_build<turbo_api::Build>(input, options);
}

}  // namespace velquon
