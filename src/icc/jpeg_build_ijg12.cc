// The IJG build of 12 bits per sample with the lossless extension: 12-bit DCT files (baseline,
// extended and progressive).
#include "icc/jpeg_build_reader.h"

// Its C names are prefixed (gdcmjpeg12_) so that it links beside libjpeg-turbo; the namespace
// keeps its types apart from the other builds' types of the same names.
namespace velquon::ijg12_api {
extern "C" {
// The library is built with its lossless codec, whose memory manager has the method
// alloc_darray; the public header leaves that field out unless this is defined, and the
// manager's other fields would then be read at the wrong places.
#define NEED_DARRAY
// clang-format off
#include <gdcmjpeg/12/jpeglib.h>
#include <gdcmjpeg/12/jerror.h>
// clang-format on
}

struct Build {
  using Decompress = jpeg_decompress_struct;
  using Sample = JSAMPLE;
  using Block = JBLOCK;
  static constexpr int kSampleBits = BITS_IN_JSAMPLE;
  // This build's manager ignores max_memory_to_use; the budget is checked before the
  // whole-image arrays are realised instead.
  static constexpr bool kHonoursMemoryLimit = false;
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

}  // namespace velquon::ijg12_api

namespace velquon {

JpegResult read_with_ijg12(const JpegInput& input, const JpegReadOptions& options) {
  return jpeg_build::read_with_build<ijg12_api::Build>(input, options);
}

}  // namespace velquon
