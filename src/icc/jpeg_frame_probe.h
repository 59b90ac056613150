#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "colour/vec.h"

namespace velquon {

// Which library build decodes a file is a matter of its frame header: the coding process (the
// SOF marker) and the sample precision.
enum class JpegBuild : std::uint8_t { Turbo, Ijg8, Ijg12, Ijg16 };

struct JpegFrameProbe {
  // Every byte read, up to and including the frame header's precision; the decoder reads them
  // again before the rest of the file, so that pipes work as well as files.
  colour::Vec<std::uint8_t> head;
  JpegBuild build = JpegBuild::Turbo;
  // The SOF marker when it announces arithmetic coding, which no build decodes.
  std::optional<std::uint8_t> arithmetic_sof;
  // The error number of a failed read.
  std::optional<int> read_error;
};

// Reads the markers before the first frame header, as the decoder would. Anything unexpected
// (not a JPEG, a cut file, a scan before the frame) ends the probe with libjpeg-turbo as the
// choice, which then reports the fault as it always has.
JpegFrameProbe probe_jpeg_frame(std::FILE* file);

}  // namespace velquon
