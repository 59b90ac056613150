#pragma once

// The working memory of the banded pipeline (simd/banded_blur-inl.h), the same for every target:
// sizes in floats for planes of a given width.

#include <algorithm>
#include <cstddef>

namespace metric::simd::layout {

// Rows filtered together by the row pass, at most: 8, or 4 on 128-bit targets. (Tiles of 16
// rows, on 512-bit vectors, were slower at every width: the band of rows they need outgrows
// the second-level cache.)
inline constexpr std::size_t kTileRows = 8;
// The zero columns around a transposed line: in[n - 6] for n = -4 reaches 10 before the first
// value, in[n + 4] 4 past the last.
inline constexpr std::size_t kPadBefore = 10;
inline constexpr std::size_t kPadAfter = 4;
// A band of rows that the column pass still reads (n - 6 ... n + 4) plus the tile being
// written; see VectorBlurBands for the derivation.
inline constexpr std::size_t kRingRows = kTileRows + 10;
// Steps, and output rows, of one run of column steps: a tile's rows, and after the last tile
// the 4 rows that waited for its lower operands (or, for the first, the 4 steps before row 0).
inline constexpr std::size_t kBandRows = kTileRows + 4;
// Five blurs per plane pair: s11, s22, s12, mu1, mu2.
inline constexpr std::size_t kChannels = 5;
// Every sub-buffer starts on a multiple of 16 floats (64 bytes).
inline constexpr std::size_t kAlign = 16;

inline constexpr std::size_t round_up(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// The row pass transposes a row tile into a window of its columns that slides along the rows,
// so that its two line buffers stay in the first-level cache however wide the plane. When the
// window is full, the few columns still read (at most 12) move to its front.
inline constexpr std::size_t kWindowColumns = 256;
inline constexpr std::size_t kLineSize = (kPadBefore + kWindowColumns + kPadAfter) * kTileRows;
static_assert(kLineSize % kAlign == 0);

inline std::size_t stride(std::size_t width) { return round_up(width); }
// Rows of a plane of `height` rows: neither a ring nor a run of column steps needs more rows
// than the plane has. Short planes, and so wide ones of a given area, need only what they use.
inline std::size_t ring_rows(std::size_t height) { return std::min(kRingRows, height); }
inline std::size_t band_rows(std::size_t height) { return std::min(kBandRows, height); }
// Per channel: the ring, nine state rows (the scalar path rotates three buffers of three terms;
// the vector path uses six) and the output rows of a run.
inline std::size_t channel_size(std::size_t width, std::size_t height) {
  return (ring_rows(height) + 9 + band_rows(height)) * stride(width);
}
// Channels, a zero row, two line buffers, and slack for the alignment.
inline std::size_t total_size(std::size_t width, std::size_t height) {
  return kChannels * channel_size(width, height) + stride(width) + 2 * kLineSize + kAlign;
}

}  // namespace metric::simd::layout
