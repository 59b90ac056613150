/*
 * Tests profile_cost and within_budget on profiles assembled byte by byte. It covers lut8, lut16,
 * lutAtoB, lutBtoA and multiProcessElements tags with known work and table-entry counts, the edges
 * of the budget, and declared sizes that overflow 64 bits. The chain builders reach exactly 512
 * work units and one unit more, and the last test checks that the colour transforms use the first
 * and refuse the second with a warning. Profiles installed on the system are also checked against
 * the budget, and that test is skipped when none are found.
 */
#include "icc/profile_cost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "icc/icc_transform.h"
#include "icc_profiles.h"

namespace velquon {
namespace {

using test::clut_element;
using test::curve_set_element;
using test::icc_profile;
using test::matrix_element;
using test::mpet_tag;
using test::segmented_curve;
using Steps = std::vector<std::size_t>;

void put(test::Bytes& out, std::uint64_t value, int bytes) {
  // Writes most significant byte first, `bytes` bytes wide: put(out, 0x10000, 4) appends 00 01 00
  // 00.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The fixed part of a lut8 ("mft1") or lut16 ("mft2") tag; the count reads no further.
test::Bytes lut_tag(const char* type, std::uint8_t inputs, std::uint8_t outputs, std::uint8_t grid,
                    std::uint16_t in_entries = 0, std::uint16_t out_entries = 0) {
  test::Bytes out(type, type + 4);
  put(out, 0, 4);
  out.insert(out.end(), {inputs, outputs, grid, 0});
  // Nine s15.16 values with 1.0 at i = 0, 4 and 8, which makes an identity 3x3 matrix.
  for (int i = 0; i < 9; ++i) put(out, i % 4 == 0 ? 0x10000 : 0, 4);
  // These two counts are also written into mft1 tags, where the count never reaches them.
  put(out, in_entries, 2);
  put(out, out_entries, 2);
  return out;
}

// A lutAtoB ("mAB ") or lutBtoA ("mBA ") tag with the parts named in `parts` (B, matrix, M,
// table, A) and, when the table is there, its grid points per input right after the header.
test::Bytes lut_ab_tag(const char* type, std::uint8_t inputs, std::uint8_t outputs,
                       const std::string& parts, const std::vector<std::uint8_t>& grid = {},
                       std::uint32_t table_at = 32) {
  test::Bytes out(type, type + 4);
  put(out, 0, 4);
  out.insert(out.end(), {inputs, outputs, 0, 0});
  for (char part : {'B', 'X', 'M', 'T', 'A'}) {
    const bool there = parts.find(part) != std::string::npos;
    // Present parts all point at offset 32, just past the 32-byte header, except the table, whose
    // offset comes from table_at. Absent parts get 0.
    put(out, !there ? 0 : part == 'T' ? table_at : 32, 4);
  }
  std::array<std::uint8_t, 16> points{};
  std::copy(grid.begin(), grid.end(), points.begin());
  out.insert(out.end(), points.begin(), points.end());
  // The precision byte 2 and three pad bytes follow the 16 grid-point bytes.
  out.insert(out.end(), {2, 0, 0, 0});
  return out;
}

test::Bytes rgb(const std::vector<test::IccTag>& tags) { return icc_profile("RGB ", tags); }

// RGB: twenty 3-in tables (25 units each) and a curve set of 3 + 3 + last_segments segments
// (4 units besides), 510 + last_segments units in all.
test::Bytes rgb_chain_ending(std::uint16_t last_segments) {
  const test::Bytes curves =
      curve_set_element({segmented_curve(3), segmented_curve(3), segmented_curve(last_segments)});
  // Twenty steps of element 0 (the table), then one step of element 1 (the curves): 20 * 25 + 4 +
  // 3 + 3 + last_segments.
  Steps steps(20, 0);
  steps.push_back(1);
  return rgb({{"D2B1", mpet_tag(3, 3, {clut_element(3, 3, 2), curves}, steps)}});
}

// CMYK: a curve set of 17 + 17 + 17 + last_segments segments (5 units besides), six 4-in,
// 4-out tables (65 units each) and a 4-in, 3-out one (49), 495 + last_segments units in all.
test::Bytes cmyk_chain_ending(std::uint16_t last_segments) {
  const test::Bytes curves =
      curve_set_element({segmented_curve(17), segmented_curve(17), segmented_curve(17),
                         segmented_curve(last_segments)});
  // Steps run curves, six 4-to-4 tables, then the 4-to-3 table. With 17 segments that totals 5 +
  // 51 + 17 + 6 * 65 + 49 = 512.
  return icc_profile(
      "CMYK", {{"D2B1", mpet_tag(4, 3, {curves, clut_element(4, 4, 2), clut_element(4, 3, 2)},
                                 {0, 1, 1, 1, 1, 1, 1, 2})}});
}

TEST(ProfileCost, CountsEveryKindOfTable) {
  const test::Bytes mpet =
      mpet_tag(3, 3,
               {curve_set_element({segmented_curve(2), segmented_curve(1, 10), segmented_curve(2)}),
                matrix_element(3, 3), clut_element(3, 3, 3)},
               {0, 1, 2});
  struct Case {
    const char* name;
    test::Bytes profile;
    ProfileCost expected;
  };
  // In the largest-tag case the work (45) comes from the mpet and the entries from the lut16, so
  // each field is a maximum over tags taken separately. The shared-bytes case gives 20 * 25 work
  // and 20 * 24 entries, because a step counts each time it is named. A table placed past the
  // tag's end adds no entries, yet its work is still counted.
  const Case cases[] = {
      {"lut16: curves, matrix, one grid size",
       rgb({{"A2B0", lut_tag("mft2", 3, 3, 17, 256, 4096)}}),
       {43, 17 * 17 * 17 * 3 + 256 * 3 + 4096 * 3}},
      {"lut8: 256-entry curves",
       rgb({{"A2B0", lut_tag("mft1", 4, 3, 9)}}),
       {68, 9 * 9 * 9 * 9 * 3 + 256 * 4 + 256 * 3}},
      {"lutAtoB: every part, a grid size per input",
       rgb({{"A2B0", lut_ab_tag("mAB ", 3, 3, "BXMTA", {5, 9, 17})}}),
       {50, 5 * 9 * 17 * 3}},
      {"lutBtoA: curves only", rgb({{"B2A0", lut_ab_tag("mBA ", 3, 3, "B")}}), {4, 0}},
      {"lutBtoA: curves each side of a table to four outputs",
       rgb({{"B2A0", lut_ab_tag("mBA ", 3, 4, "BTA", {33, 33, 33})}}),
       {42, 33 * 33 * 33 * 4}},
      {"multiProcessElements: segments, sampled points, matrix, table",
       rgb({{"D2B0", mpet}}),
       {3 + 9 + 9 + 24, 10 + 27 * 3}},
      {"steps sharing their bytes count once each", test::rgb_clut_chain(20), {500, 480}},
      {"the largest tag, not the sum",
       rgb({{"A2B0", lut_tag("mft2", 3, 3, 17, 256, 4096)}, {"D2B0", mpet}}),
       {45, 17 * 17 * 17 * 3 + 256 * 3 + 4096 * 3}},
      {"a table past the end holds nothing",
       rgb({{"A2B0", lut_ab_tag("mAB ", 3, 3, "T", {9, 9, 9}, 0xFFFFFF00u)}}),
       {25, 0}},
      {"no tags", rgb({}), {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfileCost cost = profile_cost(c.profile);
    EXPECT_EQ(cost.work, c.expected.work);
    EXPECT_EQ(cost.table_entries, c.expected.table_entries);
  }
}

// The bound itself, and declarations whose work overflows 64 bits, where wrapping arithmetic
// would find almost none.
TEST(ProfileCost, BudgetHoldsAtItsEdgeAndAgainstOverflow) {
  struct Case {
    const char* name;
    test::Bytes profile;
    bool within;
  };
  // 512 work units is the last value within budget. For entries, 128 * 128 * 128 * 8 = 2^24 is
  // accepted, and one more grid plane of 128 * 128 * 8 is refused. The grids of 1 and 0 keep the
  // tables tiny, so only the corner count, 2 to the number of inputs, overflows.
  const Case cases[] = {
      {"work at the budget", rgb_chain_ending(2), true},
      {"work one over", rgb_chain_ending(3), false},
      {"entries just under", rgb({{"A2B0", lut_ab_tag("mAB ", 3, 8, "T", {127, 128, 128})}}), true},
      {"entries at the budget", rgb({{"A2B0", lut_ab_tag("mAB ", 3, 8, "T", {128, 128, 128})}}),
       true},
      {"entries one grid plane over",
       rgb({{"A2B0", lut_ab_tag("mAB ", 3, 8, "T", {129, 128, 128})}}), false},
      {"2^64 corners", rgb({{"A2B0", lut_tag("mft1", 64, 1, 2)}}), false},
      {"2^63 corners of two outputs", rgb({{"A2B0", lut_tag("mft1", 63, 2, 1)}}), false},
      {"2^64 corners in a step", rgb({{"D2B0", mpet_tag(3, 3, {clut_element(64, 1, 0)}, {0})}}),
       false},
      {"2^32 - 1 steps claimed by a short tag",
       rgb({{"D2B0",
             [] {
               // A tag with no steps is 16 bytes: the 12-byte element head and the step count.
               test::Bytes tag = mpet_tag(3, 3, {}, {});
               // Overwrites the step count at bytes 12 to 15 with 0xFFFFFFFF, with no position
               // table behind it.
               std::fill(tag.begin() + 12, tag.begin() + 16, 0xFF);
               return tag;
             }()}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(within_budget(profile_cost(c.profile)), c.within);
  }
}

// Every profile the system ships must stay usable.
TEST(ProfileCost, InstalledProfilesAreWithinBudget) {
  std::vector<std::filesystem::path> profiles;
  for (const char* root : {"/usr/share/color/icc", "/usr/share/ghostscript"}) {
    // The error_code form turns a missing directory into an empty walk rather than an exception.
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator
             it(root, std::filesystem::directory_options::follow_directory_symlink, error),
         end;
         !error && it != end; it.increment(error)) {
      std::string extension = it->path().extension().string();
      // Extensions are compared in lower case, so .ICC and .ICM files match too.
      std::ranges::transform(extension, extension.begin(),
                             [](unsigned char ch) { return std::tolower(ch); });
      if (it->is_regular_file() && (extension == ".icc" || extension == ".icm")) {
        profiles.push_back(it->path());
      }
    }
  }
  // Machines without these directories skip the test rather than passing it with nothing checked.
  if (profiles.empty()) GTEST_SKIP() << "no ICC profiles installed";
  for (const auto& path : profiles) {
    const ProfileCost cost = profile_cost(test::read_file(path));
    EXPECT_TRUE(within_budget(cost))
        << path << ": work " << cost.work << ", table entries " << cost.table_entries;
  }
}

// At the budget the whole chain is used: it gives the colours of a single identity table. One
// unit over, the profile is refused as if no transform could be built.
TEST(ProfileCost, TransformsUseProfilesAtTheLimitAndRefuseThoseOverIt) {
  const std::string rgb_warning = "Warning: failed to create ICC transform (" +
                                  test::kObjectCreationText + "), assuming sRGB\n";
  const std::string cmyk_warning = "Warning: failed to create CMYK ICC transform (" +
                                   test::kObjectCreationText + "), using naive CMYK conversion\n";
  // A single identity table, whose colours the full chains at the budget must reproduce exactly.
  const test::Bytes rgb_single = rgb({{"D2B1", mpet_tag(3, 3, {clut_element(3, 3, 2)}, {0})}});
  const test::Bytes cmyk_single =
      icc_profile("CMYK", {{"D2B1", mpet_tag(4, 3, {clut_element(4, 3, 2)}, {0})}});

  const std::vector<std::uint8_t> rgb8 = {10, 20, 30, 200, 100, 50, 255, 255, 255};
  const std::vector<Rgb16> rgb16 = {{1000, 20000, 30000}, {65535, 0, 4660}};
  const std::vector<std::uint8_t> ink = {0, 0, 0, 0, 128, 64, 32, 16, 255, 0, 0, 0};
  auto u8 = [&](const test::Bytes& profile) {
    return apply_icc_transform_u8(Bytes::from(rgb8), ProfileBytes(profile));
  };
  auto u16 = [&](const test::Bytes& profile) {
    return apply_icc_transform_u16(colour::Vec<Rgb16>::from(rgb16), ProfileBytes(profile));
  };
  auto cmyk = [&](const test::Bytes& profile) {
    return apply_icc_transform_cmyk(ink, ProfileBytes(profile), 3);
  };
  auto as_vector = [](const auto& v) { return std::vector(v.begin(), v.end()); };

  {
    SCOPED_TRACE("RGB");
    const auto want8 = as_vector(u8(rgb_single));
    const auto want16 = as_vector(u16(rgb_single));
    // Guards the comparisons below. If the single table left the colours unchanged, a refused
    // profile's unchanged output could not be told apart from a used one.
    ASSERT_NE(want8, rgb8);
    const test::Bytes at = rgb_chain_ending(2);
    Bytes out8;
    colour::Vec<Rgb16> out16;
    // An empty stderr shows the transform was built without the fallback warning.
    EXPECT_EQ(test::capture_stderr([&] { out8 = u8(at); }), "");
    EXPECT_EQ(test::capture_stderr([&] { out16 = u16(at); }), "");
    EXPECT_EQ(as_vector(out8), want8);
    EXPECT_EQ(as_vector(out16), want16);

    const test::Bytes over = rgb_chain_ending(3);
    EXPECT_EQ(test::capture_stderr([&] { out8 = u8(over); }), rgb_warning);
    EXPECT_EQ(test::capture_stderr([&] { out16 = u16(over); }), rgb_warning);
    // When the profile is refused, the RGB input comes back unchanged.
    EXPECT_EQ(as_vector(out8), rgb8);
    EXPECT_EQ(as_vector(out16), rgb16);
  }
  {
    SCOPED_TRACE("CMYK");
    const auto want = as_vector(cmyk(cmyk_single));
    const auto naive = as_vector(naive_cmyk_to_rgb(ink, 3));
    // Likewise, the naive conversion must differ from the table's result for the CMYK fallback to
    // be detectable.
    ASSERT_NE(want, naive);
    Bytes out;
    // 17 segments in the last curve reach 512 units, and 18 segments go one unit over.
    EXPECT_EQ(test::capture_stderr([&] { out = cmyk(cmyk_chain_ending(17)); }), "");
    EXPECT_EQ(as_vector(out), want);
    EXPECT_EQ(test::capture_stderr([&] { out = cmyk(cmyk_chain_ending(18)); }), cmyk_warning);
    EXPECT_EQ(as_vector(out), naive);
  }
}

}  // namespace
}  // namespace velquon
