// The 8-bit median: the sliding histogram with 16-bit counters up to radius 127 and 32-bit ones
// above. Faster ways to the same samples take over where they can: comparator networks at radii
// 1 and 2, sorting networks over tiles from radius 3 to 5, column histograms from there to 127.
#include "base/cpu_dispatch.h"
#include "base/host_calls.h"
#include "base/plane_ref.h"
#include "median/median_small_radius.h"
#include "median/median8_column_histograms.h"
#include "median/median8_scale.h"
#include "median/median8_sorting_tiles.h"
#include "median/median_filter.h"
#include "median/median_histogram.h"

namespace {

// The choice of method below changes only the speed, never an output bit: the networks, the
// sorting tiles, the column histograms and the sliding histogram all give the same samples.
//
// The comparator networks serve radii 1 and 2, where they beat both histograms.
bool IsNetworkRadius(int32_t radius) { return radius == 1 || radius == 2; }
// From this radius on the column histograms are faster than sliding one window histogram, whose
// cost per output grows with the radius.
constexpr int32_t kColumnHistogramsFrom = 3;
// The sorting tiles up to this radius on the lanes the processor runs, the column histograms
// above it: where the two cross on the bench scene (2048 x 2048 photograph-like samples, one
// thread). The tiles' cost grows with the radius and halves with twice the lanes; the
// histograms' stays about the same at every radius; since the tiles share their finish between
// rows, both lane widths cross after radius 5 (SSE2 tiles at 5 about 154 Mpix/s against 134 for
// the histograms; AVX2 at 6 a tie). It changes only the speed.
constexpr int32_t kSortingTilesTo = 5;

struct Planes8 {
    PlaneRef<const uint8_t> source;
    PlaneRef<uint8_t> destination;
};

Planes8 PlanesOf(const void* source, void* destination, int32_t sourceStride,
                 int32_t destinationStride) {
    return {PlaneFromByteStride(static_cast<const uint8_t*>(source), sourceStride),
            PlaneFromByteStride(static_cast<uint8_t*>(destination), destinationStride)};
}

int32_t ReadRadius(const void* params) {
    return static_cast<const MedianParams*>(params)->radius;
}

}  // namespace

void MedianFilter8(const void* source, void* destination, int32_t rows, int32_t columns,
                   int32_t sourceStride, int32_t destinationStride, const void* params) {
    CallCoreNotify(kCoreRequestStart);  // before the radius is looked at
    const int32_t radius = ReadRadius(params);
    if (radius > kNarrowCounterRadiusLimit) {
        MedianFilter8With32BitCounters(source, destination, rows, columns, sourceStride,
                                       destinationStride, params);
        return;
    }
    const Planes8 planes = PlanesOf(source, destination, sourceStride, destinationStride);
    if (IsNetworkRadius(radius) && rows > 0 && columns > 0) {
        FastestPath(kMedian8NetworkPaths)
            .function(radius, planes.source, planes.destination, rows, columns);
        return;
    }
    if (radius >= kSortingTilesFirstRadius && radius <= kSortingTilesLastRadius && rows > 0 &&
        columns > 0) {
        const CodePath<Median8TilePath>& tiles = FastestPath(kMedian8SortingTilePaths);
        if (radius <= kSortingTilesTo) {
            tiles.function(radius, planes.source, planes.destination, rows, columns);
            return;
        }
    }
    if (radius >= kColumnHistogramsFrom && rows > 0 && columns > 0) {
        FastestPath(kMedian8ColumnHistogramPaths)
            .function(planes.source, planes.destination, rows, columns, radius);
        return;
    }
    median_detail::MedianPlane<Median8Scale, uint16_t>(planes.source, planes.destination, rows,
                                                       columns, radius);
}

void MedianFilter8With32BitCounters(const void* source, void* destination, int32_t rows,
                                    int32_t columns, int32_t sourceStride,
                                    int32_t destinationStride, const void* params) {
    CallCoreNotify(kCoreRequestStart);
    const Planes8 planes = PlanesOf(source, destination, sourceStride, destinationStride);
    median_detail::MedianPlane<Median8Scale, uint32_t>(planes.source, planes.destination, rows,
                                                       columns, ReadRadius(params));
}
