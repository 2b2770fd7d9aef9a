// The 8-bit median by sorting networks over tiles on AVX2 lanes, 32 columns at a time. This
// file alone is compiled with AVX2 enabled; it is reached only where the CPU has it.
#if !defined(__AVX2__)
#error "median8_sorting_tiles_avx2.cpp must be compiled with -mavx2"
#endif

#include <immintrin.h>

#include "median/median8_sorting_tiles.h"
#include "median/median_sorting_tiles_body.h"

namespace {

struct Lanes8Avx2 {
    using Sample = uint8_t;
    using Vector = __m256i;
    static constexpr int32_t kCount = 32;
    static __m256i Load(const uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    static void Store(uint8_t* at, __m256i value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
    }
    // The scratch runs hold the samples as they are.
    static __m256i LoadKept(const uint8_t* at) { return Load(at); }
    static void StoreKept(uint8_t* at, __m256i value) { Store(at, value); }
    static __m256i Min(__m256i a, __m256i b) { return _mm256_min_epu8(a, b); }
    static __m256i Max(__m256i a, __m256i b) { return _mm256_max_epu8(a, b); }
};

}  // namespace

// The width gate: narrower rows go to the SSE2 lanes (which pass planes smaller than a tile on
// to the column histograms). It changes only the speed.
void Median8SortingTilesAvx2(int32_t radius, PlaneRef<const uint8_t> source,
                             PlaneRef<uint8_t> destination, int32_t rows, int32_t columns) {
    if (columns < Lanes8Avx2::kCount || rows < sorting_tiles::TileHeight<uint8_t>(radius)) {
        Median8SortingTilesSse2(radius, source, destination, rows, columns);
        return;
    }
    sorting_tiles::MedianPlaneAtRadius<Lanes8Avx2, kSortingTilesFirstRadius, kSortingTilesLastRadius>(
        radius, source, destination, rows, columns);
}
