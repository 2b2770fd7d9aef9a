// The medians' plans: median_plan.h gives the switches and what set them.
#include "median/median_plan.h"

#include "median/median_tile_heights.h"

const char* MedianMethodName(MedianMethod method) {
    switch (method) {
        case MedianMethod::kNothing: return "nothing";
        case MedianMethod::kCopy: return "copy";
        case MedianMethod::kNetworks: return "networks";
        case MedianMethod::kSortingTiles: return "sorting_tiles";
        case MedianMethod::kColumnHistograms: return "column_histograms";
        case MedianMethod::kCoarseFine: return "coarse_fine";
        case MedianMethod::kSlidingHistogram16: return "sliding_histogram16";
        case MedianMethod::kSlidingHistogram32: return "sliding_histogram32";
    }
    return "unknown";
}

Median8Plan PlanMedian8(int32_t radius, int32_t rows, int32_t columns, Isa isa) {
    if (radius > kNarrowCounterRadiusLimit)
        return {MedianMethod::kSlidingHistogram32, kMedianPathSliding32};
    if (radius < 0 || rows <= 0 || columns <= 0) return {MedianMethod::kNothing, kMedianPathNone};
    if (radius == 0) return {MedianMethod::kCopy, kMedianPathCopy};
    if (radius <= kMedianNetworksTo) {
        const auto& path = PathFor(kMedian8NetworkPaths, isa);
        return {MedianMethod::kNetworks, path.name, path.function};
    }
    if (radius <= kMedian8SortingTilesTo &&
        sorting_tiles::HoldsTile<uint8_t>(radius, rows, columns)) {
        const auto& path = PathFor(kMedian8SortingTilePaths, isa);
        return {MedianMethod::kSortingTiles, path.name, nullptr, path.function};
    }
    const auto& path = PathFor(kMedian8ColumnHistogramPaths, isa);
    return {MedianMethod::kColumnHistograms, path.name, nullptr, nullptr, path.function};
}

Median16Plan PlanMedian16(int32_t radius, int32_t rows, int32_t columns, Isa isa) {
    if (radius < 0 || radius > kLargestMedianRadius || rows <= 0 || columns <= 0)
        return {MedianMethod::kNothing, kMedianPathNone};
    if (radius > kNarrowCounterRadiusLimit)
        return {MedianMethod::kSlidingHistogram32, kMedianPathSliding32};
    if (radius == 0) return {MedianMethod::kCopy, kMedianPathCopy};
    if (radius <= kMedianNetworksTo) {
        const auto& path = PathFor(kMedian16NetworkPaths, isa);
        return {MedianMethod::kNetworks, path.name, path.function};
    }
    if (radius <= Median16SortingTilesTo(isa)) {
        if (!sorting_tiles::HoldsTile<uint16_t>(radius, rows, columns))
            return {MedianMethod::kSlidingHistogram16, kMedianPathSliding16};
        const auto& path = PathFor(kMedian16SortingTilePaths, isa);
        return {MedianMethod::kSortingTiles, path.name, nullptr, path.function};
    }
    const auto& path = PathFor(kMedian16CoarseFinePaths, isa);
    return {MedianMethod::kCoarseFine, path.name, nullptr, nullptr, path.function};
}
