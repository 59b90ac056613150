#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "common/unknown_case.h"
#include "icc/radiance_input.h"

namespace velquon {

// The image size as the size line "-Y height +X width" gives it, not yet checked for sense.
struct RadianceSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

enum class RadianceHeaderError : std::uint8_t {
  kNotRadiance,
  kNoFormat,
  kLayout,
  kNoBlankLine,
};

constexpr std::string_view radiance_header_text(RadianceHeaderError error) {
  switch (error) {
    case RadianceHeaderError::kNotRadiance:
      return "not a Radiance HDR file";
    case RadianceHeaderError::kNoFormat:
      return "unsupported format (no FORMAT=32-bit_rle_rgbe line)";
    case RadianceHeaderError::kLayout:
      return "unsupported data layout (the size line is not \"-Y height +X width\")";
    case RadianceHeaderError::kNoBlankLine:
      return "the blank line between the header and the size line is missing";
  }
  fail_unknown_case("RadianceHeaderError", error);
}

// Reads the signature line, the header up to its blank line and the size line, leaving `in`
// at the first byte of the pixels. When the input stops on the way, the lines end there as if
// by a line feed and the caller reports the stop (apart from kNoBlankLine, which explains it).
std::expected<RadianceSize, RadianceHeaderError> read_radiance_header(RadianceInput& in);

}  // namespace velquon
