// The 8-bit median by sorting networks over tiles on AVX2 lanes, 32 columns at a time. This
// file alone is compiled with AVX2 enabled; it is reached only where the CPU has it.
#if !defined(__AVX2__)
#error "median8_sorting_tiles_avx2.cpp must be compiled with -mavx2"
#endif

#include "median/median8_sorting_tiles.h"
#include "median/median_lanes8.h"
#include "median/median_plan.h"
#include "median/median_sorting_tiles_body.h"
#include "median/median_tile_heights.h"

// The width gate: narrower rows go to the SSE2 lanes (which pass planes smaller than a tile on
// to the column histograms). It changes only the speed.
void Median8SortingTilesAvx2(int32_t radius, PlaneRef<const uint8_t> source,
                             PlaneRef<uint8_t> destination, int32_t rows, int32_t columns) {
    if (columns < Lanes8Avx2::kCount || rows < sorting_tiles::TileHeight<uint8_t>(radius)) {
        Median8SortingTilesSse2(radius, source, destination, rows, columns);
        return;
    }
    sorting_tiles::MedianPlaneAtRadius<Lanes8Avx2, kMedianSortingTilesFrom,
                                       kMedian8SortingTilesTo>(radius, source, destination,
                                                               rows, columns);
}
