// The 16-bit median by sorting networks over tiles on AVX2 lanes, 16 columns at a time. This
// file alone is compiled with AVX2 enabled; it is reached only where the CPU has it.
#if !defined(__AVX2__)
#error "median16_sorting_tiles_avx2.cpp must be compiled with -mavx2"
#endif

#include "median/median16_coarse_fine.h"
#include "median/median16_sorting_tiles.h"
#include "median/median_lanes16.h"
#include "median/median_plan.h"
#include "median/median_sorting_tiles_body.h"
#include "median/median_tile_heights.h"

// The gates: planes smaller than a tile go to the SSE2 path, which passes them on to the sliding
// histogram, as the plan does; rows narrower than one AVX2 vector to the SSE2 lanes at the radii
// those are built for, to the banded counts above. They change only the speed.
void Median16SortingTilesAvx2(int32_t radius, PlaneRef<const uint16_t> source,
                              PlaneRef<uint16_t> destination, int32_t rows, int32_t columns) {
    const bool narrow = columns < Lanes16Avx2::kCount;
    if (!sorting_tiles::HoldsTile<uint16_t>(radius, rows, columns) ||
        (narrow && radius <= kMedian16SortingTilesToSse2)) {
        Median16SortingTilesSse2(radius, source, destination, rows, columns);
        return;
    }
    if (narrow) {
        Median16CoarseFineAvx2(source, destination, rows, columns, radius);
        return;
    }
    sorting_tiles::MedianPlaneAtRadius<Lanes16Avx2, kMedianSortingTilesFrom,
                                       kMedian16SortingTilesToAvx2>(radius, source, destination,
                                                                    rows, columns);
}
