#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "colour/pixel_buffer.h"
#include "colour/vec.h"
#include "common/failure.h"

namespace velquon {

// A decoded input image: sRGB-encoded float RGB, nominally 0..1, and optional straight alpha.
struct DecodedImage {
  colour::PixelBuffer data;
  std::optional<colour::Vec<float>> alpha;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// A decoding path's result, or the failure that ends the run.
template <typename T>
using Decoded = std::expected<T, Failure>;

}  // namespace velquon
