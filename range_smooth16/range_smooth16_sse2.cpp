// The SSE2 path: 2-lane double vectors, two output rows of 4 columns at a time in the ring of row
// pairs, 8 columns of one row in the index blocks and the blocks from the source (the bodies are
// range_smooth16/range_smooth16_*.h). SSE2 is the x86-64 baseline, so this path runs anywhere.
#include <emmintrin.h>

#include <cstring>

#include "range_smooth16/range_smooth16_index_blocks.h"
#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_row_pairs.h"
#include "range_smooth16/range_smooth16_source_blocks.h"

namespace {

struct Sse2Lanes {
    using Wide = __m128i;  // 4 samples as 32-bit integers
    using Part = __m128i;  // 2 of them, in the lower 64 bits
    using Doubles = __m128d;
    // The block width decides only the speed, never an output bit: every lane keeps its own
    // sums, and the columns past the last whole block take the plain sums in the same order.
    static constexpr int kDoubleLanes = 2;
    static constexpr int kBlockColumns = 4 * kDoubleLanes;  // one 128-bit load of samples

    static void Widen(const uint16_t* samples, Wide half[2]) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
        const __m128i zero = _mm_setzero_si128();
        half[0] = _mm_unpacklo_epi16(packed, zero);
        half[1] = _mm_unpackhi_epi16(packed, zero);
    }
    static Wide Subtract(Wide a, Wide b) { return _mm_sub_epi32(a, b); }
    static void StoreWide(int32_t* at, Wide lanes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), lanes);
    }
    static Part Lower(Wide lanes) { return lanes; }
    // A byte shift keeps the upper lanes in the integer domain on their way to the weight
    // loads. _mm_unpackhi_epi64(lanes, lanes) picks the same lanes, but GCC emits a float
    // move (movhlps) for it, and on the AMD EPYC measured in December 2026 the whole path
    // then took 1.07 to 1.17 times as long on the bench scene (radius 1 to 8).
    static Part Upper(Wide lanes) { return _mm_srli_si128(lanes, 8); }
    static Doubles ToDouble(Part lanes) { return _mm_cvtepi32_pd(lanes); }
    // The weights of 2 lanes, loaded one by one; both differences travel in one 64-bit
    // register.
    static Doubles LoadWeights(const float* weights, Part differences) {
        const int64_t both = _mm_cvtsi128_si64(differences);
        return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(weights + int32_t(both)),
                                            _mm_load_ss(weights + (both >> 32))));
    }
    // The same loads, both differences read from memory in one 64-bit load.
    static Doubles LoadWeightsAt(const float* weights, const int32_t* differences) {
        int64_t both;
        std::memcpy(&both, differences, sizeof both);
        return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(weights + int32_t(both)),
                                            _mm_load_ss(weights + (both >> 32))));
    }
    static Doubles LoadDoubles(const double* at) { return _mm_loadu_pd(at); }
    static constexpr bool kRowsInAssembly = false;  // AddSourceRow's compiled loop serves
    // The weights of a group's 4 lanes: lane j's at lanes[j] + e_j, one load each.
    static void GroupWeights(const uintptr_t lanes[4], int64_t e0, int64_t e1, int64_t e2,
                             int64_t e3, Doubles weights[2]) {
        weights[0] = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(At(lanes[0], e0)),
                                                  _mm_load_ss(At(lanes[1], e1))));
        weights[1] = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(At(lanes[2], e2)),
                                                  _mm_load_ss(At(lanes[3], e3))));
    }
    static const float* At(uintptr_t lane, int64_t e) {
        return reinterpret_cast<const float*>(lane + uintptr_t(e));
    }
    // `count` samples widened to double and negated to 64 bits.
    static void WidenToDoublesAndNegated(const uint16_t* samples, ptrdiff_t count, double* values,
                         double* negated) {
        ptrdiff_t x = 0;
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= count; x += 4) {
            const __m128i four = _mm_unpacklo_epi16(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + x)), zero);
            _mm_storeu_pd(values + x, _mm_cvtepi32_pd(four));
            _mm_storeu_pd(values + x + 2, _mm_cvtepi32_pd(_mm_srli_si128(four, 8)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(negated + x),
                             _mm_sub_epi64(zero,
                                           _mm_slli_epi64(_mm_unpacklo_epi32(four, zero), 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(negated + x + 2),
                             _mm_sub_epi64(zero,
                                           _mm_slli_epi64(_mm_unpackhi_epi32(four, zero), 2)));
        }
        for (; x < count; ++x) {
            values[x] = double(samples[x]);
            const int64_t e = -4 * int64_t(samples[x]);
            std::memcpy(negated + x, &e, sizeof e);
        }
    }
    static void StoreUnaligned(double* at, Doubles value) { _mm_storeu_pd(at, value); }
    static void FinishFour(const double* weightedSums, const double* weightSums,
                           uint16_t* output) {
        const __m128i four = _mm_unpacklo_epi64(
            FinishLanes(_mm_loadu_pd(weightedSums), _mm_loadu_pd(weightSums)),
            FinishLanes(_mm_loadu_pd(weightedSums + 2), _mm_loadu_pd(weightSums + 2)));
        const __m128i bias = _mm_set1_epi32(kFullScale);
        const __m128i moved = _mm_sub_epi32(Clamp(four), bias);
        const __m128i packed = _mm_packs_epi32(moved, moved);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(output),
                         _mm_xor_si128(packed, _mm_set1_epi16(-0x8000)));
    }
    // FinishSample of 8 lanes from memory (aligned): four vectors rounded and clamped as
    // FinishSample does, narrowed to 16 bits and stored. SSE2's only 32-to-16-bit pack saturates
    // signed, so the values (0..32768) are moved down by 32768 for it and back after.
    static void FinishEight(const double* weightedSums, const double* weightSums,
                            uint16_t* output) {
        const __m128i low = _mm_unpacklo_epi64(
            FinishLanes(_mm_load_pd(weightedSums), _mm_load_pd(weightSums)),
            FinishLanes(_mm_load_pd(weightedSums + 2), _mm_load_pd(weightSums + 2)));
        const __m128i high = _mm_unpacklo_epi64(
            FinishLanes(_mm_load_pd(weightedSums + 4), _mm_load_pd(weightSums + 4)),
            FinishLanes(_mm_load_pd(weightedSums + 6), _mm_load_pd(weightSums + 6)));
        const __m128i bias = _mm_set1_epi32(kFullScale);
        const __m128i packed =
            _mm_packs_epi32(_mm_sub_epi32(Clamp(low), bias), _mm_sub_epi32(Clamp(high), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output),
                         _mm_xor_si128(packed, _mm_set1_epi16(-0x8000)));
    }
    // q = S / W + 0.5 truncated as cvttsd2si truncates (-2^31 for a lane that is not a number
    // or out of range), in the lower two 32-bit lanes.
    static __m128i FinishLanes(Doubles weightedSum, Doubles weightSum) {
        return _mm_cvttpd_epi32(_mm_add_pd(_mm_div_pd(weightedSum, weightSum), _mm_set1_pd(0.5)));
    }
    // 32-bit lanes clamped to 0..32768 by comparisons: SSE2 has no 32-bit minimum or maximum.
    static __m128i Clamp(__m128i k) {
        const __m128i full = _mm_set1_epi32(kFullScale);
        const __m128i above = _mm_cmpgt_epi32(k, full);
        const __m128i clamped =
            _mm_or_si128(_mm_and_si128(above, full), _mm_andnot_si128(above, k));
        return _mm_andnot_si128(_mm_srai_epi32(clamped, 31), clamped);
    }
    static Doubles Broadcast(double value) { return _mm_set1_pd(value); }
    static Doubles Zero() { return _mm_setzero_pd(); }
    static Doubles Add(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
    static Doubles Mul(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
    static void Store(double* at, Doubles value) { _mm_store_pd(at, value); }
};

static_assert(IndexBlockLanes<Sse2Lanes> && SourceBlockLanes<Sse2Lanes> &&
              RowPairLanes<Sse2Lanes>);

}  // namespace

void RangeSmooth16Sse2IndexBlocks(const RangeSmooth16Plane& plane) {
    SmoothPlaneInIndexBlocks<Sse2Lanes>(plane);
}

void RangeSmooth16Sse2RowPairs(const RangeSmooth16Plane& plane) {
    SmoothPlaneInRowPairs<Sse2Lanes>(plane);
}

void RangeSmooth16Sse2FromSource(const RangeSmooth16Plane& plane) {
    SmoothPlaneFromSource<Sse2Lanes>(plane);
}
