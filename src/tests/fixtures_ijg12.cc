#include "ijg_jpeg_writer.h"

namespace velquon::test::ijg12_api {
extern "C" {
// The library's memory manager has alloc_darray (see src/icc/jpeg_build_ijg12.cc).
#define NEED_DARRAY
// clang-format off
#include <gdcmjpeg/12/jpeglib.h>
// clang-format on
}

struct Build {
  using Compress = jpeg_compress_struct;
  using ErrorManager = jpeg_error_mgr;
  using Sample = JSAMPLE;
  static constexpr J_COLOR_SPACE kGrey = JCS_GRAYSCALE;
  static constexpr J_COLOR_SPACE kRgb = JCS_RGB;
  static void create(Compress* cinfo) { jpeg_create_compress(cinfo); }
  static constexpr auto std_error = &jpeg_std_error;
  static constexpr auto stdio_dest = &jpeg_stdio_dest;
  static constexpr auto set_defaults = &jpeg_set_defaults;
  static constexpr auto set_colorspace = &jpeg_set_colorspace;
  static constexpr auto set_quality = &jpeg_set_quality;
  static constexpr auto simple_lossless = &jpeg_simple_lossless;
  static constexpr auto simple_progression = &jpeg_simple_progression;
  static constexpr auto start = &jpeg_start_compress;
  static constexpr auto write_scanlines = &jpeg_write_scanlines;
  static constexpr auto finish = &jpeg_finish_compress;
  static constexpr auto destroy = &jpeg_destroy_compress;
};

}  // namespace velquon::test::ijg12_api

namespace velquon::test {

void write_ijg12_jpeg(const std::filesystem::path& path, const IjgJpegSpec& spec) {
  write_with_build<ijg12_api::Build>(path, spec);
}

}  // namespace velquon::test
