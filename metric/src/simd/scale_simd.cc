// Entry points of the per-scale vector kernels (simd/scale_simd.h): the banded pipeline of a
// plane pair, the blur of a whole plane and the map terms of a row, each dispatched to the best
// target of the running CPU. The kernels themselves are in the -inl.h files included below.

#undef HWY_TARGET_INCLUDE
// Found through the library's src/ directory, which is on its include path.
#define HWY_TARGET_INCLUDE "simd/scale_simd.cc"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <type_traits>

#include "blur/blur.h"
#include "colour/invariant.h"
#include "colour/simd_targets.h"
#include "simd/band_layout.h"
#include "simd/banded_blur-inl.h"
#include "simd/map_terms-inl.h"
#include "simd/scale_simd.h"

HWY_BEFORE_NAMESPACE();
namespace metric::simd {
namespace HWY_NAMESPACE {

using banded::Buffers;
using banded::Carve;
using banded::Channel;
using banded::RingRow;
using banded::ScalarBlurBands;
using banded::ScalarColumnStep;
using banded::ScalarRowTile;
using banded::SetUpBands;
using banded::ZeroScalarStates;
using gaussian::kLeftTap;
using gaussian::kRightTap;
using map_terms::BothRow;
using map_terms::EdgeRow;
using map_terms::SsimRow;

// Internal linkage: other kernel files define helpers of the same names in this namespace.
namespace {

template <std::size_t kRows>
using RowCount = std::integral_constant<std::size_t, kRows>;

#if VELQUON_FUSED_TARGET
// Calls fn(RowCount<R>()) for the most rows R of a row tile that fit a width x height plane:
// a plane of fewer rows than the target's widest tile takes a narrower one rather than the
// scalar path. False when no tile fits, and then fn is not called.
template <class Fn>
bool WithRowTiles(std::size_t width, std::size_t height, const Fn& fn) {
  if constexpr (tile::kMaxRows >= 8) {
    if (banded::TilesFit<8>(width, height)) return fn(RowCount<8>()), true;
  }
  if (banded::TilesFit<4>(width, height)) return fn(RowCount<4>()), true;
  return false;
}
#endif

// Blurs the channels of a plane of width x height values band by band, calling on_row(n) for
// every output row n in order when each channel's row n sits in its `row` buffer.
template <class OnRow>
void BlurBands(Channel* channels, std::size_t count, std::size_t width, std::size_t height,
               const Buffers& buf, const OnRow& on_row) {
#if VELQUON_FUSED_TARGET
  if (WithRowTiles(width, height, [&](auto rows) HWY_ATTR {
        banded::VectorBlurBands<rows()>(channels, count, width, height, buf, on_row);
      })) {
    return;
  }
#endif
  ScalarBlurBands(channels, count, width, height, buf, on_row);
}

// A channel reading `a` (times `b` when set) whose buffers are the c-th of `buf`.
Channel ChannelOf(const float* a, const float* b, std::size_t in_stride, const Buffers& buf,
                  std::size_t c) {
  return Channel{.a = a,
                 .b = b,
                 .in_stride = in_stride,
                 .ring = buf.rings[c],
                 .state = buf.states[c],
                 .row = buf.rows[c],
                 .band = buf.rows[c]};
}

}  // namespace

void BlurPlane(const float* in, float* out, std::size_t width, std::size_t height, float* scratch) {
#if VELQUON_FUSED_TARGET
  if (WithRowTiles(width, height, [&](auto rows) HWY_ATTR {
        auto work = colour::Vec<float>::with_capacity(layout::total_size(width, height));
        const Buffers buf = Carve(work.data(), width, height);
        Channel ch = ChannelOf(in, nullptr, width, buf, 0);
        banded::VectorBlurBands<rows()>(&ch, 1, width, height, buf, [&](std::size_t n) HWY_ATTR {
          std::memcpy(out + n * width, ch.row, width * sizeof(float));
        });
      })) {
    return;
  }
#endif
  const std::size_t n = width * height;
  blur_rows({in, n}, {scratch, n}, width);
  blur_columns({scratch, n}, {out, n}, width, height);
}

void AccumulateSsimRow(const float* mu1, const float* mu2, const float* s11, const float* s22,
                       const float* s12, std::size_t width, maps::SsimSums* sums) {
  SsimRow(mu1, mu2, s11, s22, s12, width, *sums);
}

void AccumulateEdgeRow(const float* img1, const float* mu1, const float* img2, const float* mu2,
                       std::size_t width, maps::EdgeSums* sums) {
  EdgeRow(img1, mu1, img2, mu2, width, *sums);
}

void PlaneSumsOf(const float* img1, const float* img2, std::size_t width, std::size_t height,
                 std::size_t in_stride, float* work, PlaneSums* sums) {
  const Buffers buf = Carve(work, width, height);
  // s11, s22, s12, mu1, mu2: the driver's five blurs, in its order.
  Channel channels[layout::kChannels] = {
      ChannelOf(img1, img1, in_stride, buf, 0),    ChannelOf(img2, img2, in_stride, buf, 1),
      ChannelOf(img1, img2, in_stride, buf, 2),    ChannelOf(img1, nullptr, in_stride, buf, 3),
      ChannelOf(img2, nullptr, in_stride, buf, 4),
  };
  BlurBands(channels, layout::kChannels, width, height, buf, [&](std::size_t n) HWY_ATTR {
    const float* blurred[layout::kChannels];
    for (std::size_t c = 0; c < layout::kChannels; ++c) blurred[c] = channels[c].row;
    BothRow(img1 + n * in_stride, img2 + n * in_stride, blurred, width, *sums);
  });
}

void RowPassOnly(const float* in, std::size_t width, std::size_t height, float* work) {
  const Buffers buf = Carve(work, width, height);
  Channel ch = ChannelOf(in, nullptr, width, buf, 0);
#if VELQUON_FUSED_TARGET
  if (WithRowTiles(width, height, [&](auto rows) HWY_ATTR {
        SetUpBands(&ch, 1, width, rows(), buf);
        for (std::size_t r = 0; r < height; r += rows()) {
          banded::VectorRowTile<rows(), false>(ch, width, std::min(r, height - rows()), buf.line_in,
                                               buf.line_out, buf.stride);
        }
      })) {
    return;
  }
#endif
  SetUpBands(&ch, 1, width, 1, buf);
  for (std::size_t r = 0; r < height; ++r) ScalarRowTile(ch, width, r, buf.line_in, buf.stride);
}

void ColumnPassOnly(std::size_t width, std::size_t height, float* work) {
  const Buffers buf = Carve(work, width, height);
  Channel ch = ChannelOf(nullptr, nullptr, width, buf, 0);
  const auto rows = static_cast<std::ptrdiff_t>(height);
#if VELQUON_FUSED_TARGET
  if (WithRowTiles(width, height, [&](auto tile_rows) HWY_ATTR {
        SetUpBands(&ch, 1, width, tile_rows(), buf);
        std::memset(ch.ring, 0, ch.ring_rows * buf.stride * sizeof(float));
        const auto run_rows = static_cast<std::ptrdiff_t>(tile_rows());
        for (std::ptrdiff_t n = -kRightTap; n < rows; n += run_rows) {
          const auto run = static_cast<std::size_t>(std::min(run_rows, rows - n));
          banded::VectorColumnRun(ch, n, run, width, height, buf);
        }
      })) {
    return;
  }
#endif
  SetUpBands(&ch, 1, width, 1, buf);
  ZeroScalarStates(&ch, 1, width);
  std::memset(ch.ring, 0, ch.ring_rows * buf.stride * sizeof(float));
  for (std::ptrdiff_t n = -kRightTap; n < rows; ++n) {
    const float* left = n >= kLeftTap ? RingRow(ch, n - kLeftTap, buf.stride) : buf.zero_row;
    const float* right =
        n + kRightTap < rows ? RingRow(ch, n + kRightTap, buf.stride) : buf.zero_row;
    ScalarColumnStep(ch, left, right, width, ch.row);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace metric::simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace metric::simd {

HWY_EXPORT(BlurPlane);
HWY_EXPORT(AccumulateSsimRow);
HWY_EXPORT(AccumulateEdgeRow);
HWY_EXPORT(PlaneSumsOf);

void blur_plane(std::span<const float> in, std::span<float> out, std::uint64_t width,
                std::uint64_t height, std::span<float> scratch) {
  colour::assert_equal(in.size(), width * height);
  colour::assert_equal(out.size(), width * height);
  colour::assert_equal(scratch.size(), width * height);
  HWY_DYNAMIC_DISPATCH(BlurPlane)(in.data(), out.data(), width, height, scratch.data());
}

void accumulate_ssim_row(std::span<const float> mu1, std::span<const float> mu2,
                         std::span<const float> s11, std::span<const float> s22,
                         std::span<const float> s12, maps::SsimSums& sums) {
  HWY_DYNAMIC_DISPATCH(AccumulateSsimRow)
  (mu1.data(), mu2.data(), s11.data(), s22.data(), s12.data(), mu1.size(), &sums);
}

void accumulate_edge_row(std::span<const float> img1, std::span<const float> mu1,
                         std::span<const float> img2, std::span<const float> mu2,
                         maps::EdgeSums& sums) {
  HWY_DYNAMIC_DISPATCH(AccumulateEdgeRow)
  (img1.data(), mu1.data(), img2.data(), mu2.data(), img1.size(), &sums);
}

HWY_EXPORT(RowPassOnly);
HWY_EXPORT(ColumnPassOnly);

void row_pass_only(std::span<const float> plane, std::uint64_t width, std::uint64_t height,
                   PlaneWork& work) {
  work.require_fits(width, height);
  colour::assert_equal(plane.size(), width * height);
  HWY_DYNAMIC_DISPATCH(RowPassOnly)(plane.data(), width, height, work.data());
}

void column_pass_only(std::uint64_t width, std::uint64_t height, PlaneWork& work) {
  work.require_fits(width, height);
  HWY_DYNAMIC_DISPATCH(ColumnPassOnly)(width, height, work.data());
}

PlaneWork::PlaneWork(std::uint64_t max_width, std::uint64_t max_height)
    : max_width_(max_width),
      max_height_(max_height),
      buffer_(colour::Vec<float>::zeroed(layout::total_size(max_width, max_height))) {}

void PlaneWork::require_fits(std::uint64_t width, std::uint64_t height) const {
  if (width > max_width_) colour::fail_invariant("plane wider than its working memory");
  if (height > max_height_) colour::fail_invariant("plane taller than its working memory");
}

PlaneSums plane_sums(std::span<const float> img1, std::span<const float> img2, std::uint64_t width,
                     std::uint64_t height, std::uint64_t row_stride, PlaneWork& work) {
  work.require_fits(width, height);
  if (row_stride < width) colour::fail_invariant("plane rows overlap");
  PlaneSums sums;
  if (width == 0 || height == 0) return sums;
  // Every row read lies inside both spans.
  const std::uint64_t extent = (height - 1) * row_stride + width;
  if (img1.size() < extent || img2.size() < extent)
    colour::fail_invariant("plane exceeds its buffer");
  HWY_DYNAMIC_DISPATCH(PlaneSumsOf)
  (img1.data(), img2.data(), width, height, row_stride, work.data(), &sums);
  return sums;
}

}  // namespace metric::simd
#endif  // HWY_ONCE
