// libjpeg-turbo: every 8-bit DCT file (baseline, extended and progressive).
#include "icc/jpeg_build_reader.h"

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace velquon {
namespace turbo_api {

constexpr bool kManagerHonoursMemoryLimit = true;
#include "icc/jpeg_build_api.inc"

}  // namespace turbo_api

JpegResult read_with_libjpeg_turbo(const JpegInput& input, const JpegReadOptions& options) {
  return jpeg_build::read_with_build<turbo_api::Build>(input, options);
}

}  // namespace velquon
