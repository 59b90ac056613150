// The per-pixel terms of both maps in vectors, added to their sums one pixel after another in
// row order, as the scalar reference of lib/map_kernels.h adds them. Included once per target by
// simd/scale_simd.cc.

// Per-target include guard: toggled by foreach_target so that each target gets its copy.
#if defined(METRIC_SIMD_MAP_TERMS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef METRIC_SIMD_MAP_TERMS_INL_H_
#undef METRIC_SIMD_MAP_TERMS_INL_H_
#else
#define METRIC_SIMD_MAP_TERMS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>

#include "colour/simd_targets.h"
#include "lib/map_kernels.h"
#include "lib/maps.h"
#include "simd/scale_simd.h"

HWY_BEFORE_NAMESPACE();
namespace metric::simd {
namespace HWY_NAMESPACE {
namespace map_terms {
namespace hn = hwy::HWY_NAMESPACE;

#if VELQUON_FUSED_TARGET

using DM = hn::ScalableTag<float>;  // one pixel per lane
using VM = hn::Vec<DM>;

// maxNum(v, 0.0): a NaN fails the comparison and gives 0.0, and so do -0 and negatives.
template <class D, class V>
HWY_INLINE V MaxNumZero(D d, V v) {
  return hn::IfThenElseZero(hn::Gt(v, hn::Zero(d)), v);
}

template <class D, class V>
HWY_INLINE V FourthPower(D, V v) {
  const V sq = hn::Mul(v, v);
  return hn::Mul(sq, sq);
}

using DH = hn::Half<DM>;
using DD = hn::Rebind<double, DH>;  // half a float vector's lanes, widened

// A sum and the sum of fourth powers of the same terms, one per lane of a 128-bit vector.
using D2 = hn::Full128<double>;
using V2 = hn::Vec<D2>;

HWY_INLINE V2 LoadPair(double sum, double sum4) {
  HWY_ALIGN const double pair[2] = {sum, sum4};
  return hn::Load(D2(), pair);
}

HWY_INLINE void StorePair(V2 pair, double& sum, double& sum4) {
  HWY_ALIGN double out[2];
  hn::Store(pair, D2(), out);
  sum = out[0];
  sum4 = out[1];
}

// Adds the terms t of consecutive pixels, and their fourth powers t4, pixel after pixel to the
// pair: each lane is still one sum taken in pixel order, with half the additions of one scalar
// add per sum and pixel (the adds, not the latency, bound the map loop).
HWY_INLINE V2 AddTermPairs(DD dd, hn::Vec<DD> t, hn::Vec<DD> t4, V2 pair) {
  constexpr std::size_t kMax = hn::MaxLanes(DD());
  // Pixels 0, 2, 4... and 1, 3, 5..., each as (term, fourth power).
  HWY_ALIGN double even[kMax], odd[kMax];
  hn::Store(hn::InterleaveLower(dd, t, t4), dd, even);
  hn::Store(hn::InterleaveUpper(dd, t, t4), dd, odd);
  for (std::size_t j = 0; j < hn::Lanes(dd); j += 2) {
    pair = hn::Add(pair, hn::Load(D2(), even + j));
    pair = hn::Add(pair, hn::Load(D2(), odd + j));
  }
  return pair;
}

// The SSIM terms of lanes, added to (error, error4).
HWY_INLINE V2 SsimTerms(const float* mu1, const float* mu2, const float* s11, const float* s22,
                        const float* s12, V2 sums) {
  const DM d;
  const DH dh;
  const DD dd;
  const VM m1 = hn::LoadU(d, mu1), m2 = hn::LoadU(d, mu2);
  const VM c2 = hn::Set(d, kSsimC2);
  const VM diff = hn::Sub(m1, m2);
  const VM num_m = hn::NegMulAdd(diff, diff, hn::Set(d, 1.0f));
  const VM num_s = hn::MulAdd(hn::Set(d, 2.0f), hn::Sub(hn::LoadU(d, s12), hn::Mul(m1, m2)), c2);
  const VM den = hn::Add(hn::Add(hn::Sub(hn::LoadU(d, s11), hn::Mul(m1, m1)),
                                 hn::Sub(hn::LoadU(d, s22), hn::Mul(m2, m2))),
                         c2);
  const VM ssim = hn::Div(hn::Mul(num_m, num_s), den);
  const auto one = hn::Set(dd, 1.0);
  const auto lo = MaxNumZero(dd, hn::Sub(one, hn::PromoteTo(dd, hn::LowerHalf(dh, ssim))));
  const auto hi = MaxNumZero(dd, hn::Sub(one, hn::PromoteTo(dd, hn::UpperHalf(dh, ssim))));
  sums = AddTermPairs(dd, lo, FourthPower(dd, lo), sums);
  return AddTermPairs(dd, hi, FourthPower(dd, hi), sums);
}

// The edge terms of lanes, added to (artifact, artifact4) and (detail loss, detail loss4).
HWY_INLINE void EdgeTerms(const float* img1, const float* mu1, const float* img2, const float* mu2,
                          V2& artifacts, V2& details) {
  const DM d;
  const DH dh;
  const DD dd;
  const VM a = hn::Abs(hn::Sub(hn::LoadU(d, img2), hn::LoadU(d, mu2)));
  const VM b = hn::Abs(hn::Sub(hn::LoadU(d, img1), hn::LoadU(d, mu1)));
  const auto one = hn::Set(dd, 1.0);
  const auto halves = [&](auto av, auto bv) HWY_ATTR {
    const auto q =
        hn::Div(hn::Add(hn::PromoteTo(dd, av), one), hn::Add(hn::PromoteTo(dd, bv), one));
    const auto diff = hn::Sub(q, one);
    const auto artifact = MaxNumZero(dd, diff);
    const auto detail = MaxNumZero(dd, hn::Neg(diff));
    artifacts = AddTermPairs(dd, artifact, FourthPower(dd, artifact), artifacts);
    details = AddTermPairs(dd, detail, FourthPower(dd, detail), details);
  };
  halves(hn::LowerHalf(dh, a), hn::LowerHalf(dh, b));
  halves(hn::UpperHalf(dh, a), hn::UpperHalf(dh, b));
}

#endif  // VELQUON_FUSED_TARGET

void SsimRow(const float* mu1, const float* mu2, const float* s11, const float* s22,
             const float* s12, std::size_t width, maps::SsimSums& sums) {
  std::size_t i = 0;
#if VELQUON_FUSED_TARGET
  const std::size_t lanes = hn::Lanes(DM());
  V2 pair = LoadPair(sums.error, sums.error4);
  for (; i + lanes <= width; i += lanes) {
    pair = SsimTerms(mu1 + i, mu2 + i, s11 + i, s22 + i, s12 + i, pair);
  }
  StorePair(pair, sums.error, sums.error4);
#endif
  const std::size_t rest = width - i;
  maps::accumulate_ssim_row({mu1 + i, rest}, {mu2 + i, rest}, {s11 + i, rest}, {s22 + i, rest},
                            {s12 + i, rest}, sums);
}

void EdgeRow(const float* img1, const float* mu1, const float* img2, const float* mu2,
             std::size_t width, maps::EdgeSums& sums) {
  std::size_t i = 0;
#if VELQUON_FUSED_TARGET
  const std::size_t lanes = hn::Lanes(DM());
  V2 artifacts = LoadPair(sums.artifact, sums.artifact4);
  V2 details = LoadPair(sums.detail_loss, sums.detail_loss4);
  for (; i + lanes <= width; i += lanes) {
    EdgeTerms(img1 + i, mu1 + i, img2 + i, mu2 + i, artifacts, details);
  }
  StorePair(artifacts, sums.artifact, sums.artifact4);
  StorePair(details, sums.detail_loss, sums.detail_loss4);
#endif
  const std::size_t rest = width - i;
  maps::accumulate_edge_row({img1 + i, rest}, {mu1 + i, rest}, {img2 + i, rest}, {mu2 + i, rest},
                            sums);
}

// Both maps of one row in one loop: six independent sums, so their latency chains overlap.
void BothRow(const float* img1, const float* img2, const float* const* blurred, std::size_t width,
             PlaneSums& sums) {
  const float* s11 = blurred[0];
  const float* s22 = blurred[1];
  const float* s12 = blurred[2];
  const float* mu1 = blurred[3];
  const float* mu2 = blurred[4];
  std::size_t i = 0;
#if VELQUON_FUSED_TARGET
  const std::size_t lanes = hn::Lanes(DM());
  V2 errors = LoadPair(sums.ssim.error, sums.ssim.error4);
  V2 artifacts = LoadPair(sums.edge.artifact, sums.edge.artifact4);
  V2 details = LoadPair(sums.edge.detail_loss, sums.edge.detail_loss4);
  for (; i + lanes <= width; i += lanes) {
    errors = SsimTerms(mu1 + i, mu2 + i, s11 + i, s22 + i, s12 + i, errors);
    EdgeTerms(img1 + i, mu1 + i, img2 + i, mu2 + i, artifacts, details);
  }
  StorePair(errors, sums.ssim.error, sums.ssim.error4);
  StorePair(artifacts, sums.edge.artifact, sums.edge.artifact4);
  StorePair(details, sums.edge.detail_loss, sums.edge.detail_loss4);
#endif
  const std::size_t rest = width - i;
  maps::accumulate_ssim_row({mu1 + i, rest}, {mu2 + i, rest}, {s11 + i, rest}, {s22 + i, rest},
                            {s12 + i, rest}, sums.ssim);
  maps::accumulate_edge_row({img1 + i, rest}, {mu1 + i, rest}, {img2 + i, rest}, {mu2 + i, rest},
                            sums.edge);
}

}  // namespace map_terms
}  // namespace HWY_NAMESPACE
}  // namespace metric::simd
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
