#include "icc/profile_cost.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace velquon {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > kSaturated - b ? kSaturated : a + b;
}

std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kSaturated / b ? kSaturated : a * b;
}

std::uint64_t corners(std::uint64_t inputs) {
  return inputs >= 64 ? kSaturated : std::uint64_t{1} << inputs;
}

constexpr std::uint32_t sig(const char (&text)[5]) {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) |
         (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// Big-endian fields at 64-bit offsets, so no sum of 32-bit offsets from the file can wrap.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> u8(std::uint64_t at) const { return field(at, 1); }
  std::optional<std::uint32_t> u16(std::uint64_t at) const { return field(at, 2); }
  std::optional<std::uint32_t> u32(std::uint64_t at) const { return field(at, 4); }

 private:
  std::optional<std::uint32_t> field(std::uint64_t at, int size) const {
    if (at > bytes_.size() || bytes_.size() - at < static_cast<std::uint64_t>(size)) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | bytes_[at + i];
    return value;
  }

  std::span<const std::uint8_t> bytes_;
};

class Tally {
 public:
  void work(std::uint64_t units) { cost_.work = add(cost_.work, units); }
  void entries(std::uint64_t values) { cost_.table_entries = add(cost_.table_entries, values); }
  bool over() const { return !within_budget(cost_); }
  const ProfileCost& cost() const { return cost_; }

 private:
  ProfileCost cost_;
};

// The values of a colour table whose grid points per input are single bytes at `grid`; the
// field holds 16 of them, so more inputs than that cannot be a table anyone reads.
std::uint64_t grid_entries(const Reader& r, std::uint64_t grid, std::uint32_t inputs,
                           std::uint32_t outputs) {
  if (inputs > 16) return kSaturated;
  std::uint64_t values = outputs;
  for (std::uint32_t i = 0; i < inputs; ++i) {
    auto points = r.u8(grid + i);
    if (!points) return 0;
    values = mul(values, *points);
  }
  return values;
}

// The work of a colour table beyond its step: every corner of one cell, for every output.
void colour_table(Tally& t, std::uint32_t inputs, std::uint32_t outputs) {
  t.work(mul(corners(inputs), outputs));
}

// lut8 and lut16: input curves, a matrix, a table of one grid size in every dimension and
// output curves, all always present.
void lut(const Reader& r, std::uint64_t tag, bool sixteen_bit, Tally& t) {
  auto inputs = r.u8(tag + 8);
  auto outputs = r.u8(tag + 9);
  auto grid = r.u8(tag + 10);
  if (!inputs || !outputs || !grid) return;
  t.work(4 + 9 + *inputs + *outputs);  // the four steps, the matrix and the curves
  colour_table(t, *inputs, *outputs);
  std::uint64_t in_entries = 256;
  std::uint64_t out_entries = 256;
  if (sixteen_bit) {
    auto n = r.u16(tag + 48);
    auto m = r.u16(tag + 50);
    if (!n || !m) return;
    in_entries = *n;
    out_entries = *m;
  }
  std::uint64_t cells = 1;
  for (std::uint32_t i = 0; i < *inputs; ++i) {
    cells = mul(cells, *grid);
    if (cells == kSaturated) break;
  }
  t.entries(mul(cells, *outputs));
  t.entries(mul(in_entries, *inputs));
  t.entries(mul(out_entries, *outputs));
}

// lutAtoB and lutBtoA: each of A curves, table, M curves, matrix and B curves is there when its
// offset is not zero. Curves on the input side have the inputs' count of channels.
void lut_ab(const Reader& r, std::uint64_t tag, bool a_to_b, Tally& t) {
  auto inputs = r.u8(tag + 8);
  auto outputs = r.u8(tag + 9);
  if (!inputs || !outputs) return;
  auto present = [&](std::uint64_t field) {
    auto offset = r.u32(tag + field);
    return offset && *offset != 0;
  };
  const std::uint32_t b_channels = a_to_b ? *outputs : *inputs;
  const std::uint32_t a_channels = a_to_b ? *inputs : *outputs;
  if (present(12)) t.work(1 + b_channels);  // B curves
  if (present(16)) t.work(1 + 12);          // matrix and offsets
  if (present(20)) t.work(1 + b_channels);  // M curves
  if (present(28)) t.work(1 + a_channels);  // A curves
  if (present(24)) {
    t.work(1);
    colour_table(t, *inputs, *outputs);
    t.entries(grid_entries(r, tag + *r.u32(tag + 24), *inputs, *outputs));
  }
}

// One segmented curve: its breakpoints, then formula segments of a fixed size and sampled
// segments holding their own count of values.
void segmented_curve(const Reader& r, std::uint64_t curve, Tally& t) {
  if (r.u32(curve) != sig("curf")) return;
  auto segments = r.u16(curve + 8);
  if (!segments) return;
  t.work(*segments);
  if (t.over() || *segments == 0) return;
  std::uint64_t at = curve + 12 + 4 * std::uint64_t{*segments - 1};
  for (std::uint32_t i = 0; i < *segments; ++i) {
    auto type = r.u32(at);
    if (type == sig("parf")) {
      auto function = r.u16(at + 8);
      if (!function || *function > 2) return;
      at += 12 + 4 * (*function == 0 ? 4 : 5);
    } else if (type == sig("samf")) {
      auto count = r.u32(at + 8);
      if (!count) return;
      t.entries(*count);
      if (t.over()) return;
      at += 12 + 4 * std::uint64_t{*count};
    } else {
      return;
    }
  }
}

void element(const Reader& r, std::uint64_t at, Tally& t) {
  auto type = r.u32(at);
  auto inputs = r.u16(at + 8);
  auto outputs = r.u16(at + 10);
  if (!type || !inputs || !outputs) return;
  if (*type == sig("clut")) {
    colour_table(t, *inputs, *outputs);
    t.entries(grid_entries(r, at + 12, *inputs, *outputs));
  } else if (*type == sig("matf")) {
    t.work(mul(*inputs, *outputs));
  } else if (*type == sig("cvst")) {
    t.work(*inputs);
    for (std::uint32_t i = 0; i < *inputs && !t.over(); ++i) {
      auto offset = r.u32(at + 12 + 8 * std::uint64_t{i});
      if (!offset) return;
      segmented_curve(r, at + *offset, t);
    }
  }
}

// multiProcessElements: a count of steps and where each one is; several may point at the same
// bytes, so a short tag can ask for any number of steps.
void multi_process(const Reader& r, std::uint64_t tag, Tally& t) {
  auto count = r.u32(tag + 12);
  if (!count) return;
  t.work(*count);
  for (std::uint32_t i = 0; i < *count && !t.over(); ++i) {
    auto offset = r.u32(tag + 16 + 8 * std::uint64_t{i});
    if (!offset) return;
    element(r, tag + *offset, t);
  }
}

ProfileCost tag_cost(const Reader& r, std::uint64_t tag) {
  Tally t;
  auto type = r.u32(tag);
  if (!type) return t.cost();
  switch (*type) {
    case sig("mft1"):
      lut(r, tag, false, t);
      break;
    case sig("mft2"):
      lut(r, tag, true, t);
      break;
    case sig("mAB "):
      lut_ab(r, tag, true, t);
      break;
    case sig("mBA "):
      lut_ab(r, tag, false, t);
      break;
    case sig("mpet"):
      multi_process(r, tag, t);
      break;
    default:
      break;
  }
  return t.cost();
}

}  // namespace

bool within_budget(const ProfileCost& cost) {
  return cost.work <= kProfileBudget.work && cost.table_entries <= kProfileBudget.table_entries;
}

ProfileCost profile_cost(std::span<const std::uint8_t> profile) {
  const Reader r(profile);
  ProfileCost worst;
  auto count = r.u32(128);
  if (!count) return worst;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto offset = r.u32(132 + 12 * std::uint64_t{i} + 4);
    if (!offset) break;
    const ProfileCost cost = tag_cost(r, *offset);
    worst.work = std::max(worst.work, cost.work);
    worst.table_entries = std::max(worst.table_entries, cost.table_entries);
    if (!within_budget(worst)) break;
  }
  return worst;
}

}  // namespace velquon
