#pragma once

// The vectorised work of one scale: the blur, the map terms and the banded pipeline of a plane
// pair. Each picks the best vector target of the running CPU once and gives exactly the bits of
// its scalar reference (blur/gaussian.h, lib/map_kernels.h) on every target; on targets without
// a true fused multiply-add the scalar reference itself runs.

#include <cstddef>
#include <cstdint>
#include <span>

#include "colour/vec.h"
#include "lib/map_kernels.h"

namespace metric::simd {

// Blurs a plane of width x height values (both at least 1) into `out`, with exactly the values
// of blur_rows into `scratch` followed by blur_columns. The vector path keeps only a band of
// rows and may leave `scratch` as it was.
void blur_plane(std::span<const float> in, std::span<float> out, std::uint64_t width,
                std::uint64_t height, std::span<float> scratch);

// accumulate_ssim_row and accumulate_edge_row with the terms computed in vectors; the sums
// still gain one pixel after another.
void accumulate_ssim_row(std::span<const float> mu1, std::span<const float> mu2,
                         std::span<const float> s11, std::span<const float> s22,
                         std::span<const float> s12, maps::SsimSums& sums);
void accumulate_edge_row(std::span<const float> img1, std::span<const float> mu1,
                         std::span<const float> img2, std::span<const float> mu2,
                         maps::EdgeSums& sums);

// Working memory of plane_sums for planes up to a given size, allocated once and reused for
// every plane and scale. It takes about 800 bytes per column (less for planes under 18 rows).
class PlaneWork {
 public:
  PlaneWork(std::uint64_t max_width, std::uint64_t max_height);
  // A broken invariant unless a width x height plane fits.
  void require_fits(std::uint64_t width, std::uint64_t height) const;
  float* data() { return buffer_.data(); }

 private:
  std::uint64_t max_width_;
  std::uint64_t max_height_;
  colour::Vec<float> buffer_;
};

struct PlaneSums {
  maps::SsimSums ssim;
  maps::EdgeSums edge;
};

// The SSIM and edge sums of one plane pair (source `img1`, distorted `img2`, height rows of
// width values each, row y beginning at value y x row_stride, a size that `work` fits):
// the three products and the two planes are blurred band by band and each row's terms are
// added as soon as its five blurred rows exist. The sums equal those of ssim_map and
// edge_diff_map over the blurred planes bit for bit.
PlaneSums plane_sums(std::span<const float> img1, std::span<const float> img2, std::uint64_t width,
                     std::uint64_t height, std::uint64_t row_stride, PlaneWork& work);

// For the benchmarks only: the row pass of a whole plane into the band of rows of plane_sums
// (whose values are overwritten as the band moves on), and the column pass of height rows over
// that band, so that each pass can be timed on its own.
void row_pass_only(std::span<const float> plane, std::uint64_t width, std::uint64_t height,
                   PlaneWork& work);
void column_pass_only(std::uint64_t width, std::uint64_t height, PlaneWork& work);

}  // namespace metric::simd
