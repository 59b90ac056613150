#include "lib/score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

#include "colour/invariant.h"
#include "lib/score_mapping.h"
#include "test_util.h"

namespace metric {
namespace {

using testing::bits;

std::string eight_decimals(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.8f", v);
  return text;
}

Msssim records(std::size_t count) {
  Msssim m;
  for (std::size_t i = 0; i < count; ++i) m.scale_stats.push_back(ScaleStats{});
  return m;
}

// `count` zero records but for one norm: element `element` of record `record`'s SSIM norms, or
// of its edge norms.
Msssim records_with(std::size_t count, std::size_t record, bool ssim, std::size_t element,
                    double value) {
  Msssim m = records(count);
  ScaleStats& r = m.scale_stats[record];
  const std::span<double> norms = ssim ? std::span<double>(r.ssim_norms) : r.edge_norms;
  norms[element] = value;
  return m;
}

TEST(MapToScore, KnownSumsGiveKnownScores) {
  struct Case {
    double acc;
    const char* expected;
  };
  const Case cases[] = {{1.0, "83.56967843"}, {20.0, "3.07463440"}, {50.0, "-44.32674806"}};
  for (const Case& c : cases) EXPECT_EQ(eight_decimals(map_to_score(c.acc)), c.expected) << c.acc;
}

TEST(MapToScore, ZeroAndNotANumberGiveExactlyOneHundred) {
  EXPECT_EQ(bits(map_to_score(0.0)), bits(100.0));
  EXPECT_EQ(bits(map_to_score(std::numeric_limits<double>::quiet_NaN())), bits(100.0));
}

TEST(MapToScore, SumsWhoseCubicOverflowsScoreMinusInfinityNotOneHundred) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (double acc : {1e160, 1e300, kInf}) EXPECT_EQ(map_to_score(acc), -kInf) << acc;
  EXPECT_LT(map_to_score(1e100), -1e180);  // the cubic still fits: an ordinary huge score
}

TEST(MsssimScore, ZeroNormsAndEmptyListScoreOneHundred) {
  EXPECT_EQ(bits(records(0).score()), bits(100.0));
  EXPECT_EQ(bits(records(6).score()), bits(100.0));
}

TEST(MsssimScore, NotANumberNormScoresOneHundred) {
  Msssim m = records(3);
  m.scale_stats[1].edge_norms[5] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(bits(m.score()), bits(100.0));
}

// An infinite norm is the largest possible difference wherever it stands: under a zero weight
// the fused step alone would turn it into NaN and the score into that of identical images.
TEST(MsssimScore, AnyInfiniteNormScoresMinusInfinity) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::size_t count, record;
    bool ssim;
    std::size_t element;
    double value;
    double nan_elsewhere = 0.0;
  };
  const Case cases[] = {
      {"zero weight: X SSIM mean of record 0 of six", 6, 0, true, 0, kInf},
      {"zero weight: Y SSIM 4-norm of record 5 of six", 6, 5, true, 3, kInf},
      {"zero weight: B detail-loss mean of record 1 of two", 2, 1, false, 10, kInf},
      {"negative infinity under a zero weight", 6, 0, true, 0, -kInf},
      {"non-zero weight: X artifact mean of record 0 of six", 6, 0, false, 0, kInf},
      {"a NaN norm as well", 6, 0, true, 0, kInf, kNaN},
  };
  for (const Case& c : cases) {
    Msssim m = records_with(c.count, c.record, c.ssim, c.element, c.value);
    m.scale_stats[c.count - 1].edge_norms[11] = c.nan_elsewhere;
    EXPECT_EQ(weighted_sum(m), kInf) << c.name;
    EXPECT_EQ(m.score(), -kInf) << c.name;
  }
}

// The weight index runs on across records and planes: with S records plane c at record s reads
// row S c + s, so the same norm gets a different weight with two records than with six.
TEST(WeightedSum, WeightRowDependsOnTheNumberOfRecords) {
  struct Case {
    const char* name;
    std::size_t count, record;
    bool ssim;
    std::size_t element;
    double value, expected;
  };
  const Case cases[] = {
      {"two records, B artifact mean of record 0", 2, 0, false, 8, 1.0, 0.9677937080626833},
      {"six records, B artifact mean of record 0", 6, 0, false, 8, 1.0, 0.0008680556573291698},
      {"sign is cleared", 2, 0, false, 8, -1.0, 0.9677937080626833},
      {"two records, Y SSIM mean of record 1", 2, 1, true, 2, 1.0, 0.0007989109436015163},
      {"six records, Y SSIM 4-norm of record 2", 6, 2, true, 3, 1.0, 19.213238186143016},
      {"three records, B detail-loss 4-norm of record 2", 3, 2, false, 11, 1.0,
       0.001237755635509985},
  };
  for (const Case& c : cases) {
    Msssim m = records_with(c.count, c.record, c.ssim, c.element, c.value);
    EXPECT_EQ(bits(weighted_sum(m)), bits(c.expected)) << c.name;
  }
}

TEST(WeightedSum, TermsAreSummedInPlaneRecordTermOrder) {
  // Each step is fused, so acc = fma(w, v, acc); check two terms of the same plane against that.
  Msssim m = records(6);
  m.scale_stats[0].edge_norms[0] = 0.3;  // X artifact mean, row 0 term 1
  m.scale_stats[0].edge_norms[1] = 0.7;  // X artifact 4-norm, row 0 term 4
  const double expected =
      std::fma(0.0007793481682867309, 0.7, std::fma(0.0007376606707406586, 0.3, 0.0));
  EXPECT_EQ(bits(weighted_sum(m)), bits(expected));
}

TEST(MsssimScore, MoreThanSixRecordsIsABrokenInvariant) {
  try {
    records(7).score();
    ADD_FAILURE() << "no invariant failure";
  } catch (const colour::InvariantError& e) {
    EXPECT_STREQ(e.what(), "index out of bounds: the len is 108 but the index is 108");
  }
}

}  // namespace
}  // namespace metric
