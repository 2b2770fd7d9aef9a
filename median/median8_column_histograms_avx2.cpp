// The 8-bit median by column histograms on AVX2 lanes: one 256-bit register per vector of
// sixteen 16-bit window counters. This file alone is compiled with AVX2 enabled; it is reached
// only where the CPU has it, and gives the same bits as the SSE2 lanes.
#if !defined(__AVX2__)
#error "median8_column_histograms_avx2.cpp must be compiled with -mavx2"
#endif

#include <immintrin.h>

#include "median/median8_column_histograms.h"
#include "median/median8_column_histograms_body.h"
#include "median/median_counter_lanes.h"

namespace {

struct CountLanesAvx2 : Counters16Avx2 {
    // Sixteen 8-bit counts (16-byte aligned) as 16-bit counters.
    static Vector Widen(const uint8_t* at) {
        return _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(at)));
    }
    // The first lane whose counter is at least `least` (as unsigned numbers), lane 15 when none
    // is (the searches always find one): two mask bits per lane.
    static uint32_t FirstReaching(Vector counts, Vector least) {
        const uint32_t mask = uint32_t(_mm256_movemask_epi8(
            _mm256_cmpeq_epi16(_mm256_max_epu16(counts, least), counts)));
        return uint32_t(__builtin_ctz(mask | 0x80000000u)) >> 1;
    }
};
static_assert(column_histograms::CountLanes<CountLanesAvx2>);

}  // namespace

void Median8ColumnHistogramsAvx2(PlaneRef<const uint8_t> source, PlaneRef<uint8_t> destination,
                                 int32_t rows, int32_t columns, int32_t radius) {
    column_histograms::MedianPlane<CountLanesAvx2>(source, destination, rows, columns, radius);
}
