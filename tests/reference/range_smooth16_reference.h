// The 16-bit range-weighted smoothing by direct sums: for each output sample, the weight of
// every window sample is looked up by the difference centre minus sample, and the weight sum
// and the weighted sum are added in doubles, window rows outer and window columns inner.
#pragma once

#include <cstdint>
#include <vector>

namespace reference {

// Truncation toward zero to a signed 32-bit integer; a value that is not a number or does
// not fit gives -2^31, as the x86 conversion does.
inline int32_t TruncateToInt32(double q) {
    if (!(q > -2147483649.0 && q < 2147483648.0)) return INT32_MIN;
    return int32_t(q);
}

// sampleAt(y, x) gives the source sample at row y, column x of the rectangle (margins at
// negative indices and beyond the rectangle); weightAt(d) the table's weight for difference d.
// Returns rows * columns outputs, row by row.
template <typename SampleAt, typename WeightAt>
std::vector<uint16_t> RangeSmooth16Direct(SampleAt sampleAt, WeightAt weightAt, int rows,
                                          int columns, int radius) {
    std::vector<uint16_t> result;
    result.reserve(size_t(rows) * size_t(columns));
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const int centre = sampleAt(y, x);
            double weightSum = 0.0;
            double weightedSum = 0.0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int value = sampleAt(y + dy, x + dx);
                    const double weight = double(float(weightAt(centre - value)));
                    weightSum += weight;
                    weightedSum += double(value) * weight;
                }
            }
            int32_t k = TruncateToInt32(weightedSum / weightSum + 0.5);
            if (k >= 32768) k = 32768;
            if (k < 0) k = 0;
            result.push_back(uint16_t(k));
        }
    }
    return result;
}

}  // namespace reference
