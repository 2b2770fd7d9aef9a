// The whole kernel summed for the first output column of a row: per kernel row the weighted
// sum of the samples under its span, with SSE2. All sums are exact integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convolution/sparse_kernel_record.h"

// The kernel's whole sum for output column 0, topLeft being the kernel's top-left sample and
// sourceStride in samples. Reads the samples under each kernel row's span, less those under
// words of four zero weights counted from the span's start; a span whose start is not below
// its end is empty.
uint64_t FirstColumnSum(const SparseKernel& kernel, const uint16_t* topLeft,
                        ptrdiff_t sourceStride);

// The first-column sums carried down the rows: moving one output row down changes output
// column 0's kernel sum by the sum over kernel rows k = -1 to kh - 1 and columns m of
// (weight(k, m) - weight(k + 1, m)) x the sample k rows below and m columns right of the new
// row's kernel top-left (weights outside the kernel and its spans count as 0). Those vertical
// changes read only samples under the spans of the old and the new row's kernel, and for a
// kernel of long runs down its columns (a disc) they are a few per column instead of the whole
// area.
struct VerticalChange {
    int32_t row;     // k, -1 to kh - 1
    int32_t column;  // m
    int32_t change;  // weight(k, m) - weight(k + 1, m), not 0
};

// At most this many vertical changes are kept: 24 KiB of the call's stack.
constexpr int32_t kMostVerticalChanges = 2048;

struct VerticalChanges {
    VerticalChange changes[kMostVerticalChanges];
    int32_t count;
};

// Fills *changes and returns true when the kernel has at most kMostVerticalChanges vertical
// changes and fewer than its spans hold weights, so that carrying the sum costs less than
// forming it; false otherwise (the sums are then formed row by row).
bool FindVerticalChanges(const SparseKernel& kernel, VerticalChanges* changes);

// Output column 0's kernel sum of the row whose kernel top-left is topLeft, less that of the
// row above, modulo 2^64 as the sums are.
uint64_t FirstColumnSumChange(const VerticalChanges& changes, const uint16_t* topLeft,
                              ptrdiff_t sourceStride);
