// The float range smoothing's histogram row kernel four outputs at a time, one per lane of an
// AVX2 register (range_smooth_float/range_histogram_lanes.h). Built with -mavx2 alone (no FMA); called
// only where CpuHas(Isa::kAvx2). Everything it takes from the shared headers has internal
// linkage.
#if !defined(__AVX2__)
#error "range_histogram_lanes_avx2.cpp must be compiled with -mavx2"
#endif

#include <immintrin.h>

#include "range_smooth_float/range_histogram_lanes.h"
#include "range_smooth_float/range_smooth_float_rows.h"

namespace range_smooth_detail {
namespace {

struct FourHistogramLanesAvx2 {
    using Vector = __m256d;
    static constexpr int32_t kCount = 4;
    static __m256d Splat(double value) { return _mm256_set1_pd(value); }
    static __m256d FromArray(const double* values) { return _mm256_loadu_pd(values); }
    static void ToArray(double* values, __m256d vector) { _mm256_storeu_pd(values, vector); }
    static __m256d Add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
    static __m256d Sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
    static __m256d Mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
    static __m256d AndNot(__m256d a, __m256d b) { return _mm256_andnot_pd(a, b); }
    static __m256d Max(__m256d a, __m256d b) { return _mm256_max_pd(a, b); }
    static __m256d Min(__m256d a, __m256d b) { return _mm256_min_pd(a, b); }
    static __m256d LoadLanes(const float* const* at, ptrdiff_t offset) {
        return _mm256_cvtps_pd(
            _mm_setr_ps(at[0][offset], at[1][offset], at[2][offset], at[3][offset]));
    }
    static __m256d LoadRun(const float* samples) { return _mm256_cvtps_pd(_mm_loadu_ps(samples)); }
    using Index = __m128i;
    static __m128i Truncate(__m256d values) { return _mm256_cvttpd_epi32(values); }
    static __m128i SplatIndex(int32_t value) { return _mm_set1_epi32(value); }
    static __m128i IndexFromArray(const int32_t* values) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    }
    static void IndexToArray(int32_t* values, __m128i index) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values), index);
    }
    static __m128i AddIndex(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i EqualIndex(__m128i a, __m128i b) { return _mm_cmpeq_epi32(a, b); }
    static __m128i SelectIndex(__m128i mask, __m128i a, __m128i b) {
        return _mm_blendv_epi8(b, a, mask);
    }
    // The unsigned minimum, so that -1 is above every bin.
    static __m128i LowerBin(__m128i a, __m128i b) { return _mm_min_epu32(a, b); }
    static __m128i HigherBin(__m128i a, __m128i b) {
        return _mm_max_epi32(
            a, _mm_andnot_si128(_mm_cmpeq_epi32(b, _mm_set1_epi32(kRangeBinCount)), b));
    }
    // Lanes 0 and 1 as [a0 a1 b0 b1], lanes 2 and 3 as [c0 c1 d0 d1]; the even counts
    // [a0 b0 c0 d0] and the odd ones [a1 b1 c1 d1] widened to doubles.
    static void CountPairs(const uint32_t* const* pairs, ptrdiff_t offset, __m256d& even,
                           __m256d& odd) {
        const __m128 first = _mm_loadh_pi(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs[0] + offset))),
            reinterpret_cast<const __m64*>(pairs[1] + offset));
        const __m128 second = _mm_loadh_pi(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs[2] + offset))),
            reinterpret_cast<const __m64*>(pairs[3] + offset));
        even = _mm256_cvtepi32_pd(
            _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))));
        odd = _mm256_cvtepi32_pd(
            _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    // Lanes 0 and 2 as [a0 a1 c0 c1], lanes 1 and 3 as [b0 b1 d0 d1]; the even counts
    // [a0 b0 c0 d0] and the odd ones [a1 b1 c1 d1].
    static void CountPairs(const double* const* pairs, ptrdiff_t offset, __m256d& even,
                           __m256d& odd) {
        const __m256d first =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(pairs[0] + offset)),
                                 _mm_loadu_pd(pairs[2] + offset), 1);
        const __m256d second =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(pairs[1] + offset)),
                                 _mm_loadu_pd(pairs[3] + offset), 1);
        even = _mm256_unpacklo_pd(first, second);
        odd = _mm256_unpackhi_pd(first, second);
    }
};

static_assert(HistogramLanes<FourHistogramLanesAvx2>);

}  // namespace

template <typename Count, typename Output>
void HistogramRowInLanesAvx2(const SmoothFloatRow<Output>& row,
                             const RangeSmoothFloatScale& scale) {
    HistogramRowInLanes<FourHistogramLanesAvx2, Count>(row, scale);
}

// The module's outputs are floats. The kernel tests' double outputs (the quotients before their
// rounding) are built from this same file into the tests alone, with QUORVANE_DOUBLE_QUOTIENTS
// (tests/CMakeLists.txt): no plan of the module calls them.
#if defined(QUORVANE_DOUBLE_QUOTIENTS)
template void HistogramRowInLanesAvx2<double, double>(const SmoothFloatRow<double>&,
                                                      const RangeSmoothFloatScale&);
template void HistogramRowInLanesAvx2<uint32_t, double>(const SmoothFloatRow<double>&,
                                                        const RangeSmoothFloatScale&);
#else
template void HistogramRowInLanesAvx2<double, float>(const SmoothFloatRow<float>&,
                                                     const RangeSmoothFloatScale&);
template void HistogramRowInLanesAvx2<uint32_t, float>(const SmoothFloatRow<float>&,
                                                       const RangeSmoothFloatScale&);
#endif

}  // namespace range_smooth_detail
