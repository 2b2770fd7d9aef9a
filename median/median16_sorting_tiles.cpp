// The 16-bit median by sorting networks over tiles on SSE2 lanes, 8 columns at a time (the
// x86-64 baseline); median16_sorting_tiles_avx2.cpp holds the AVX2 lanes.
#include "median/median16_sorting_tiles.h"

#include "median/median16_scale.h"
#include "median/median_histogram.h"
#include "median/median_lanes16.h"
#include "median/median_plan.h"
#include "median/median_sorting_tiles_body.h"
#include "median/median_tile_heights.h"

static_assert(sorting_tiles::kNarrowestTileColumns<uint16_t> == Lanes16::kCount);

void Median16SortingTilesSse2(int32_t radius, PlaneRef<const uint16_t> source,
                              PlaneRef<uint16_t> destination, int32_t rows, int32_t columns) {
    if (!sorting_tiles::HoldsTile<uint16_t>(radius, rows, columns)) {
        median_detail::MedianPlane<Median16Scale, uint16_t>(source, destination, rows, columns,
                                                            radius);
        return;
    }
    sorting_tiles::MedianPlaneAtRadius<Lanes16, kMedianSortingTilesFrom,
                                       kMedian16SortingTilesToSse2>(radius, source, destination,
                                                                    rows, columns);
}
