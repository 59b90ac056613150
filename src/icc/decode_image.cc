/*
 * Sends a path to the PNG, JPEG or general decoder by its extension; only the PNG and JPEG
 * decoders receive apply_icc.
 */
#include "icc/decode_image.h"

#include "common/unknown_case.h"
#include "icc/extension.h"

namespace velquon {

Decoded<DecodedImage> decode_image(const std::filesystem::path& path, bool apply_icc) {
  const DecodePath route = choose_decode_path(path);
  switch (route) {
    case DecodePath::Png:
      return decode_png(path, apply_icc);
    case DecodePath::Jpeg:
      return decode_jpeg(path, apply_icc);
    case DecodePath::General:
      return decode_general(path);
  }
  // Reached only for a route value outside the three listed cases.
  fail_unknown_case("DecodePath", route);
}

}  // namespace velquon
