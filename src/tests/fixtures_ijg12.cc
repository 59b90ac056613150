#include "ijg_jpeg_writer.h"

namespace velquon::test::ijg12_api {
extern "C" {
// The library's memory manager has alloc_darray (see src/icc/jpeg_build_ijg12.cc).
#define NEED_DARRAY
// clang-format off
#include <gdcmjpeg/12/jpeglib.h>
// clang-format on
}
#include "ijg_writer_build.inc"
}  // namespace velquon::test::ijg12_api

namespace velquon::test {

void write_ijg12_jpeg(const std::filesystem::path& path, const IjgJpegSpec& spec) {
  write_with_build<ijg12_api::Build>(path, spec);
}

}  // namespace velquon::test
