// The change-list step of one output row: moving from output column x to x + 1 changes kernel
// row k's contribution by the sum over its pairs (o, d) of d x s(k, o + x), where s(k, c) is
// the sample k rows below and c columns right of the kernel's top-left for output column 0.
//
// Every variant adds, for x = 0 to columns - 2, those changes of all kernel rows to
// accumulators[x + 1], and gives exactly the 64-bit sums of the plain formula: each product is
// an exact 32-bit integer and every partial sum is kept within 32 bits, so the order in which
// the products are added does not change a bit.
//
// Reads, for every pair (o, d) of kernel row k, samples topLeft + k x sourceStride + o + x for
// x = 0 to columns - 2, and nothing else. A negative count holds no pairs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cpu_dispatch.h"

// At most this many output columns (and accumulators) per call: one tile.
constexpr int32_t kTileColumns = 512;

// topLeft: the kernel's top-left sample for output column 0; sourceStride in samples;
// columns 1 to kTileColumns (with 1 nothing is added).
using ChangeListStep = void (*)(const uint16_t* topLeft, ptrdiff_t sourceStride,
                                int32_t kernelRows, const int16_t* changes, int32_t columns,
                                int64_t* accumulators);

// The formula as written: pair by pair, column by column.
void ApplyChangeListsScalar(const uint16_t* topLeft, ptrdiff_t sourceStride, int32_t kernelRows,
                            const int16_t* changes, int32_t columns, int64_t* accumulators);
// Eight output columns at a time with SSE2 (change_list_blocks.h); fewer than 8 target columns
// go to the scalar step.
void ApplyChangeListsSse2(const uint16_t* topLeft, ptrdiff_t sourceStride, int32_t kernelRows,
                          const int16_t* changes, int32_t columns, int64_t* accumulators);
// Sixteen output columns at a time with AVX2, the same blocks on 256-bit vectors; fewer than 16
// target columns go to the SSE2 step. Call only where CpuHas(Isa::kAvx2).
void ApplyChangeListsAvx2(const uint16_t* topLeft, ptrdiff_t sourceStride, int32_t kernelRows,
                          const int16_t* changes, int32_t columns, int64_t* accumulators);

// The steps above in rising order of speed, for FastestPath: scalar, sse2, avx2.
using ChangeListPath = CodePath<ChangeListStep>;
extern const ChangeListPath kChangeListPaths[3];
