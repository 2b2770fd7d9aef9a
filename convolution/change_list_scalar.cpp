// The change-list step as the formula states it, pair by pair and column by column.
#include "convolution/change_list_step.h"

void ApplyChangeListsScalar(const uint16_t* topLeft, ptrdiff_t sourceStride, int32_t kernelRows,
                            const int16_t* changes, int32_t columns, int64_t* accumulators) {
    const int16_t* next = changes;
    for (int32_t k = 0; k < kernelRows; ++k) {
        const uint16_t* rowSamples = topLeft + ptrdiff_t(k) * sourceStride;
        const int32_t pairCount = *next++;  // a negative count holds no pairs
        for (int32_t pair = 0; pair < pairCount; ++pair) {
            const int32_t offset = next[0];
            const int32_t change = next[1];
            next += 2;
            const uint16_t* samples = rowSamples + offset;
            // change x sample is exact in 32 bits (|change| <= 32768, sample <= 65535).
            for (int32_t x = 0; x + 1 < columns; ++x)
                accumulators[x + 1] += int64_t(change * int32_t(samples[x]));
        }
    }
}
