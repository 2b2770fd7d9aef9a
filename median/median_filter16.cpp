// The 16-bit median: the sliding histogram with 16-bit counters up to radius 127 and 32-bit ones
// above; radii 1 and 2 by comparator networks, which give the same samples faster. It calls no host
// routine, and radius 0 runs through the histogram like any other.
#include "median/median16_scale.h"
#include "median/median_filter.h"
#include "median/median_histogram.h"
#include "median/median_small_radius.h"

namespace {

// Both strides are rounded down to whole samples, toward minus infinity: the source stride
// becomes a count of samples, the destination stride stays in bytes with its lowest bit clear.
template <typename Counter>
void RunMedian16(const void* source, void* destination, int32_t rows, int32_t columns,
                 int32_t sourceStride, int32_t destinationStride, int32_t radius) {
    median_detail::MedianPlane<Median16Scale, Counter>(
        static_cast<const uint16_t*>(source), sourceStride >> 1,
        static_cast<uint8_t*>(destination), destinationStride & ~int32_t(1), rows, columns,
        radius);
}

int32_t ReadRadius(const void* params) {
    return static_cast<const MedianParams*>(params)->radius;
}

}  // namespace

void MedianFilter16(const void* source, void* destination, int32_t rows, int32_t columns,
                    int32_t sourceStride, int32_t destinationStride, const void* params) {
    const int32_t radius = ReadRadius(params);
    if (radius > kNarrowCounterRadiusLimit) {
        MedianFilter16Wide(source, destination, rows, columns, sourceStride, destinationStride,
                           params);
        return;
    }
    if ((radius == 1 || radius == 2) && rows > 0 && columns > 0) {
        Median16Network(FastestVectorPath(), radius, static_cast<const uint16_t*>(source),
                        sourceStride & ~int32_t(1), static_cast<uint16_t*>(destination),
                        destinationStride & ~int32_t(1), rows, columns);
        return;
    }
    RunMedian16<uint16_t>(source, destination, rows, columns, sourceStride, destinationStride,
                          radius);
}

void MedianFilter16Wide(const void* source, void* destination, int32_t rows, int32_t columns,
                        int32_t sourceStride, int32_t destinationStride, const void* params) {
    RunMedian16<uint32_t>(source, destination, rows, columns, sourceStride, destinationStride,
                          ReadRadius(params));
}
