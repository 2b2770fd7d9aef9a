// The 16-bit median by sorting networks over tiles on AVX2 lanes, 16 columns at a time. This
// file alone is compiled with AVX2 enabled; it is reached only where the CPU has it.
#if !defined(__AVX2__)
#error "median16_sorting_tiles_avx2.cpp must be compiled with -mavx2"
#endif

#include "median/median16_sorting_tiles.h"
#include "median/median_lanes16.h"
#include "median/median_sorting_tiles_body.h"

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
