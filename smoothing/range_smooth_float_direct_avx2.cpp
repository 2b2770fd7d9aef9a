// The float range smoothing's direct path four outputs at a time in AVX2 lanes: columns j to
// j + 3 of a row side by side, each lane summing its own window in exactly the order of the
// one-by-one sum, with the same +0 for a sample without weight as the SSE2 pairs (see
// smoothing/range_smooth_float_direct_pairs.h), so all give the same bits.
//
// This file is compiled for the baseline; only the functions after the target pragma use AVX2,
// and they are called only where CpuHas(Isa::kAvx2). The plain and the paired sums it falls back on
// for the last columns of a row are the baseline's own.
#include <immintrin.h>

#include "smoothing/range_smooth_float_paths.h"

// Everything defined from here on is compiled for AVX2, the template instantiations below
// included; the shared inline helpers of the other headers, defined above, stay baseline code.
// Clang, which builds the fuzz targets, takes the same region through its attribute pragma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace range_smooth_detail {
namespace {

inline __m256d LoadFourSamples(const float* samples) {
    return _mm256_cvtps_pd(_mm_loadu_ps(samples));
}

// S / W of the outputs at centre .. centre + 3; windowTop addresses the first window row's
// sample above-left of centre.
inline __m256d DirectQuotientQuad(const float* centre, const float* windowTop,
                                                ptrdiff_t sourceStep, int64_t size, __m256d u) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d c = LoadFourSamples(centre);
    __m256d W = zero, S = zero;
    const float* row = windowTop;
    for (int64_t dy = 0; dy < size; ++dy, row += sourceStep) {
        for (int64_t dx = 0; dx < size; ++dx) {
            const __m256d v = LoadFourSamples(row + dx);
            const __m256d distance = _mm256_andnot_pd(signBit, _mm256_sub_pd(c, v));
            const __m256d x = _mm256_sub_pd(one, _mm256_mul_pd(distance, u));
            const __m256d weighs = _mm256_cmp_pd(x, zero, _CMP_GT_OQ);  // false for NaN
            W = _mm256_add_pd(W, _mm256_and_pd(weighs, x));
            S = _mm256_add_pd(S, _mm256_and_pd(weighs, _mm256_mul_pd(v, x)));
        }
    }
    return _mm256_div_pd(S, W);
}

// Each quotient rounded to the nearest float, as the one-by-one path converts it.
inline void StoreQuad(float* output, __m256d quotients) {
    _mm_storeu_ps(output, _mm256_cvtpd_ps(quotients));
}
inline void StoreQuad(double* output, __m256d quotients) {
    _mm256_storeu_pd(output, quotients);
}

}  // namespace

template <typename Output>
void RunDirectPathInQuadsAvx2(const PlaneWalk<Output>& walk, const RangeSmoothFloatScale& scale) {
    const int64_t size = 2 * walk.radius + 1;
    const __m256d u = _mm256_set1_pd(scale.u);
    for (int32_t row = 0; row < walk.rows; ++row) {
        CallCoreNotify(kCoreRowStart);
        Output* output = DestinationRow(walk, row);
        const float* centres = SourceRow(walk, row);
        const float* windowTop = DirectWindowTop(walk, row);
        int32_t column = 0;
        for (; column + 3 < walk.columns; column += 4)
            StoreQuad(output + column, DirectQuotientQuad(centres + column, windowTop + column,
                                                          walk.sourceStep, size, u));
        DirectRowInPairs(walk, row, column, windowTop, scale);
    }
}

template void RunDirectPathInQuadsAvx2<float>(const PlaneWalk<float>&,
                                              const RangeSmoothFloatScale&);
template void RunDirectPathInQuadsAvx2<double>(const PlaneWalk<double>&,
                                               const RangeSmoothFloatScale&);

}  // namespace range_smooth_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
