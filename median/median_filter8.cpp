// The 8-bit median: the sliding histogram with 16-bit counters up to radius 127 and 32-bit ones
// above. Faster ways to the same samples take over where they can: comparator networks at radii
// 1 and 2, column histograms from radius 3 to 127.
#include "frame/host_tables.h"
#include "median/median_small_radius.h"
#include "median/median8_column_histograms.h"
#include "median/median8_scale.h"
#include "median/median_filter.h"
#include "median/median_histogram.h"

namespace {

// From this radius on the column histograms are faster than sliding one window histogram, whose
// cost per output grows with the radius.
constexpr int32_t kColumnHistogramsFrom = 3;

template <typename Counter>
void RunMedian8(const void* source, void* destination, int32_t rows, int32_t columns,
                int32_t sourceStride, int32_t destinationStride, int32_t radius) {
    median_detail::MedianPlane<Median8Scale, Counter>(
        static_cast<const uint8_t*>(source), sourceStride, static_cast<uint8_t*>(destination),
        destinationStride, rows, columns, radius);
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
        MedianFilter8Wide(source, destination, rows, columns, sourceStride, destinationStride,
                          params);
        return;
    }
    if ((radius == 1 || radius == 2) && rows > 0 && columns > 0) {
        Median8Network(FastestVectorPath(), radius, static_cast<const uint8_t*>(source),
                       sourceStride, static_cast<uint8_t*>(destination), destinationStride, rows,
                       columns);
        return;
    }
    if (radius >= kColumnHistogramsFrom && rows > 0 && columns > 0) {
        Median8ColumnHistograms(static_cast<const uint8_t*>(source), sourceStride,
                                static_cast<uint8_t*>(destination), destinationStride, rows,
                                columns, radius);
        return;
    }
    RunMedian8<uint16_t>(source, destination, rows, columns, sourceStride, destinationStride,
                         radius);
}

void MedianFilter8Wide(const void* source, void* destination, int32_t rows, int32_t columns,
                       int32_t sourceStride, int32_t destinationStride, const void* params) {
    CallCoreNotify(kCoreRequestStart);
    RunMedian8<uint32_t>(source, destination, rows, columns, sourceStride, destinationStride,
                         ReadRadius(params));
}
