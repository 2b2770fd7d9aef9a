// The square-window median by sorting: for each output sample, the window's samples are
// gathered and the one at zero-based position (n * n) / 2 of the sorted window is taken.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace reference {

// sampleAt(y, x) gives the source sample at row y, column x of the rectangle (margins at
// negative indices and beyond the rectangle). Returns rows * columns medians, row by row.
template <typename Sample, typename SampleAt>
std::vector<Sample> MedianBySorting(SampleAt sampleAt, int rows, int columns, int radius) {
    std::vector<Sample> result;
    result.reserve(size_t(rows) * size_t(columns));
    std::vector<Sample> window;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            window.clear();
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) window.push_back(sampleAt(y + dy, x + dx));
            const size_t middle = window.size() / 2;
            std::nth_element(window.begin(), window.begin() + ptrdiff_t(middle), window.end());
            result.push_back(window[middle]);
        }
    }
    return result;
}

}  // namespace reference
