// The 8-bit median by sorting networks over tiles on SSE2 lanes, 16 columns at a time (the
// x86-64 baseline); median8_sorting_tiles_avx2.cpp holds the AVX2 lanes.
#include "median/median8_sorting_tiles.h"

#include <emmintrin.h>

#include "median/median8_column_histograms.h"
#include "median/median_sorting_tiles_body.h"

namespace {

struct Lanes8 {
    using Sample = uint8_t;
    using Vector = __m128i;
    static constexpr int32_t kCount = 16;
    static __m128i Load(const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static void Store(uint8_t* at, __m128i value) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
    }
    // The scratch runs hold the samples as they are.
    static __m128i LoadKept(const uint8_t* at) { return Load(at); }
    static void StoreKept(uint8_t* at, __m128i value) { Store(at, value); }
    static __m128i Min(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
    static __m128i Max(__m128i a, __m128i b) { return _mm_max_epu8(a, b); }
};

}  // namespace

void Median8SortingTilesSse2(int32_t radius, PlaneRef<const uint8_t> source,
                             PlaneRef<uint8_t> destination, int32_t rows, int32_t columns) {
    if (columns < Lanes8::kCount || rows < sorting_tiles::TileHeight<uint8_t>(radius)) {
        Median8ColumnHistograms(source, destination, rows, columns, radius);
        return;
    }
    sorting_tiles::MedianPlaneAtRadius<Lanes8, kSortingTilesFirstRadius, kSortingTilesLastRadius>(
        radius, source, destination, rows, columns);
}
