// The 16-bit sample scale of the sliding histogram: 32769 fine counters, one per value 0 to
// 32768, in blocks of 128; the last coarse counter stands for the single value 32768.
#pragma once

#include <cstdint>

struct Median16Scale {
    using Sample = uint16_t;
    static constexpr int kFineCount = 32769;
    static constexpr int kBlockShift = 7;
    static constexpr uint32_t kFullScale = 32768;
    // Samples above full scale are outside the caller's promise; they count as full scale so
    // that no counter outside the histogram is touched.
    static uint32_t Bin(uint16_t value) { return value < kFullScale ? value : kFullScale; }
};
