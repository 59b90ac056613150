// The IJG build of 16 bits per sample with the lossless extension: lossless files of 9 to 16 bits.
#include "icc/jpeg_build_reader.h"

// Its C names are prefixed (gdcmjpeg16_) so that it links beside libjpeg-turbo; the namespace
// keeps its types apart from the other builds' types of the same names.
namespace velquon::ijg16_api {
extern "C" {
// The library is built with its lossless codec, whose memory manager has the method
// alloc_darray; the public header leaves that field out unless this is defined, and the
// manager's other fields would then be read at the wrong places.
#define NEED_DARRAY
// clang-format off
#include <gdcmjpeg/16/jpeglib.h>
#include <gdcmjpeg/16/jerror.h>
// clang-format on
}

// This build's manager ignores max_memory_to_use; the budget is checked before the whole-image
// arrays are realised instead.
constexpr bool kManagerHonoursMemoryLimit = false;
#include "icc/jpeg_build_api.inc"

}  // namespace velquon::ijg16_api

namespace velquon {

JpegResult read_with_ijg16(const JpegInput& input, const JpegReadOptions& options) {
  return jpeg_build::read_with_build<ijg16_api::Build>(input, options);
}

}  // namespace velquon
