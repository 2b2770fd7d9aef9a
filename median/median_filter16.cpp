// The 16-bit median's entry: the method its plan names (median_plan.h). It calls no host
// routine. The sliding histogram with 32-bit counters serves the radii above 127; radius 0 is a
// copy; comparator networks serve radii 1 and 2, sorting networks over tiles radii 3 to 9 (8
// without AVX2) and banded coarse and fine counts the rest to 127, all with the same samples as
// the sliding histogram, which also serves planes too small for a tile.
#include "base/cpu_dispatch.h"
#include "base/plane_ref.h"
#include "median/median16_scale.h"
#include "median/median_filter.h"
#include "median/median_histogram.h"
#include "median/median_params.h"
#include "median/median_plan.h"

namespace {

// Radius 0: each output is its source sample, counted as the histogram counts it (a sample
// above 32768 as 32768). Reads and writes exactly the rectangle.
void CopySamples(PlaneRef<const uint16_t> source, PlaneRef<uint16_t> destination, int32_t rows,
                 int32_t columns) {
    for (int32_t i = 0; i < rows; ++i) {
        const uint16_t* from = PlaneRow(source, i);
        uint16_t* to = PlaneRow(destination, i);
        for (int32_t x = 0; x < columns; ++x)
            to[x] = uint16_t(Median16Scale::Bin(from[x]));
    }
}

// The windows above radius 127, which a 16-bit counter cannot count.
void MedianFilter16Wide(PlaneRef<const uint16_t> source, PlaneRef<uint16_t> destination,
                        int32_t rows, int32_t columns, int32_t radius) {
    median_detail::MedianPlane<Median16Scale, uint32_t>(source, destination, rows, columns,
                                                        radius);
}

}  // namespace

// Both strides are rounded to whole samples toward minus infinity (PlaneFromByteStride).
void MedianFilter16(const void* source, void* destination, int32_t rows, int32_t columns,
                    int32_t sourceStride, int32_t destinationStride, const void* params) {
    const int32_t radius = static_cast<const MedianParams*>(params)->radius;
    const Median16Plan plan = PlanMedian16(radius, rows, columns, ProcessorIsa());
    const auto from = PlaneFromByteStride(static_cast<const uint16_t*>(source), sourceStride);
    const auto to = PlaneFromByteStride(static_cast<uint16_t*>(destination), destinationStride);
    switch (plan.method) {
        case MedianMethod::kCopy: return CopySamples(from, to, rows, columns);
        case MedianMethod::kNetworks: return plan.networks(radius, from, to, rows, columns);
        case MedianMethod::kSortingTiles: return plan.tiles(radius, from, to, rows, columns);
        case MedianMethod::kCoarseFine: return plan.coarseFine(from, to, rows, columns, radius);
        case MedianMethod::kSlidingHistogram16:
            return median_detail::MedianPlane<Median16Scale, uint16_t>(from, to, rows, columns,
                                                                       radius);
        case MedianMethod::kSlidingHistogram32:
            return MedianFilter16Wide(from, to, rows, columns, radius);
        default: return;  // nothing: outside the contract
    }
}
