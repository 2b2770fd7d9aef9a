// The 8-bit median by column histograms on SSE2 lanes: each vector of sixteen 16-bit window
// counters is a pair of 128-bit registers. median8_column_histograms_body.h holds the method
// and why it is exact; median8_column_histograms_avx2.cpp the AVX2 lanes, which give the same
// bits.
#include "median/median8_column_histograms.h"

#include <emmintrin.h>

#include "median/median8_column_histograms_body.h"
#include "median/median_counter_lanes.h"

namespace {

struct CountLanesSse2 : Counters16Sse2 {
    // Sixteen 8-bit counts (16-byte aligned) as 16-bit counters.
    static Vector Widen(const uint8_t* at) {
        const __m128i counts = _mm_load_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i zero = _mm_setzero_si128();
        return {_mm_unpacklo_epi8(counts, zero), _mm_unpackhi_epi8(counts, zero)};
    }
    // The first lane whose counter is at least `least` (as unsigned numbers: the saturating
    // difference least - counter is 0 exactly there), lane 15 when none is (the searches always
    // find one).
    static uint32_t FirstReaching(Vector counts, Vector least) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(least.low, counts.low), zero);
        const __m128i high = _mm_cmpeq_epi16(_mm_subs_epu16(least.high, counts.high), zero);
        const uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        return uint32_t(__builtin_ctz(mask | 0x8000u));
    }
};
static_assert(column_histograms::CountLanes<CountLanesSse2>);

}  // namespace

void Median8ColumnHistogramsSse2(PlaneRef<const uint8_t> source, PlaneRef<uint8_t> destination,
                                 int32_t rows, int32_t columns, int32_t radius) {
    column_histograms::MedianPlane<CountLanesSse2>(source, destination, rows, columns, radius);
}
