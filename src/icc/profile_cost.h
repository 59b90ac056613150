#pragma once

#include <cstdint>
#include <span>

namespace velquon {

// What building a colour transform from an ICC profile may cost, read from the profile's own
// tables before Little CMS reads them. A transform evaluates one tag, so each figure is the
// largest over the profile's tags.
struct ProfileCost {
  // Work per colour evaluated: one unit per processing step, plus its channels for a set of
  // curves (and every segment of a segmented curve), inputs times outputs for a matrix, and
  // the corners of one grid cell (2^inputs) times the outputs for a colour table.
  std::uint64_t work = 0;
  // Values held in one tag's colour tables and sampled curves, as the tag declares them.
  std::uint64_t table_entries = 0;
};

// Little CMS samples the chosen tag at tens of thousands of colours to build an 8-bit or a CMYK
// transform, and evaluates a floating-point tag once per pixel for 16-bit RGB, so the work is
// paid that many times over: at this budget a transform builds in under a tenth of a second and
// a 16-bit pixel costs under a microsecond. Widely shipped profiles need under 70 units.
// Large printer profiles hold 3.6 million entries in a table (33^4 cells, three outputs); the
// entry budget, over four times that, keeps what Little CMS allocates for one table to tens of
// megabytes, whatever the tag claims.
inline constexpr ProfileCost kProfileBudget{.work = 512, .table_entries = std::uint64_t{1} << 24};

// The cost of `profile`, exact as long as it is within kProfileBudget; the walk stops at the
// first tag over the budget and then reports some larger figure. Fields that lie outside the
// profile count for nothing: Little CMS refuses such a tag itself.
ProfileCost profile_cost(std::span<const std::uint8_t> profile);

bool within_budget(const ProfileCost& cost);

}  // namespace velquon
