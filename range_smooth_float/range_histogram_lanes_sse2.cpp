// The float range smoothing's histogram row kernel two outputs at a time, one per lane of an
// SSE2 register (range_smooth_float/range_histogram_lanes.h).
#include <emmintrin.h>

#include "range_smooth_float/range_histogram_lanes.h"
#include "range_smooth_float/range_smooth_float_rows.h"

namespace range_smooth_detail {
namespace {

struct TwoHistogramLanesSse2 {
    using Vector = __m128d;
    static constexpr int32_t kCount = 2;
    static __m128d Splat(double value) { return _mm_set1_pd(value); }
    static __m128d FromArray(const double* values) { return _mm_loadu_pd(values); }
    static void ToArray(double* values, __m128d vector) { _mm_storeu_pd(values, vector); }
    static __m128d Add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
    static __m128d Sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
    static __m128d Mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
    static __m128d AndNot(__m128d a, __m128d b) { return _mm_andnot_pd(a, b); }
    static __m128d Max(__m128d a, __m128d b) { return _mm_max_pd(a, b); }
    static __m128d Min(__m128d a, __m128d b) { return _mm_min_pd(a, b); }
    static __m128d LoadLanes(const float* const* at, ptrdiff_t offset) {
        return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(at[0] + offset), _mm_load_ss(at[1] + offset)));
    }
    static __m128d LoadRun(const float* samples) {
        return _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples))));
    }
    // Two bins in the low half.
    using Index = __m128i;
    static __m128i Truncate(__m128d values) { return _mm_cvttpd_epi32(values); }
    static __m128i SplatIndex(int32_t value) { return _mm_set1_epi32(value); }
    static __m128i IndexFromArray(const int32_t* values) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values));
    }
    static void IndexToArray(int32_t* values, __m128i index) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(values), index);
    }
    static __m128i AddIndex(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i EqualIndex(__m128i a, __m128i b) { return _mm_cmpeq_epi32(a, b); }
    static __m128i SelectIndex(__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    // The unsigned minimum (so that -1 is above every bin) by the signed comparison of the
    // values with their sign bits flipped; SSE2 has neither.
    static __m128i LowerBin(__m128i a, __m128i b) {
        const __m128i flip = _mm_set1_epi32(int32_t(0x80000000u));
        const __m128i aAbove = _mm_cmpgt_epi32(_mm_xor_si128(a, flip), _mm_xor_si128(b, flip));
        return _mm_or_si128(_mm_and_si128(aAbove, b), _mm_andnot_si128(aAbove, a));
    }
    static __m128i HigherBin(__m128i a, __m128i b) {
        b = _mm_andnot_si128(_mm_cmpeq_epi32(b, _mm_set1_epi32(kRangeBinCount)), b);
        const __m128i aAbove = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(aAbove, a), _mm_andnot_si128(aAbove, b));
    }
    // Lane 0's two counts, then lane 1's: [a0 a1 b0 b1], split into [a0 b0] and [a1 b1].
    static void CountPairs(const uint32_t* const* pairs, ptrdiff_t offset, __m128d& even,
                           __m128d& odd) {
        const __m128i both = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs[0] + offset)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs[1] + offset)));
        even = _mm_cvtepi32_pd(_mm_shuffle_epi32(both, _MM_SHUFFLE(2, 0, 2, 0)));
        odd = _mm_cvtepi32_pd(_mm_shuffle_epi32(both, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    // Lane 0's two counts [a0 a1] and lane 1's [b0 b1], as [a0 b0] and [a1 b1].
    static void CountPairs(const double* const* pairs, ptrdiff_t offset, __m128d& even,
                           __m128d& odd) {
        const __m128d first = _mm_loadu_pd(pairs[0] + offset);
        const __m128d second = _mm_loadu_pd(pairs[1] + offset);
        even = _mm_unpacklo_pd(first, second);
        odd = _mm_unpackhi_pd(first, second);
    }
};

static_assert(HistogramLanes<TwoHistogramLanesSse2>);

}  // namespace

template <typename Count, typename Output>
void HistogramRowInLanesSse2(const SmoothFloatRow<Output>& row,
                             const RangeSmoothFloatScale& scale) {
    HistogramRowInLanes<TwoHistogramLanesSse2, Count>(row, scale);
}

// The module's outputs are floats. The kernel tests' double outputs (the quotients before their
// rounding) are built from this same file into the tests alone, with QUORVANE_DOUBLE_QUOTIENTS
// (tests/CMakeLists.txt): no plan of the module calls them.
#if defined(QUORVANE_DOUBLE_QUOTIENTS)
template void HistogramRowInLanesSse2<double, double>(const SmoothFloatRow<double>&,
                                                      const RangeSmoothFloatScale&);
template void HistogramRowInLanesSse2<uint32_t, double>(const SmoothFloatRow<double>&,
                                                        const RangeSmoothFloatScale&);
#else
template void HistogramRowInLanesSse2<double, float>(const SmoothFloatRow<float>&,
                                                     const RangeSmoothFloatScale&);
template void HistogramRowInLanesSse2<uint32_t, float>(const SmoothFloatRow<float>&,
                                                       const RangeSmoothFloatScale&);
#endif

}  // namespace range_smooth_detail
