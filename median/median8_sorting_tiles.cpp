// The 8-bit median by sorting networks over tiles on SSE2 lanes, 16 columns at a time (the
// x86-64 baseline); median8_sorting_tiles_avx2.cpp holds the AVX2 lanes.
#include "median/median8_sorting_tiles.h"

#include "median/median8_column_histograms.h"
#include "median/median_lanes8.h"
#include "median/median_plan.h"
#include "median/median_sorting_tiles_body.h"
#include "median/median_tile_heights.h"

static_assert(sorting_tiles::kNarrowestTileColumns<uint8_t> == Lanes8::kCount);

void Median8SortingTilesSse2(int32_t radius, PlaneRef<const uint8_t> source,
                             PlaneRef<uint8_t> destination, int32_t rows, int32_t columns) {
    if (!sorting_tiles::HoldsTile<uint8_t>(radius, rows, columns)) {
        Median8ColumnHistogramsSse2(source, destination, rows, columns, radius);
        return;
    }
    sorting_tiles::MedianPlaneAtRadius<Lanes8, kMedianSortingTilesFrom, kMedian8SortingTilesTo>(
        radius, source, destination, rows, columns);
}
