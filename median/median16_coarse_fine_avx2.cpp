// The banded coarse and fine counts of the 16-bit median on AVX2 lanes: one 256-bit register
// per vector of sixteen 16-bit counters. This file alone is compiled with AVX2 enabled; it is
// reached only where the CPU has it, and gives the same bits as the SSE2 lanes.
#if !defined(__AVX2__)
#error "median16_coarse_fine_avx2.cpp must be compiled with -mavx2"
#endif

#include <immintrin.h>

#include "median/median16_coarse_fine.h"
#include "median/median16_coarse_fine_body.h"
#include "median/median_counter_lanes.h"

namespace {

struct BandLanesAvx2 : Counters16Avx2 {
    static Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector AndNot(Vector a, Vector b) { return _mm256_andnot_si256(a, b); }  // ~a & b
    // All ones in the lanes where a <= limit as unsigned numbers.
    static Vector NotAbove(Vector a, Vector limit) {
        return _mm256_cmpeq_epi16(_mm256_subs_epu16(a, limit), _mm256_setzero_si256());
    }
    // The unsigned sum, saturated at 65535.
    static Vector AddSaturate(Vector a, Vector b) { return _mm256_adds_epu16(a, b); }
    // All ones in the lanes where a == b.
    static Vector Equal(Vector a, Vector b) { return _mm256_cmpeq_epi16(a, b); }
    // Two bits per sample for the 16 samples at `at` whose block (the sample over 128, 256 for
    // every sample from 32768 up) lies in low .. low + span.
    static uint32_t InBlocks(const uint16_t* at, uint16_t low, uint16_t span) {
        const __m256i blocks = _mm256_min_epu16(
            _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), 7),
            _mm256_set1_epi16(256));
        const __m256i offset = _mm256_sub_epi16(blocks, _mm256_set1_epi16(int16_t(low)));
        return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(
            _mm256_subs_epu16(offset, _mm256_set1_epi16(int16_t(span))), _mm256_setzero_si256())));
    }
    // For each of the 16 samples at `at`, its block times 16 at `to`.
    static void CoarseRows(const uint16_t* at, uint16_t* to) {
        const __m256i blocks = _mm256_min_epu16(
            _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), 7),
            _mm256_set1_epi16(256));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_slli_epi16(blocks, 4));
    }
    // Two bits per lane, lane 0 lowest.
    static uint32_t Mask(Vector a) { return uint32_t(_mm256_movemask_epi8(a)); }
};
static_assert(coarse_fine::BandLanes<BandLanesAvx2>);

}  // namespace

void Median16CoarseFineAvx2(PlaneRef<const uint16_t> source, PlaneRef<uint16_t> destination,
                            int32_t rows, int32_t columns, int32_t radius) {
    coarse_fine::MedianCoarseFine<BandLanesAvx2>(source, destination, rows, columns, radius);
}
