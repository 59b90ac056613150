#pragma once

#include <cstdint>
#include <span>

#include "colour/vec.h"
#include "lib/plane.h"

namespace metric {

// Reference of the blur, the tests' oracle: the metric itself blurs band by band inside
// simd::plane_sums (simd/scale_simd.h) and never builds a Blur.
//
// The recursive Gaussian (sigma 1.5) applied separably: rows into `scratch`, then columns into
// a new plane. One Blur serves one plane at a time; `scratch` holds width x height values.
class Blur {
 public:
  colour::Vec<float> scratch;
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  // Blurs X, then Y, then B; the input is left unchanged.
  PlaneTriple blur(const PlaneTriple& planes);
  // `plane` must hold exactly as many values as `scratch`, that is width x height.
  colour::Vec<float> blur_plane(std::span<const float> plane);
};

// Filters every whole row of `in` (rows of `width` values) into the same positions of `out`.
// Requires in.size() == out.size() and width >= 1.
void blur_rows(std::span<const float> in, std::span<float> out, std::uint64_t width);

// Filters every column of `in` (width x height values) into `out` (the same size).
void blur_columns(std::span<const float> in, std::span<float> out, std::uint64_t width,
                  std::uint64_t height);

}  // namespace metric
