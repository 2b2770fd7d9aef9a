// The convolution's parameter record and the kernel record it points to, read by byte offset
// as the host lays them out. Both are filled by the host and only read here.
#pragma once

#include <cstddef>
#include <cstdint>

struct SparseKernel {
    int32_t kernelRows;     // kh; the anchor row is kh >> 1
    int32_t kernelColumns;  // kw; the anchor column is kw >> 1
    uint32_t weightStride;  // bytes from one kernel row to the next in `weights`
    uint8_t unused12[4];
    const uint8_t* weights;  // unsigned 8-bit weights, row by row
    uint32_t divisor;        // 0 makes the kernel empty
    uint8_t unused28[4];
    const int32_t* spans;    // per kernel row: start, end (exclusive) of its non-zero weights
    const int16_t* changes;  // per kernel row: a count n, then n (offset, change) pairs
};
static_assert(offsetof(SparseKernel, kernelRows) == 0);
static_assert(offsetof(SparseKernel, kernelColumns) == 4);
static_assert(offsetof(SparseKernel, weightStride) == 8);
static_assert(offsetof(SparseKernel, weights) == 16);
static_assert(offsetof(SparseKernel, divisor) == 24);
static_assert(offsetof(SparseKernel, spans) == 32);
static_assert(offsetof(SparseKernel, changes) == 40);

// Only the kernel address at byte offset 24 is read.
struct ConvolutionParams {
    uint8_t unused[24];
    const SparseKernel* kernel;
};
static_assert(offsetof(ConvolutionParams, kernel) == 24);
