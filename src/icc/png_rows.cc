#include "icc/png_rows.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "icc/growing_buffer.h"

namespace velquon {
namespace {

// Reads `count` rows to first, first + stride, ... A libpng error jumps back here, so this frame
// holds nothing with a destructor.
bool rows_step(png_structp png, std::uint8_t* first, std::uint64_t stride, std::uint64_t count) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (std::uint64_t i = 0; i < count; ++i) png_read_row(png, first + i * stride, nullptr);
  return true;
}

// Reads `count` rows of an interlace pass. libpng writes as many bytes as a whole image row
// holds whatever the pass's width, so each row lands in `scratch` and its `kept` bytes are
// copied to first, first + kept, ...
bool pass_rows_step(png_structp png, std::uint8_t* scratch, std::uint8_t* first, std::uint64_t kept,
                    std::uint64_t count) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    png_read_row(png, scratch, nullptr);
    std::memcpy(first + i * kept, scratch, kept);
  }
  return true;
}

// Appends `rows` rows of `kept` bytes at `filled`, growing the storage as they arrive. Rows
// narrower than the image go through `scratch`.
bool append_rows(png_structp png, GrowingBuffer<std::uint8_t>& store, std::uint64_t& filled,
                 std::uint64_t kept, std::uint64_t rows, std::uint8_t* scratch) {
  while (rows > 0) {
    if (store.capacity() - filled < kept) store.reach(filled, filled + kept);
    const std::uint64_t fit = std::min(rows, (store.capacity() - filled) / kept);
    std::uint8_t* at = store.data() + filled;
    if (!(scratch == nullptr ? rows_step(png, at, kept, fit)
                             : pass_rows_step(png, scratch, at, kept, fit))) {
      return false;
    }
    filled += fit * kept;
    rows -= fit;
  }
  return true;
}

// Where the pixels of one interlace pass lie in the image.
struct Pass {
  std::uint64_t first_row, first_col, row_step, col_step, rows, cols;
};

Pass pass_of(int pass, std::uint64_t width, std::uint64_t height) {
  auto u = [](int v) { return static_cast<std::uint64_t>(v); };
  Pass p{u(PNG_PASS_START_ROW(pass)),
         u(PNG_PASS_START_COL(pass)),
         u(PNG_PASS_ROW_OFFSET(pass)),
         u(PNG_PASS_COL_OFFSET(pass)),
         0,
         0};
  if (height > p.first_row) p.rows = (height - p.first_row + p.row_step - 1) / p.row_step;
  if (width > p.first_col) p.cols = (width - p.first_col + p.col_step - 1) / p.col_step;
  return p;
}

bool read_interlaced(png_structp png, const PngRowLayout& layout, colour::Vec<std::uint8_t>& out) {
  const std::uint64_t pixel = layout.pixel_bytes;
  const std::uint64_t row_bytes = std::uint64_t{layout.width} * pixel;
  std::array<Pass, 7> passes;
  for (int i = 0; i < 7; ++i) passes[i] = pass_of(i, layout.width, layout.height);
  // The first six passes hold the even rows, at least half of the image: they are kept packed
  // as they arrive and placed once all are there. The seventh holds the odd rows whole and goes
  // straight into the image, whose size the data has backed by then.
  std::uint64_t packed_total = 0;
  for (int i = 0; i < 6; ++i) packed_total += passes[i].rows * passes[i].cols * pixel;
  GrowingBuffer<std::uint8_t> store(packed_total, layout.first_bytes);
  std::uint64_t filled = 0;
  {
    auto scratch = colour::Vec<std::uint8_t>::zeroed(row_bytes);
    for (int i = 0; i < 6; ++i) {
      const Pass& p = passes[i];
      // libpng skips empty passes too.
      if (p.rows == 0 || p.cols == 0) continue;
      if (!append_rows(png, store, filled, p.cols * pixel, p.rows, scratch.data())) return false;
    }
  }

  auto image = colour::Vec<std::uint8_t>::zeroed(row_bytes * layout.height);
  {
    const colour::Vec<std::uint8_t> packed = store.take();
    const std::uint8_t* from = packed.data();
    for (int i = 0; i < 6; ++i) {
      const Pass& p = passes[i];
      for (std::uint64_t r = 0; r < p.rows && p.cols != 0; ++r) {
        std::uint8_t* to =
            image.data() + (p.first_row + r * p.row_step) * row_bytes + p.first_col * pixel;
        for (std::uint64_t c = 0; c < p.cols; ++c, from += pixel, to += p.col_step * pixel) {
          std::memcpy(to, from, pixel);
        }
      }
    }
  }
  const Pass& last = passes[6];
  if (last.rows != 0 && !rows_step(png, image.data() + last.first_row * row_bytes,
                                   last.row_step * row_bytes, last.rows)) {
    return false;
  }
  out = std::move(image);
  return true;
}

}  // namespace

bool read_png_rows(png_structp png, const PngRowLayout& layout, colour::Vec<std::uint8_t>& out) {
  if (layout.interlaced) return read_interlaced(png, layout, out);
  const std::uint64_t row_bytes = std::uint64_t{layout.width} * layout.pixel_bytes;
  GrowingBuffer<std::uint8_t> store(row_bytes * layout.height, layout.first_bytes);
  std::uint64_t filled = 0;
  if (!append_rows(png, store, filled, row_bytes, layout.height, nullptr)) return false;
  out = store.take();
  return true;
}

}  // namespace velquon
