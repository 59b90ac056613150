#pragma once

// The vectorised element-wise steps of the metric: the frame's XYB planes and its halving. Each
// picks the best vector target of the running CPU once and gives exactly the bits of its scalar
// reference (lib/elementwise.h, lib/downscale.cc) on every target; on targets without a true
// fused multiply-add the scalar reference itself runs.

#include <cstddef>
#include <cstdint>
#include <span>

#include "colour/pixel_buffer.h"

namespace metric::simd {

// xyb_pixel of every linear pixel, then shift_xyb_positive, split into three planes of
// linear.size() values each: the planes of the positive XYB frame without that frame.
void positive_xyb_planes(std::span<const colour::Pixel> linear, std::span<float> x,
                         std::span<float> y, std::span<float> b);

// The same values in place: row y of a width x height frame becomes the rows y of its three
// positive XYB planes, one after another (plane c's row y then begins at float (3 y + c) x
// width). When `halved` is not null, each pair of rows is first averaged into `halved` as
// downscale_by_2 does, so that every row is read from memory once. `row` is scratch of at
// least 3 x width floats.
void halve_and_make_xyb_rows(std::span<colour::Pixel> frame, std::uint64_t width,
                             std::uint64_t height, colour::Pixel* halved, std::span<float> row);

// One output row of downscale_by_2 from source rows `row0` and `row1` (equal for an odd last
// row) of `width` pixels into `out` of (width + 1) / 2 pixels.
void downscale_row(const colour::Pixel* row0, const colour::Pixel* row1, std::size_t width,
                   colour::Pixel* out);

}  // namespace metric::simd
