// The 8-bit median: 256 fine counters in 16 blocks of 16, 16-bit counters up to radius 127 and
// 32-bit ones above.
#include "frame/host_tables.h"
#include "median/median_filter.h"
#include "median/median_histogram.h"

namespace {

struct Median8Scale {
    using Sample = uint8_t;
    static constexpr int kFineCount = 256;
    static constexpr int kBlockShift = 4;
    static uint32_t Bin(uint8_t value) { return value; }
};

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
    RunMedian8<uint16_t>(source, destination, rows, columns, sourceStride, destinationStride,
                         radius);
}

void MedianFilter8Wide(const void* source, void* destination, int32_t rows, int32_t columns,
                       int32_t sourceStride, int32_t destinationStride, const void* params) {
    CallCoreNotify(kCoreRequestStart);
    RunMedian8<uint32_t>(source, destination, rows, columns, sourceStride, destinationStride,
                         ReadRadius(params));
}
