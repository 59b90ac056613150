// The IJG build of 8 bits per sample with the lossless extension: lossless files of 2 to 8 bits.
#include "icc/jpeg_build_reader.h"

// Its C names are prefixed (gdcmjpeg8_) so that it links beside libjpeg-turbo; the namespace
// keeps its types apart from the other builds' types of the same names.
namespace velquon::ijg8_api {
extern "C" {
// The library is built with its lossless codec, whose memory manager has the method
// alloc_darray; the public header leaves that field out unless this is defined, and the
// manager's other fields would then be read at the wrong places.
#define NEED_DARRAY
// clang-format off
#include <gdcmjpeg/8/jpeglib.h>
#include <gdcmjpeg/8/jerror.h>
// clang-format on
}

// This build's manager ignores max_memory_to_use; the budget is checked before the whole-image
// arrays are realised instead.
constexpr bool kManagerHonoursMemoryLimit = false;
#include "icc/jpeg_build_api.inc"

}  // namespace velquon::ijg8_api

namespace velquon {

JpegResult read_with_ijg8(const JpegInput& input, const JpegReadOptions& options) {
  return jpeg_build::read_with_build<ijg8_api::Build>(input, options);
}

}  // namespace velquon
