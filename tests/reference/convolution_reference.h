// Plain references for the sparse-kernel convolution of 16-bit samples.
//
// PlainConvolution is the convolution itself: every output sample is
// ((sum of weight x sample over the kernel) + (divisor >> 1)) / divisor, low 16 bits, with the
// kernel's anchor (kh >> 1, kw >> 1) on the sample under the output.
//
// The change-list walk takes the accumulation steps one by one for lists that need not agree
// with the weights: the first column from the spans, every further column from the previous
// one by d x s(k, o + x) for every pair, in tiles of at most 512 columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

// sampleAt(y, x) gives the source sample at row y, column x of the rectangle (margins at
// negative indices and beyond it). weights: kernelRows x kernelColumns, row by row. Returns
// rows x columns outputs, row by row.
template <typename SampleAt>
std::vector<uint16_t> PlainConvolution(SampleAt sampleAt, int rows, int columns, int kernelRows,
                                       int kernelColumns, const uint8_t* weights,
                                       uint32_t divisor) {
    std::vector<uint16_t> result;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            uint64_t sum = 0;
            for (int k = 0; k < kernelRows; ++k)
                for (int m = 0; m < kernelColumns; ++m)
                    sum += uint64_t(weights[size_t(k) * size_t(kernelColumns) + size_t(m)]) *
                           sampleAt(y + k - (kernelRows >> 1), x + m - (kernelColumns >> 1));
            result.push_back(uint16_t((sum + (divisor >> 1)) / divisor));
        }
    return result;
}

// The change of the running sum from output column x to x + 1, for x = 0 to columns - 2:
// element x is the sum over kernel rows k and their pairs (o, d) of d x sampleAt(k, o + x),
// where sampleAt(k, c) is the sample k rows below and c columns right of the kernel's
// top-left for output column 0. A negative count holds no pairs.
template <typename KernelSampleAt>
std::vector<int64_t> ChangeListDifferences(KernelSampleAt sampleAt, int kernelRows,
                                           const int16_t* changes, int columns) {
    std::vector<int64_t> differences(columns > 1 ? size_t(columns - 1) : 0, 0);
    const int16_t* next = changes;
    for (int k = 0; k < kernelRows; ++k) {
        const int count = *next++;
        for (int pair = 0; pair < count; ++pair, next += 2)
            for (int x = 0; x + 1 < columns; ++x)
                differences[size_t(x)] += int64_t(next[1]) * int64_t(sampleAt(k, next[0] + x));
    }
    return differences;
}

// The kernel as the host passes it: weightStride bytes per weight row, spans (start, end) per
// kernel row, change lists one after the other.
struct SparseKernelView {
    int kernelRows, kernelColumns;
    const uint8_t* weights;
    ptrdiff_t weightStride;
    uint32_t divisor;
    const int32_t* spans;
    const int16_t* changes;
};

// The accumulation steps, tile by tile: acc[0] = (divisor >> 1) + the sum under the spans
// (start > end: none), then the change-list differences, and output x is the low 16 bits of
// the running sum up to x divided by the divisor (unsigned 64-bit).
template <typename SampleAt>
std::vector<uint16_t> ChangeListWalk(SampleAt sampleAt, int rows, int columns,
                                     const SparseKernelView& kernel) {
    std::vector<uint16_t> result(size_t(rows) * size_t(columns), 0);
    const int anchorRow = kernel.kernelRows >> 1, anchorColumn = kernel.kernelColumns >> 1;
    for (int tileStart = 0; tileStart < columns; tileStart += 512) {
        const int tileColumns = columns - tileStart < 512 ? columns - tileStart : 512;
        for (int y = 0; y < rows; ++y) {
            auto kernelSampleAt = [&](int k, int c) {
                return sampleAt(y + k - anchorRow, tileStart + c - anchorColumn);
            };
            uint64_t first = kernel.divisor >> 1;
            for (int k = 0; k < kernel.kernelRows; ++k)
                for (int m = kernel.spans[2 * k]; m < kernel.spans[2 * k + 1]; ++m)
                    first += uint64_t(kernel.weights[k * kernel.weightStride + m]) *
                             kernelSampleAt(k, m);
            const std::vector<int64_t> differences = ChangeListDifferences(
                kernelSampleAt, kernel.kernelRows, kernel.changes, tileColumns);
            uint64_t total = first;
            for (int x = 0; x < tileColumns; ++x) {
                if (x > 0) total += uint64_t(differences[size_t(x - 1)]);
                result[size_t(y) * size_t(columns) + size_t(tileStart + x)] =
                    uint16_t(total / kernel.divisor);
            }
        }
    }
    return result;
}

}  // namespace reference
