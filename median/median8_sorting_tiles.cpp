// The 8-bit median by sorting networks over tiles on SSE2 lanes, 16 columns at a time (the
// x86-64 baseline); median8_sorting_tiles_avx2.cpp holds the AVX2 lanes.
#include "median/median8_sorting_tiles.h"

#include "median/median8_column_histograms.h"
#include "median/median_lanes8.h"
#include "median/median_sorting_tiles_body.h"

void Median8SortingTilesSse2(int32_t radius, PlaneRef<const uint8_t> source,
                             PlaneRef<uint8_t> destination, int32_t rows, int32_t columns) {
    if (columns < Lanes8::kCount || rows < sorting_tiles::TileHeight<uint8_t>(radius)) {
        Median8ColumnHistograms(source, destination, rows, columns, radius);
        return;
    }
    sorting_tiles::MedianPlaneAtRadius<Lanes8, kSortingTilesFirstRadius, kSortingTilesLastRadius>(
        radius, source, destination, rows, columns);
}
