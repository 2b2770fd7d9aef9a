// A sparse kernel as the host builds it for filter slot 106: from a plain array of 8-bit
// weights, the span of each row's non-zero weights and the row's change list, the places
// where the weight changes from one kernel column to the next.
#pragma once

#include <cstdint>
#include <vector>

#include "host/filter_records.h"

namespace host {

struct SparseKernel {
    int rows = 0;
    int columns = 0;
    std::vector<uint8_t> weights;  // rows x columns, row by row
    uint32_t divisor = 1;
    std::vector<int32_t> spans;    // start, end per row
    std::vector<int16_t> changes;  // count, then (offset, change) pairs, per row
    SparseKernelRecord record{};   // points into the vectors above: do not copy a built kernel
};

inline uint8_t KernelWeight(const SparseKernel& kernel, int row, int column) {
    if (column < 0 || column >= kernel.columns) return 0;
    return kernel.weights[size_t(row) * size_t(kernel.columns) + size_t(column)];
}

// Fills spans, changes and the record from rows, columns, weights and divisor. A row without
// a non-zero weight gets the span [0, 0) and an empty change list.
inline void BuildSparseKernel(SparseKernel& kernel) {
    kernel.spans.clear();
    kernel.changes.clear();
    for (int k = 0; k < kernel.rows; ++k) {
        int start = 0, end = 0;
        for (int m = 0; m < kernel.columns; ++m) {
            if (KernelWeight(kernel, k, m) == 0) continue;
            if (end == 0) start = m;
            end = m + 1;
        }
        kernel.spans.push_back(start);
        kernel.spans.push_back(end);
        // Moving one output column right changes the row's sum by the sum over m of
        // (weight(m - 1) - weight(m)) x sample(m + x); weights outside the row are 0.
        size_t countAt = kernel.changes.size();
        kernel.changes.push_back(0);
        if (end > start) {
            for (int m = start; m <= end; ++m) {
                int change = int(KernelWeight(kernel, k, m - 1)) - int(KernelWeight(kernel, k, m));
                if (change == 0) continue;
                kernel.changes.push_back(int16_t(m));
                kernel.changes.push_back(int16_t(change));
                ++kernel.changes[countAt];
            }
        }
    }
    kernel.record = SparseKernelRecord{};
    kernel.record.kernelRows = kernel.rows;
    kernel.record.kernelColumns = kernel.columns;
    kernel.record.weightStride = uint32_t(kernel.columns);
    kernel.record.weights = kernel.weights.data();
    kernel.record.divisor = kernel.divisor;
    kernel.record.spans = kernel.spans.data();
    kernel.record.changes = kernel.changes.data();
}

// Kernels the tests, the tool and the benchmarks use: every weight 1.
inline void MakeBoxKernel(SparseKernel& kernel, int rows, int columns) {
    kernel.rows = rows;
    kernel.columns = columns;
    kernel.weights.assign(size_t(rows) * size_t(columns), 1);
    kernel.divisor = uint32_t(rows * columns);
    BuildSparseKernel(kernel);
}

// A disc of the given diameter: weight 1 where the kernel cell's centre lies within the
// circle of radius diameter / 2 around the kernel's centre, the one through the outer edges
// of the outermost cells.
inline void MakeDiscKernel(SparseKernel& kernel, int diameter) {
    kernel.rows = diameter;
    kernel.columns = diameter;
    kernel.weights.assign(size_t(diameter) * size_t(diameter), 0);
    double radius = 0.5 * diameter;
    double centre = 0.5 * (diameter - 1);
    uint32_t sum = 0;
    for (int k = 0; k < diameter; ++k)
        for (int m = 0; m < diameter; ++m) {
            double dy = k - centre, dx = m - centre;
            if (dy * dy + dx * dx <= radius * radius) {
                kernel.weights[size_t(k) * size_t(diameter) + size_t(m)] = 1;
                ++sum;
            }
        }
    kernel.divisor = sum;
    BuildSparseKernel(kernel);
}

}  // namespace host
