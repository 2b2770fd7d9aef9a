// The lanes of the AVX2 strategies of the 16-bit range-weighted smoothing: 4-lane double vectors,
// 16 columns of one row in the index blocks and the blocks from the source. Only for files
// named *_avx2.cpp, which alone are built with -mavx2; everything here has internal linkage.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "range_smooth16/range_smooth16_lanes.h"
#include "range_smooth16/range_smooth16_window.h"

#if !defined(__AVX2__)
#error "range_smooth16_avx2_lanes.h needs a file compiled with -mavx2"
#endif

namespace {

// The lanes of every AVX2 strategy, with a source row's terms in the compiled loop of
// AddSourceRow (range_smooth16_row_pairs.h).
struct Avx2Lanes {
    using Wide = __m256i;  // 8 samples as 32-bit integers
    using Part = __m128i;  // 4 of them: one 128-bit half
    using Doubles = __m256d;
    // The block width decides only the speed, never an output bit: every lane keeps its own
    // sums, and the columns past the last whole block take the plain sums in the same order.
    static constexpr int kDoubleLanes = 4;
    static constexpr int kBlockColumns = 4 * kDoubleLanes;  // one 256-bit load of samples

    static void Widen(const uint16_t* samples, Wide half[2]) {
        // Two 128-bit loads, each widened as it is loaded (vpmovzxwd from memory).
        half[0] = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
        half[1] = _mm256_cvtepu16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8)));
    }
    static Wide Subtract(Wide a, Wide b) { return _mm256_sub_epi32(a, b); }
    static void StoreWide(int32_t* at, Wide lanes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), lanes);
    }
    static Part Lower(Wide lanes) { return _mm256_castsi256_si128(lanes); }
    static Part Upper(Wide lanes) { return _mm256_extracti128_si256(lanes, 1); }
    static Doubles ToDouble(Part lanes) { return _mm256_cvtepi32_pd(lanes); }
    // The weights of 4 lanes, loaded one by one; two differences travel in one 64-bit
    // register. On the AMD EPYC (Zen 3) measured in December 2026 the gather instruction took
    // 1.6 times as long for the same plane (1024 x 768 at radius 2: 19.0 ms against 12.0 ms).
    static Doubles LoadWeights(const float* weights, Part differences) {
        const int64_t first = _mm_cvtsi128_si64(differences);
        const int64_t second = _mm_extract_epi64(differences, 1);
        const __m128 low = _mm_unpacklo_ps(_mm_load_ss(weights + int32_t(first)),
                                           _mm_load_ss(weights + (first >> 32)));
        const __m128 high = _mm_unpacklo_ps(_mm_load_ss(weights + int32_t(second)),
                                            _mm_load_ss(weights + (second >> 32)));
        return _mm256_cvtps_pd(_mm_movelh_ps(low, high));
    }
    // The same loads, the differences read from memory, two in each 64-bit load: the weight
    // loads, not the arithmetic, are what the term loop waits on, so the index loads are
    // halved at the price of a shift and a sign extension each. The inserts load their operand,
    // as in GroupWeights. A 4-lane gather (vgatherdps)
    // in their place made the whole path 2.8 times as slow on the AMD EPYC measured in
    // December 2026 (bench scene, radius 8: 1423 ms against about 500 ms).
    static Doubles LoadWeightsAt(const float* weights, const int32_t* differences) {
        int64_t pair[2];
        std::memcpy(pair, differences, sizeof pair);
        __m128 lanes = _mm_load_ss(weights + int32_t(pair[0]));
        lanes[1] = weights[pair[0] >> 32];
        lanes[2] = weights[int32_t(pair[1])];
        lanes[3] = weights[pair[1] >> 32];
        return _mm256_cvtps_pd(lanes);
    }
    static Doubles LoadDoubles(const double* at) { return _mm256_loadu_pd(at); }
    // The weights of a group's 4 lanes: lane j's at lanes[j] + e_j, one load each. Written as
    // element stores so that GCC folds each load into its insert (vinsertps from memory);
    // _mm_insert_ps of _mm_load_ss keeps a separate load and insert, one instruction more.
    static void GroupWeights(const uintptr_t lanes[4], int64_t e0, int64_t e1, int64_t e2,
                             int64_t e3, Doubles weights[1]) {
        __m128 w = _mm_load_ss(At(lanes[0], e0));
        w[1] = *At(lanes[1], e1);
        w[2] = *At(lanes[2], e2);
        w[3] = *At(lanes[3], e3);
        weights[0] = _mm256_cvtps_pd(w);
    }
    static const float* At(uintptr_t lane, int64_t e) {
        return reinterpret_cast<const float*>(lane + uintptr_t(e));
    }
    // `count` samples widened to double and negated to 64 bits.
    static void WidenToDoublesAndNegated(const uint16_t* samples, ptrdiff_t count, double* values,
                         double* negated) {
        ptrdiff_t x = 0;
        for (; x + 4 <= count; x += 4) {
            const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + x));
            _mm256_storeu_pd(values + x, _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(four)));
            const __m256i four64 = _mm256_cvtepu16_epi64(four);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(negated + x),
                                _mm256_sub_epi64(_mm256_setzero_si256(),
                                                 _mm256_slli_epi64(four64, 2)));
        }
        for (; x < count; ++x) {
            values[x] = double(samples[x]);
            const int64_t e = -4 * int64_t(samples[x]);
            std::memcpy(negated + x, &e, sizeof e);
        }
    }
    static constexpr bool kRowsInAssembly = false;
    static void StoreUnaligned(double* at, Doubles value) { _mm256_storeu_pd(at, value); }
    static void FinishFour(const double* weightedSums, const double* weightSums,
                           uint16_t* output) {
        const __m128i four =
            FinishLanes(_mm256_loadu_pd(weightedSums), _mm256_loadu_pd(weightSums));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(output), _mm_packus_epi32(four, four));
    }
    // FinishSample of 8 lanes from memory (aligned): two vectors rounded and clamped as
    // FinishSample does, packed to 16 bits (every value lies in 0..32768) and stored.
    static void FinishEight(const double* weightedSums, const double* weightSums,
                            uint16_t* output) {
        const __m128i low = FinishLanes(_mm256_load_pd(weightedSums), _mm256_load_pd(weightSums));
        const __m128i high =
            FinishLanes(_mm256_load_pd(weightedSums + 4), _mm256_load_pd(weightSums + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output), _mm_packus_epi32(low, high));
    }
    // cvttpd2dq gives -2^31 for a lane that is not a number or out of range, as cvttsd2si.
    static __m128i FinishLanes(Doubles weightedSum, Doubles weightSum) {
        const __m256d q = _mm256_add_pd(_mm256_div_pd(weightedSum, weightSum), _mm256_set1_pd(0.5));
        return _mm_max_epi32(_mm_min_epi32(_mm256_cvttpd_epi32(q), _mm_set1_epi32(kFullScale)),
                             _mm_setzero_si128());
    }
    static Doubles Broadcast(double value) { return _mm256_set1_pd(value); }
    static Doubles Zero() { return _mm256_setzero_pd(); }
    static Doubles Add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
    static Doubles Mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    static void Store(double* at, Doubles value) { _mm256_store_pd(at, value); }
};

static_assert(IndexBlockLanes<Avx2Lanes> && SourceBlockLanes<Avx2Lanes>);
static_assert(RowPairLanes<Avx2Lanes> && !Avx2Lanes::kRowsInAssembly);

}  // namespace
