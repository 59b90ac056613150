// The square tiles of the row pass: rows of a plane into a column-major line buffer (one row per
// lane) and back. Included once per target by simd/scale_simd.cc, inside its namespaces; only
// for targets where VELQUON_FUSED_TARGET holds. Data movement only: no value changes.

// Per-target include guard: toggled by foreach_target so that each target gets its copy.
#if defined(METRIC_SIMD_TILE_TRANSPOSE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef METRIC_SIMD_TILE_TRANSPOSE_INL_H_
#undef METRIC_SIMD_TILE_TRANSPOSE_INL_H_
#else
#define METRIC_SIMD_TILE_TRANSPOSE_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "colour/simd_targets.h"
#include "simd/band_layout.h"

HWY_BEFORE_NAMESPACE();
namespace metric::simd {
namespace HWY_NAMESPACE {
namespace tile {
namespace hn = hwy::HWY_NAMESPACE;

#if VELQUON_FUSED_TARGET

// The most rows the recursion runs on at once, one row per lane: 8, or 4 on 128-bit targets.
constexpr std::size_t kMaxRows = hn::MaxLanes(hn::CappedTag<float, layout::kTileRows>());

// A tile of kRows rows and as many columns (8, or 4 for planes of fewer rows or columns, or on
// 128-bit targets), one row per lane. The line buffer holds column n of its rows at n * kRows.
template <std::size_t kRows>
using Tile = hn::CappedTag<float, kRows>;

// f(0), ..., f(N - 1), unrolled, so that a tile's vectors stay in registers.
template <std::size_t... I, class F>
HWY_INLINE void Unrolled(std::index_sequence<I...>, const F& f) {
  (f(I), ...);
}
template <std::size_t N, class F>
HWY_INLINE void Unrolled(const F& f) {
  Unrolled(std::make_index_sequence<N>(), f);
}

// 4 x 4 transposes inside each 128-bit block of a, b, c and e: lane i of block k of the j-th
// vector becomes lane j of block k of the i-th. With 4-lane tiles that is the whole transpose.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void TransposeBlocks4(D d, V& a, V& b, V& c, V& e) {
  const hn::Repartition<std::uint64_t, D> d64;
  const V t0 = hn::InterleaveLower(a, b);
  const V t1 = hn::InterleaveUpper(d, a, b);
  const V t2 = hn::InterleaveLower(c, e);
  const V t3 = hn::InterleaveUpper(d, c, e);
  const auto lo64 = [&](V u, V w) HWY_ATTR {
    return hn::BitCast(d, hn::InterleaveLower(hn::BitCast(d64, u), hn::BitCast(d64, w)));
  };
  const auto hi64 = [&](V u, V w) HWY_ATTR {
    return hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, u), hn::BitCast(d64, w)));
  };
  a = lo64(t0, t2);
  b = hi64(t0, t2);
  c = lo64(t1, t3);
  e = hi64(t1, t3);
}

// Columns x .. x + 3 of row J + 4 above those of row J in v[J], columns x + 4 .. x + 7
// likewise in v[J + 4], for an 8 x 8 tile; row j begins at a + j * in_stride (and
// b + j * in_stride). (A function, not a lambda: the compiler would not inline the lambda.)
template <bool kProduct, std::size_t J, class D, class V = hn::Vec<D>>
HWY_INLINE void TileInHalves(D d, const float* a, const float* b, std::size_t in_stride,
                             std::size_t x, V* v) {
  const hn::Half<D> dh;
  const float* ra = a + J * in_stride + x;
  const float* ra4 = ra + 4 * in_stride;
  auto lo = hn::LoadU(dh, ra), hi = hn::LoadU(dh, ra4);
  auto lo_right = hn::LoadU(dh, ra + 4), hi_right = hn::LoadU(dh, ra4 + 4);
  if constexpr (kProduct) {
    const float* rb = b + J * in_stride + x;
    const float* rb4 = rb + 4 * in_stride;
    lo = hn::Mul(lo, hn::LoadU(dh, rb));
    hi = hn::Mul(hi, hn::LoadU(dh, rb4));
    lo_right = hn::Mul(lo_right, hn::LoadU(dh, rb + 4));
    hi_right = hn::Mul(hi_right, hn::LoadU(dh, rb4 + 4));
  }
  v[J] = hn::Combine(d, hi, lo);
  v[J + 4] = hn::Combine(d, hi_right, lo_right);
}

// kRows rows from `a` (times those of `b` when kProduct: the product planes formed on the fly
// with the same single multiplication), columns x .. x + kRows - 1, into the line buffer
// transposed: column x + k at at + k * kRows. With 8 x 8 tiles the halves of rows j and j + 4
// are loaded into one vector, so that the halves of the tile need no shuffle across blocks: the
// block transposes leave column k whole.
template <std::size_t kRows, bool kProduct>
HWY_INLINE void TileIn(const float* a, const float* b, std::size_t in_stride, std::size_t x,
                       float* at) {
  static_assert(hn::MaxLanes(Tile<kRows>()) == kRows && (kRows == 4 || kRows == 8));
  const Tile<kRows> d;
  hn::Vec<Tile<kRows>> v[kRows];
  if constexpr (kRows == 8) {
    TileInHalves<kProduct, 0>(d, a, b, in_stride, x, v);
    TileInHalves<kProduct, 1>(d, a, b, in_stride, x, v);
    TileInHalves<kProduct, 2>(d, a, b, in_stride, x, v);
    TileInHalves<kProduct, 3>(d, a, b, in_stride, x, v);
    TransposeBlocks4(d, v[0], v[1], v[2], v[3]);
    TransposeBlocks4(d, v[4], v[5], v[6], v[7]);
  } else {
    Unrolled<kRows>([&](std::size_t j) HWY_ATTR {
      const std::size_t i = j * in_stride + x;
      v[j] = hn::LoadU(d, a + i);
      if constexpr (kProduct) v[j] = hn::Mul(v[j], hn::LoadU(d, b + i));
    });
    TransposeBlocks4(d, v[0], v[1], v[2], v[3]);
  }
  Unrolled<kRows>([&](std::size_t j) HWY_ATTR { hn::Store(v[j], d, at + j * kRows); });
}

// The transposed tile back into its rows: columns x .. x + kRows - 1 of rows[0 .. kRows - 1];
// with 8 x 8 tiles the block transposes leave rows j and j + 4 in the halves of vectors j and
// j + 4, stored half by half.
template <std::size_t kRows>
HWY_INLINE void TileOut(const float* at, float* const* rows, std::size_t x) {
  static_assert(hn::MaxLanes(Tile<kRows>()) == kRows && (kRows == 4 || kRows == 8));
  const Tile<kRows> d;
  hn::Vec<Tile<kRows>> v[kRows];
  Unrolled<kRows>([&](std::size_t j) HWY_ATTR { v[j] = hn::Load(d, at + j * kRows); });
  if constexpr (kRows == 8) {
    const hn::Half<Tile<kRows>> dh;
    TransposeBlocks4(d, v[0], v[1], v[2], v[3]);
    TransposeBlocks4(d, v[4], v[5], v[6], v[7]);
    Unrolled<4>([&](std::size_t j) HWY_ATTR {
      float* top = rows[j] + x;
      float* bottom = rows[j + 4] + x;
      hn::StoreU(hn::LowerHalf(dh, v[j]), dh, top);
      hn::StoreU(hn::LowerHalf(dh, v[j + 4]), dh, top + 4);
      hn::StoreU(hn::UpperHalf(dh, v[j]), dh, bottom);
      hn::StoreU(hn::UpperHalf(dh, v[j + 4]), dh, bottom + 4);
    });
  } else {
    TransposeBlocks4(d, v[0], v[1], v[2], v[3]);
    Unrolled<kRows>([&](std::size_t j) HWY_ATTR { hn::StoreU(v[j], d, rows[j] + x); });
  }
}

#endif  // VELQUON_FUSED_TARGET

}  // namespace tile
}  // namespace HWY_NAMESPACE
}  // namespace metric::simd
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
