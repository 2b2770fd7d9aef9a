// The 16-bit median: the sliding histogram with 16-bit counters up to radius 127 and 32-bit ones
// above; radii 1 and 2 by comparator networks, radii 3 to 9 (8 on SSE2 lanes) by sorting
// networks over tiles and the rest to 127 by banded coarse and fine counts, which all give the
// same samples faster. It calls no host routine, and radius 0 runs through the histogram like
// any other.
#include "base/cpu_dispatch.h"
#include "base/plane_ref.h"
#include "median/median16_coarse_fine.h"
#include "median/median16_scale.h"
#include "median/median16_sorting_tiles.h"
#include "median/median_filter.h"
#include "median/median_histogram.h"
#include "median/median_small_radius.h"

namespace {

// The choice of method changes only the speed, never an output bit: the comparator networks
// serve radii 1 and 2, where they beat the sliding histogram, and give the same samples.
bool IsNetworkRadius(int32_t radius) { return radius == 1 || radius == 2; }
// From this radius to 127 the banded coarse and fine counts beat the sliding histogram, whose
// updates per output grow sixteen times as fast with the radius (measured on the bench scene:
// about as fast at radius 3, three times as fast at 127).
constexpr int32_t kCoarseFineFrom = 3;
// The sorting tiles up to this radius on the lanes the processor runs, the banded counts above
// it: where the two cross on the bench scene (2048 x 2048 photograph-like samples, one thread,
// the path rows of the bench). The tiles' cost grows with the radius about as its square and
// halves with twice the lanes; the banded counts' grows slowly. It changes only the speed.
int32_t SortingTilesTo(Isa isa) { return isa == Isa::kAvx2 ? 9 : 8; }

struct Planes16 {
    PlaneRef<const uint16_t> source;
    PlaneRef<uint16_t> destination;
};

// Both strides are rounded to whole samples toward minus infinity (PlaneFromByteStride).
Planes16 PlanesOf(const void* source, void* destination, int32_t sourceStride,
                  int32_t destinationStride) {
    return {PlaneFromByteStride(static_cast<const uint16_t*>(source), sourceStride),
            PlaneFromByteStride(static_cast<uint16_t*>(destination), destinationStride)};
}

int32_t ReadRadius(const void* params) {
    return static_cast<const MedianParams*>(params)->radius;
}

}  // namespace

void MedianFilter16(const void* source, void* destination, int32_t rows, int32_t columns,
                    int32_t sourceStride, int32_t destinationStride, const void* params) {
    const int32_t radius = ReadRadius(params);
    if (radius > kNarrowCounterRadiusLimit) {
        MedianFilter16With32BitCounters(source, destination, rows, columns, sourceStride,
                                        destinationStride, params);
        return;
    }
    const Planes16 planes = PlanesOf(source, destination, sourceStride, destinationStride);
    if (IsNetworkRadius(radius) && rows > 0 && columns > 0) {
        FastestPath(kMedian16NetworkPaths)
            .function(radius, planes.source, planes.destination, rows, columns);
        return;
    }
    if (radius >= kSortingTiles16FirstRadius && radius <= kSortingTiles16LastRadius && rows > 0 &&
        columns > 0) {
        const CodePath<Median16TilePath>& tiles = FastestPath(kMedian16SortingTilePaths);
        if (radius <= SortingTilesTo(tiles.isa)) {
            tiles.function(radius, planes.source, planes.destination, rows, columns);
            return;
        }
    }
    if (radius >= kCoarseFineFrom && rows > 0 && columns > 0) {
        FastestPath(kMedian16CoarseFinePaths)
            .function(planes.source, planes.destination, rows, columns, radius);
        return;
    }
    median_detail::MedianPlane<Median16Scale, uint16_t>(planes.source, planes.destination, rows,
                                                        columns, radius);
}

void MedianFilter16With32BitCounters(const void* source, void* destination, int32_t rows,
                                     int32_t columns, int32_t sourceStride,
                                     int32_t destinationStride, const void* params) {
    const Planes16 planes = PlanesOf(source, destination, sourceStride, destinationStride);
    median_detail::MedianPlane<Median16Scale, uint32_t>(planes.source, planes.destination, rows,
                                                        columns, ReadRadius(params));
}
