// The 16-bit median by sorting networks over tiles on AVX2 lanes, 16 columns at a time. This
// file alone is compiled with AVX2 enabled; it is reached only where the CPU has it.
#if !defined(__AVX2__)
#error "median16_sorting_tiles_avx2.cpp must be compiled with -mavx2"
#endif

#include <immintrin.h>

#include "median/median16_sorting_tiles.h"
#include "median/median_sorting_tiles_body.h"

namespace {

// AVX2 has unsigned 16-bit minimum and maximum, so the lanes and the scratch hold the samples
// as they are. On storing an output, the minimum with 32768 makes a median above 32768 count as
// 32768: the median of the clamped window, since a median commutes with the clamp.
struct Lanes16Avx2 {
    using Sample = uint16_t;
    using Vector = __m256i;
    static constexpr int32_t kCount = 16;
    static __m256i Load(const uint16_t* at) { return LoadKept(at); }
    static void Store(uint16_t* at, __m256i value) {
        StoreKept(at, _mm256_min_epu16(value, _mm256_set1_epi16(int16_t(0x8000))));
    }
    static __m256i LoadKept(const uint16_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    static void StoreKept(uint16_t* at, __m256i value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
    }
    static __m256i Min(__m256i a, __m256i b) { return _mm256_min_epu16(a, b); }
    static __m256i Max(__m256i a, __m256i b) { return _mm256_max_epu16(a, b); }
};

}  // namespace

// The width gate: narrower rows go to the SSE2 lanes (which pass planes smaller than a tile on
// to the sliding histogram). It changes only the speed.
void Median16SortingTilesAvx2(int32_t radius, PlaneRef<const uint16_t> source,
                              PlaneRef<uint16_t> destination, int32_t rows, int32_t columns) {
    if (columns < Lanes16Avx2::kCount || rows < sorting_tiles::TileHeight<uint16_t>(radius)) {
        Median16SortingTilesSse2(radius, source, destination, rows, columns);
        return;
    }
    sorting_tiles::MedianPlaneAtRadius<Lanes16Avx2, kSortingTiles16FirstRadius,
                                       kSortingTiles16LastRadius>(radius, source, destination,
                                                                  rows, columns);
}
