// The blur of several planes band by band, each output row handed on as soon as every plane's
// row exists, so that a plane's data stays in cache from its input to its sums. Included once
// per target by simd/scale_simd.cc.
//
// Row pass: each row is a recursion, so a tile of rows goes through it together, one row per
// lane: tiles of rows x columns are transposed into a column-major line buffer, filtered, and
// transposed back into a ring of rows. Column pass: one column per lane, down the rows that a
// tile of the row pass made ready, with the filter states in registers; then the next vector of
// columns. Lanes never mix, so every row and column gets its scalar bits. The scalar path runs
// the reference line kernels of blur/gaussian.h on the same ring, one row at a time.

// Per-target include guard: toggled by foreach_target so that each target gets its copy.
#if defined(METRIC_SIMD_BANDED_BLUR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef METRIC_SIMD_BANDED_BLUR_INL_H_
#undef METRIC_SIMD_BANDED_BLUR_INL_H_
#else
#define METRIC_SIMD_BANDED_BLUR_INL_H_
#endif

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "blur/gaussian.h"
#include "colour/simd_targets.h"
#include "lib/elementwise.h"
#include "simd/band_layout.h"
#include "simd/tile_transpose-inl.h"

HWY_BEFORE_NAMESPACE();
namespace metric::simd {
namespace HWY_NAMESPACE {
namespace banded {
namespace hn = hwy::HWY_NAMESPACE;

using gaussian::kA;
using gaussian::kB;
using gaussian::kLeftTap;
using gaussian::kRightTap;

// Rows of the ring for tiles of T rows: T + 10 (see VectorBlurBands), so that the working set of
// a plane pair stays in the second-level cache; at most layout::kRingRows.
constexpr std::size_t RingRows(std::size_t tile_rows) { return tile_rows + 10; }
static_assert(RingRows(layout::kTileRows) <= layout::kRingRows);

// The carved working memory of one plane (pair) at one width.
struct Buffers {
  std::size_t stride;
  std::size_t ring_rows;  // of each ring
  float* rings[layout::kChannels];
  float* states[layout::kChannels];
  float* rows[layout::kChannels];  // output rows of each channel
  float* zero_row;
  float* line_in;
  float* line_out;
};

Buffers Carve(float* base, std::size_t width, std::size_t height) {
  float* p = base;
  while (reinterpret_cast<std::uintptr_t>(p) % (layout::kAlign * sizeof(float)) != 0) ++p;
  Buffers b{};
  b.stride = layout::stride(width);
  b.ring_rows = layout::ring_rows(height);
  for (std::size_t c = 0; c < layout::kChannels; ++c) {
    b.rings[c] = p;
    b.states[c] = p + b.ring_rows * b.stride;
    b.rows[c] = b.states[c] + 9 * b.stride;
    p += layout::channel_size(width, height);
  }
  b.zero_row = p;
  p += b.stride;
  b.line_in = p;
  p += layout::kLineSize;
  b.line_out = p;
  return b;
}

// One blur of a plane pair: the row pass reads `a`, or a[i] * b[i] when `b` is set (the product
// planes of the driver, formed on the fly with the same single multiplication).
struct Channel {
  const float* a = nullptr;
  const float* b = nullptr;
  std::size_t in_stride = 0;  // floats from one row of a and b to the next
  float* ring = nullptr;
  std::size_t ring_rows = 0;  // row r of the plane sits in ring row r % ring_rows
  float* state = nullptr;
  float* row = nullptr;   // holds the channel's output row when on_row runs
  float* band = nullptr;  // the vector path's output rows of one run of steps
  // Vector path: y(n - 1) and y(n - 2) of each term, between runs of column steps.
  float* y1[3] = {};
  float* y2[3] = {};
  // Scalar path: three buffers of three terms, rotated after each step.
  float* prev2 = nullptr;
  float* prev1 = nullptr;
  float* cur = nullptr;
};

float* RingRow(const Channel& ch, std::size_t row, std::size_t stride) {
  return ch.ring + (row % ch.ring_rows) * stride;
}

// Zeroes what the passes read before they write it (but for the scalar path's states) and
// points each channel at its ring rows and states.
void SetUpBands(Channel* channels, std::size_t count, std::size_t width, std::size_t tile_rows,
                const Buffers& buf) {
  const std::size_t stride = buf.stride;
  std::memset(buf.zero_row, 0, stride * sizeof(float));
  for (std::size_t c = 0; c < count; ++c) {
    Channel& ch = channels[c];
    // A plane with no more rows than the ring never wraps it.
    ch.ring_rows = std::min(RingRows(tile_rows), buf.ring_rows);
    // Columns past the width are computed with the rest and never stored: keep them defined.
    for (std::size_t r = 0; r < ch.ring_rows; ++r) {
      std::memset(ch.ring + r * stride + width, 0, (stride - width) * sizeof(float));
    }
    for (int k = 0; k < 3; ++k) {
      ch.y1[k] = ch.state + k * stride;
      ch.y2[k] = ch.state + (3 + k) * stride;
    }
    ch.prev2 = ch.state;
    ch.prev1 = ch.state + 3 * width;
    ch.cur = ch.state + 6 * width;
  }
}

// ---------------------------------------------------------------------------------------------
// Scalar path: the reference line filter, one row per tile, and the reference column step over
// a whole row (a strip of `width` columns).

void ScalarRowTile(const Channel& ch, std::size_t width, std::size_t r, float* tmp,
                   std::size_t stride) {
  const float* src = ch.a + r * ch.in_stride;
  if (ch.b != nullptr) {
    metric::multiply_plane(std::span<const float>(src, width),
                           std::span<const float>(ch.b + r * ch.in_stride, width),
                           std::span<float>(tmp, width));
    src = tmp;
  }
  gaussian::filter_row(std::span<const float>(src, width),
                       std::span<float>(RingRow(ch, r, stride), width));
}

void ScalarColumnStep(Channel& ch, const float* left, const float* right, std::size_t width,
                      float* out) {
  const std::size_t states = 3 * width;
  gaussian::column_step(std::span<const float>(left, width), std::span<const float>(right, width),
                        std::span<const float>(ch.prev2, states),
                        std::span<const float>(ch.prev1, states), std::span<float>(ch.cur, states),
                        out != nullptr ? std::span<float>(out, width) : std::span<float>());
  std::swap(ch.prev2, ch.prev1);
  std::swap(ch.prev1, ch.cur);
}

// The states of y(n - 1) and y(n - 2) before the first column step: zero.
void ZeroScalarStates(Channel* channels, std::size_t count, std::size_t width) {
  for (std::size_t c = 0; c < count; ++c) {
    std::memset(channels[c].prev2, 0, 6 * width * sizeof(float));
  }
}

// Runs the blur of every channel over a plane of width x height values, one row at a time, and
// calls on_row(n) once for each output row n = 0 ... height - 1, in order, when every channel's
// row n sits in its `row` buffer. `tmp` holds a row of width values.
template <class OnRow>
void ScalarBlurBands(Channel* channels, std::size_t count, std::size_t width, std::size_t height,
                     const Buffers& buf, const OnRow& on_row) {
  SetUpBands(channels, count, width, 1, buf);
  ZeroScalarStates(channels, count, width);
  const std::size_t stride = buf.stride;
  const auto rows = static_cast<std::ptrdiff_t>(height);
  std::ptrdiff_t n = -kRightTap;
  for (std::size_t r = 0; r < height; ++r) {
    for (std::size_t c = 0; c < count; ++c) {
      ScalarRowTile(channels[c], width, r, buf.line_in, stride);
    }
    // The steps whose lower operand n + 4 exists now (or all that remain after the last row).
    const auto end = static_cast<std::ptrdiff_t>(r + 1);
    const std::ptrdiff_t last = end == rows ? rows - 1 : end - 1 - kRightTap;
    for (; n <= last; ++n) {
      for (std::size_t c = 0; c < count; ++c) {
        Channel& ch = channels[c];
        const float* left = n >= kLeftTap ? RingRow(ch, n - kLeftTap, stride) : buf.zero_row;
        const float* right =
            n + kRightTap < rows ? RingRow(ch, n + kRightTap, stride) : buf.zero_row;
        ScalarColumnStep(ch, left, right, width, n >= 0 ? ch.row : nullptr);
      }
      if (n >= 0) on_row(static_cast<std::size_t>(n));
    }
  }
}

#if VELQUON_FUSED_TARGET

// ---------------------------------------------------------------------------------------------
// Vector path.

using DF = hn::ScalableTag<float>;  // column pass: one column per lane
using VF = hn::Vec<DF>;

// The row pass of rows r0 .. r0 + kRows - 1 into the channel's ring. Column tiles run left to
// right; the last one is moved left to end at the last column, so that it overlaps the one
// before and rewrites a few values with the same bits. The recursion follows each tile as far as
// its right operands reach, and each finished tile goes back at once. The transposed lines are
// a window of columns (see layout::kWindowColumns), column n of the row at in[(n - o) * kRows]
// and out[(n - o) * kRows] for the window's origin o, so they are read and written while they
// are still in the first-level cache.
template <std::size_t kRows, bool kProduct>
void VectorRowTile(const Channel& ch, std::size_t width, std::size_t r0, float* line_in,
                   float* line_out, std::size_t stride) {
  float* rows[kRows];
  for (std::size_t j = 0; j < kRows; ++j) rows[j] = RingRow(ch, r0 + j, stride);
  const float* a = ch.a + r0 * ch.in_stride;
  const float* b = kProduct ? ch.b + r0 * ch.in_stride : nullptr;
  float* in = line_in + layout::kPadBefore * kRows;
  float* out = line_out + layout::kPadBefore * kRows;
  // The columns before the first read as zero.
  std::memset(line_in, 0, layout::kPadBefore * kRows * sizeof(float));
  std::size_t o = 0;
  const auto column = [&](float* line, std::ptrdiff_t n) {
    return line + (n - static_cast<std::ptrdiff_t>(o)) * static_cast<std::ptrdiff_t>(kRows);
  };

  const tile::Tile<kRows> d;
  using V = hn::Vec<decltype(d)>;
  const V a0 = hn::Set(d, kA[0]), a1 = hn::Set(d, kA[1]), a2 = hn::Set(d, kA[2]);
  const V b0 = hn::Set(d, kB[0]), b1 = hn::Set(d, kB[1]), b2 = hn::Set(d, kB[2]);
  V p0 = hn::Zero(d), p1 = hn::Zero(d), p2 = hn::Zero(d);  // y(n - 1)
  V q0 = hn::Zero(d), q1 = hn::Zero(d), q2 = hn::Zero(d);  // y(n - 2)
  // p = A s, u = p - y(n - 2), y = fused B y(n - 1) + u: the row pass's order.
  const auto step = [&](const float* at) HWY_ATTR {
    const V s = hn::Add(hn::Load(d, at - kLeftTap * kRows), hn::Load(d, at + kRightTap * kRows));
    const V y0 = hn::MulAdd(b0, p0, hn::Sub(hn::Mul(a0, s), q0));
    const V y1 = hn::MulAdd(b1, p1, hn::Sub(hn::Mul(a1, s), q1));
    const V y2 = hn::MulAdd(b2, p2, hn::Sub(hn::Mul(a2, s), q2));
    q0 = p0, q1 = p1, q2 = p2;
    p0 = y0, p1 = y1, p2 = y2;
    return hn::Add(hn::Add(y0, y1), y2);
  };

  auto n = -static_cast<std::ptrdiff_t>(kRightTap);  // next output column
  std::size_t out_c = 0;                             // next tile to transpose back
  for (std::size_t c = 0; c < width; c += kRows) {
    const std::size_t x = std::min(c, width - kRows);
    if (x + kRows - o > layout::kWindowColumns) {
      // The window is full: the columns from the first that the next steps or the tile waiting
      // to go back read, up to the last loaded (c - 1), move to its front (at most 12).
      const auto keep =
          static_cast<std::size_t>(std::min(static_cast<std::ptrdiff_t>(out_c), n - kLeftTap));
      const std::size_t from = (keep - o) * kRows;
      std::memmove(in, in + from, (c - keep) * kRows * sizeof(float));
      std::memmove(out, out + from, (c - keep) * kRows * sizeof(float));
      o = keep;
    }
    tile::TileIn<kRows, kProduct>(a, b, ch.in_stride, x, column(in, x));
    // Output n needs column n + 4; the columns past the last read as zero.
    const bool last = c + kRows >= width;
    if (last) std::memset(column(in, width), 0, layout::kPadAfter * kRows * sizeof(float));
    const auto ready = static_cast<std::ptrdiff_t>(last ? width - 1 : x + kRows - 1 - kRightTap);
    for (; n < 0; ++n) step(column(in, n));
    for (; n <= ready; ++n) hn::Store(step(column(in, n)), d, column(out, n));
    for (; out_c < width; out_c += kRows) {
      const std::size_t xo = std::min(out_c, width - kRows);
      if (static_cast<std::ptrdiff_t>(xo + kRows) > n) break;
      tile::TileOut<kRows>(column(out, xo), rows, xo);
    }
  }
}

// Column steps of `rows` consecutive rows for one vector of columns from x on, the states in
// registers from the first row to the last: t = fused y(n - 2) - B y(n - 1), y = fused A s - t,
// row after row. The first run of a plane starts from zero states, and its first 4 steps,
// before row 0, give no output; output row k goes to out + k * stride. (Two vectors at once run
// out of registers and are slower.)
HWY_INLINE void ColumnRun(Channel& ch, const float* const* left, const float* const* right,
                          std::size_t rows, float* out, std::size_t stride, std::size_t x,
                          bool first) {
  const DF d;
  const VF a0 = hn::Set(d, kA[0]), a1 = hn::Set(d, kA[1]), a2 = hn::Set(d, kA[2]);
  const VF b0 = hn::Set(d, kB[0]), b1 = hn::Set(d, kB[1]), b2 = hn::Set(d, kB[2]);
  const auto state = [&](const float* at)
                         HWY_ATTR { return first ? hn::Zero(d) : hn::Load(d, at + x); };
  VF p0 = state(ch.y1[0]), p1 = state(ch.y1[1]), p2 = state(ch.y1[2]);  // y(n - 1)
  VF q0 = state(ch.y2[0]), q1 = state(ch.y2[1]), q2 = state(ch.y2[2]);  // y(n - 2)
  const auto step = [&](std::size_t k) HWY_ATTR {
    const VF s = hn::Add(hn::Load(d, left[k] + x), hn::Load(d, right[k] + x));
    const VF v0 = hn::MulSub(a0, s, hn::NegMulAdd(b0, p0, q0));
    const VF v1 = hn::MulSub(a1, s, hn::NegMulAdd(b1, p1, q1));
    const VF v2 = hn::MulSub(a2, s, hn::NegMulAdd(b2, p2, q2));
    q0 = p0, q1 = p1, q2 = p2;
    p0 = v0, p1 = v1, p2 = v2;
    return hn::Add(hn::Add(v0, v1), v2);
  };
  const std::size_t skip = first ? kRightTap : 0;
  for (std::size_t k = 0; k < skip; ++k) step(k);
  for (std::size_t k = skip; k < rows; ++k) hn::Store(step(k), d, out + (k - skip) * stride + x);
  hn::Store(p0, d, ch.y1[0] + x), hn::Store(p1, d, ch.y1[1] + x);
  hn::Store(p2, d, ch.y1[2] + x);
  hn::Store(q0, d, ch.y2[0] + x), hn::Store(q1, d, ch.y2[1] + x);
  hn::Store(q2, d, ch.y2[2] + x);
}

// Column steps n0 ... n0 + rows - 1 of a channel over all columns, one vector of columns after
// another, into the channel's band rows. Columns up to the vector-rounded width are computed;
// the stride holds them.
void VectorColumnRun(Channel& ch, std::ptrdiff_t n0, std::size_t rows, std::size_t width,
                     std::size_t height, const Buffers& buf) {
  const float* left[layout::kBandRows];
  const float* right[layout::kBandRows];
  const auto h = static_cast<std::ptrdiff_t>(height);
  for (std::size_t k = 0; k < rows; ++k) {
    const std::ptrdiff_t n = n0 + static_cast<std::ptrdiff_t>(k);
    left[k] = n >= kLeftTap ? RingRow(ch, n - kLeftTap, buf.stride) : buf.zero_row;
    right[k] = n + kRightTap < h ? RingRow(ch, n + kRightTap, buf.stride) : buf.zero_row;
  }
  const bool first = n0 == -kRightTap;
  const std::size_t lanes = hn::Lanes(DF());
  for (std::size_t x = 0; x < width; x += lanes) {
    ColumnRun(ch, left, right, rows, ch.band, buf.stride, x, first);
  }
}

// Whether tiles of kRows rows fit a width x height plane.
template <std::size_t kRows>
constexpr bool TilesFit(std::size_t width, std::size_t height) {
  return kRows <= tile::kMaxRows && height >= kRows && width >= kRows;
}

// ScalarBlurBands with tiles of kRows rows, which must fit the plane.
//
// Row tiles are taken top to bottom (the last one moved up to end at the last row, rewriting a
// few rows with the same bits). After a tile ending at row e the column steps run up to
// n = e - 5, the last whose lower operand n + 4 exists (or to the end). The next tile
// overwrites the ring slots of rows up to e + T - 1 - R, and the next step still needs row
// e - 10, so the ring needs R > T + 9 rows.
template <std::size_t kRows, class OnRow>
void VectorBlurBands(Channel* channels, std::size_t count, std::size_t width, std::size_t height,
                     const Buffers& buf, const OnRow& on_row) {
  static_assert(kRows + 4 <= layout::kBandRows);
  SetUpBands(channels, count, width, kRows, buf);
  const std::size_t stride = buf.stride;
  const auto rows = static_cast<std::ptrdiff_t>(height);
  std::ptrdiff_t n = -kRightTap;
  for (std::size_t r = 0; r < height; r += kRows) {
    const std::size_t r0 = std::min(r, height - kRows);
    for (std::size_t c = 0; c < count; ++c) {
      if (channels[c].b != nullptr) {
        VectorRowTile<kRows, true>(channels[c], width, r0, buf.line_in, buf.line_out, stride);
      } else {
        VectorRowTile<kRows, false>(channels[c], width, r0, buf.line_in, buf.line_out, stride);
      }
    }
    const auto end = static_cast<std::ptrdiff_t>(r0 + kRows);
    const std::ptrdiff_t last = end == rows ? rows - 1 : end - 1 - kRightTap;
    if (n > last) continue;
    // The steps up to `last` for one channel after another, then the rows in order.
    const auto run = static_cast<std::size_t>(last - n + 1);
    for (std::size_t c = 0; c < count; ++c) {
      VectorColumnRun(channels[c], n, run, width, height, buf);
    }
    n = std::max<std::ptrdiff_t>(n, 0);  // the first run's steps before row 0 have no output
    for (std::size_t k = 0; n <= last; ++k, ++n) {
      for (std::size_t c = 0; c < count; ++c) channels[c].row = channels[c].band + k * stride;
      on_row(static_cast<std::size_t>(n));
    }
  }
}

#endif  // VELQUON_FUSED_TARGET

}  // namespace banded
}  // namespace HWY_NAMESPACE
}  // namespace metric::simd
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
