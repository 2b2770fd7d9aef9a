// The 8-bit median's entry: its host calls, then the method its plan names (median_plan.h). The
// sliding histogram with 32-bit counters serves the radii above 127; radius 0 is a copy;
// comparator networks serve radii 1 and 2, sorting networks over tiles radii 3 to 5 and column
// histograms the rest to 127, all with the same samples as the sliding histogram.
#include <cstring>

#include "base/cpu_dispatch.h"
#include "base/host_calls.h"
#include "base/plane_ref.h"
#include "median/median8_scale.h"
#include "median/median_filter.h"
#include "median/median_histogram.h"
#include "median/median_params.h"
#include "median/median_plan.h"

namespace {

// Radius 0: each output is its source sample. Reads and writes exactly the rectangle.
void CopySamples(PlaneRef<const uint8_t> source, PlaneRef<uint8_t> destination, int32_t rows,
                 int32_t columns) {
    for (int32_t i = 0; i < rows; ++i)
        std::memcpy(PlaneRow(destination, i), PlaneRow(source, i), size_t(columns));
}

// The windows above radius 127, which a 16-bit counter cannot count: the sliding histogram
// with 32-bit counters. It begins with a call of core routine 0 of its own, so the host sees
// two per request above radius 127, whatever the rectangle; outside the contract (a radius
// above 32767, rows or columns below 1) it then reads and writes nothing.
void MedianFilter8Wide(PlaneRef<const uint8_t> source, PlaneRef<uint8_t> destination,
                       int32_t rows, int32_t columns, int32_t radius) {
    CallCoreNotify(kCoreRequestStart);
    median_detail::MedianPlane<Median8Scale, uint32_t>(source, destination, rows, columns,
                                                       radius);
}

}  // namespace

void MedianFilter8(const void* source, void* destination, int32_t rows, int32_t columns,
                   int32_t sourceStride, int32_t destinationStride, const void* params) {
    CallCoreNotify(kCoreRequestStart);  // before the radius is looked at
    const int32_t radius = static_cast<const MedianParams*>(params)->radius;
    const Median8Plan plan = PlanMedian8(radius, rows, columns, ProcessorIsa());
    const auto from = PlaneFromByteStride(static_cast<const uint8_t*>(source), sourceStride);
    const auto to = PlaneFromByteStride(static_cast<uint8_t*>(destination), destinationStride);
    switch (plan.method) {
        case MedianMethod::kCopy: return CopySamples(from, to, rows, columns);
        case MedianMethod::kNetworks: return plan.networks(radius, from, to, rows, columns);
        case MedianMethod::kSortingTiles: return plan.tiles(radius, from, to, rows, columns);
        case MedianMethod::kColumnHistograms:
            return plan.columnHistograms(from, to, rows, columns, radius);
        case MedianMethod::kSlidingHistogram32:
            return MedianFilter8Wide(from, to, rows, columns, radius);
        default: return;  // nothing: outside the contract
    }
}
