// The 16-bit median by sorting networks over tiles on SSE2 lanes, 8 columns at a time (the
// x86-64 baseline); median16_sorting_tiles_avx2.cpp holds the AVX2 lanes.
#include "median/median16_sorting_tiles.h"

#include <emmintrin.h>

#include "median/median16_scale.h"
#include "median/median_histogram.h"
#include "median/median_sorting_tiles_body.h"

namespace {

// SSE2 compares 16-bit lanes as signed numbers only, so the lanes hold each sample moved by
// 32768 (its top bit flipped), which keeps the order of 0 to 65535, and the scratch keeps that
// form. On storing an output, the minimum with 0 (32768 moved) makes a median above 32768 count
// as 32768: the median of the clamped window, since a median commutes with the clamp.
struct Lanes16 {
    using Sample = uint16_t;
    using Vector = __m128i;
    static constexpr int32_t kCount = 8;
    static __m128i Load(const uint16_t* at) {
        return _mm_xor_si128(LoadKept(at), _mm_set1_epi16(int16_t(0x8000)));
    }
    static void Store(uint16_t* at, __m128i value) {
        StoreKept(at, _mm_xor_si128(_mm_min_epi16(value, _mm_setzero_si128()),
                                    _mm_set1_epi16(int16_t(0x8000))));
    }
    static __m128i LoadKept(const uint16_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static void StoreKept(uint16_t* at, __m128i value) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
    }
    static __m128i Min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
    static __m128i Max(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
};

}  // namespace

void Median16SortingTilesSse2(int32_t radius, PlaneRef<const uint16_t> source,
                              PlaneRef<uint16_t> destination, int32_t rows, int32_t columns) {
    if (columns < Lanes16::kCount || rows < sorting_tiles::TileHeight<uint16_t>(radius)) {
        median_detail::MedianPlane<Median16Scale, uint16_t>(source, destination, rows, columns,
                                                            radius);
        return;
    }
    sorting_tiles::MedianPlaneAtRadius<Lanes16, kSortingTiles16FirstRadius,
                                       kSortingTiles16LastRadius>(radius, source, destination,
                                                                  rows, columns);
}
