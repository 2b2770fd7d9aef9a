// Kernels whose rows are all alike (a box, or any kernel that is one row repeated downwards):
// every row has the same span of non-zero weights, the same weights and the change list that
// follows from them. For such a kernel the sum over its rows of weight x sample is the weight
// times the sum of the column's samples over the kernel's height, so one column sum per source
// column, carried from one output row to the next by adding the row that enters and taking out
// the one that leaves, stands for all kernel rows at once. The sums are exact integers, so the
// outputs are the same bit for bit as by the change lists of every row; and the column sums
// read exactly the samples the change lists and the first-column sums would read.
//
// Two widths: when no output's sum (the weights' total x 65535 + divisor / 2) can reach 2^32,
// the column sums, the row sums and the division work in 32-bit lanes (column_sum_rows.h),
// whose wrap-around arithmetic gives every sum exactly because the true value lies below 2^32;
// otherwise 64-bit sums (the wide path below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "convolution/sparse_kernel_record.h"

// Kernels up to this wide take the column sums: one tile's sums then fit the stack.
constexpr int32_t kWidestUniformKernel = 2048;

// The row every kernel row repeats: its span, its weights and its change list's pairs.
struct UniformRow {
    int32_t start, end;      // the span, 0 <= start < end <= kernel columns
    const uint8_t* weights;  // of kernel row 0, all non-zero within the span
    const int16_t* pairs;    // (offset, change) pairs of kernel row 0's list
    int32_t pairCount;
};

// True, with *row filled in, when every kernel row is the same row with non-zero weights over
// its whole span and the change list that follows from them, pair by pair in column order.
// Any other kernel, and a kernel wider than kWidestUniformKernel, gives false.
bool FindUniformRow(const SparseKernel& kernel, UniformRow* row);

// True when no output's sum of a kernel whose rows are all `row` can reach 2^32: the row's
// weights x the kernel's rows x 65535 + divisor / 2 stays below it (column_sum_rows.h).
bool ColumnSumsFitThirtyTwoBits(const SparseKernel& kernel, const UniformRow& row);

// True when every row's change list is the one its weights give (pair by pair in column order,
// weights outside the span counting as 0) and (sum of all weights) x 65535 + divisor / 2 stays
// below 2^32, so that every running sum of the change lists' output step is an output's sum.
bool ChangeListsFitThirtyTwoBits(const SparseKernel& kernel);

// The wide path: the sums over the kernel's height of the source columns start to
// end + columns - 2 (kernel coordinates) for one output row of a tile, in 64 bits.
struct ColumnSums {
    int64_t sums[512 + kWidestUniformKernel];
    int32_t count;
};

// Sums the kernel's rows below topLeft (the kernel's top-left for output column 0 of the
// tile's first output row) for the tile's columns.
void StartColumnSums(ColumnSums& sums, const UniformRow& row, const uint16_t* topLeft,
                     ptrdiff_t sourceStride, int32_t kernelRows, int32_t columns);
// Moves the sums one output row down: topLeft is the new row's kernel top-left.
void MoveColumnSumsDown(ColumnSums& sums, const UniformRow& row, const uint16_t* topLeft,
                        ptrdiff_t sourceStride, int32_t kernelRows);
// The accumulators of one output row from the column sums: accumulators[0] gains the whole
// kernel sum for output column 0, accumulators[x + 1] the change from column x to x + 1.
void AccumulateFromColumnSums(const ColumnSums& sums, const UniformRow& row, int32_t columns,
                              int64_t* accumulators);
