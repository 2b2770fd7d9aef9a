// The 8-bit sample scale of the sliding histogram: 256 fine counters in 16 blocks of 16.
#pragma once

#include <cstdint>

struct Median8Scale {
    using Sample = uint8_t;
    static constexpr int kFineCount = 256;
    static constexpr int kBlockShift = 4;
    static uint32_t Bin(uint8_t value) { return value; }
};
