// The 16-bit range-weighted smoothing in the filter table's PlaneRoutine form (filter slot 154).
#pragma once

#include <cstddef>
#include <cstdint>

// The parameter record, read by byte offset. `weights` addresses the weight for the difference
// 0 in a table of 32-bit floats indexed by centre sample minus window sample: the entry for a
// difference d lies d entries after it (before it for negative d).
struct RangeSmooth16Params {
    uint8_t unused0[8];
    int32_t radius;  // window of 2 * radius + 1 samples on a side
    uint8_t unused12[4];
    uint8_t unused16[8];
    const float* weights;
};
static_assert(offsetof(RangeSmooth16Params, radius) == 8);
static_assert(offsetof(RangeSmooth16Params, weights) == 24);

// Every output sample is the weighted mean of its window, rounded half up and clamped to
// 0..32768. Radius 0 is a copy by the host's memory routine 1; a negative radius writes 0 to
// every output sample and reads nothing.
void RangeSmooth16(const void* source, void* destination, int32_t rows, int32_t columns,
                   int32_t sourceStride, int32_t destinationStride, const void* params);
