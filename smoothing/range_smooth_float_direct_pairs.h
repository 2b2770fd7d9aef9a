// The direct path two outputs at a time: columns j and j + 1 of a row side by side in the two
// lanes of an SSE2 register, each lane summing its own window in exactly the order of the
// one-by-one sum (DirectQuotient in smoothing/range_smooth_float_paths.h), so both give the
// same bits.
//
// Where a sample gets no weight the lane adds +0 instead of skipping the addition. That changes
// nothing: W and S start at +0 and are never -0 (in round-to-nearest a sum is -0 only when both
// terms are), and a sum that is not -0 stays the same when +0 is added. The mask also drops the
// product v * x of a sample without weight, which is NaN for an infinite v. This also spares
// the branch on x > 0, which noisy pictures mispredict about every other sample.
//
// Reads the two windows' samples and nothing else: the pair's two floats at window column dx
// are columns j + dx and j + 1 + dx, both inside the footprint when j + 1 is an output column.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace range_smooth_detail {

inline __m128d LoadTwoSamples(const float* samples) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples))));
}

// S / W of the outputs at centre and centre + 1; windowTop addresses the first window row's
// sample above-left of centre, sourceStep samples apart from row to row.
inline __m128d DirectQuotientPair(const float* centre, const float* windowTop,
                                  ptrdiff_t sourceStep, int64_t size, __m128d u) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d c = LoadTwoSamples(centre);
    __m128d W = zero, S = zero;
    const float* row = windowTop;
    for (int64_t dy = 0; dy < size; ++dy, row += sourceStep) {
        for (int64_t dx = 0; dx < size; ++dx) {
            const __m128d v = LoadTwoSamples(row + dx);
            const __m128d distance = _mm_andnot_pd(signBit, _mm_sub_pd(c, v));
            const __m128d x = _mm_sub_pd(one, _mm_mul_pd(distance, u));
            const __m128d weighs = _mm_cmpgt_pd(x, zero);  // false for NaN
            W = _mm_add_pd(W, _mm_and_pd(weighs, x));
            S = _mm_add_pd(S, _mm_and_pd(weighs, _mm_mul_pd(v, x)));
        }
    }
    return _mm_div_pd(S, W);
}

inline void StorePair(float* output, __m128d quotients) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(output), _mm_castps_si128(_mm_cvtpd_ps(quotients)));
}

inline void StorePair(double* output, __m128d quotients) { _mm_storeu_pd(output, quotients); }

}  // namespace range_smooth_detail
