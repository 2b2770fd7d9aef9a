// The parameter record of both medians, read by byte offset.
#pragma once

#include <cstddef>
#include <cstdint>

struct MedianParams {
    uint8_t unused[8];
    int32_t radius;  // window of 2 * radius + 1 samples on a side
};
static_assert(offsetof(MedianParams, radius) == 8);

// Up to this radius a window holds at most 255 x 255 samples, which a 16-bit counter can count
// even when all of them share one value; radius 128 gives 257 x 257, which it cannot.
constexpr int32_t kNarrowCounterRadiusLimit = 127;
// The largest radius whose window size n * n still fits 32 bits (n = 65535).
constexpr int32_t kLargestMedianRadius = 32767;
