// The 32-bit column-sum path for kernels whose rows are all alike (uniform_rows.h), one output
// row of a tile per call:
//
//   1. the column sums move one row down: the entering source row is added, the leaving one
//      taken out, in 32-bit lanes across the columns;
//   2. the row sums: output column 0's sum is the row's weights against the first column sums;
//      every further column differs from the one before by the row's change pairs applied to
//      the column sums (d x C[o + x]); a prefix sum across the lanes, carried from vector to
//      vector, adds the differences up;
//   3. each sum plus divisor / 2 is divided by the exact multiply-and-shift of
//      invariant_division.h, and the low 16 bits of the quotient are written.
//
// Every value is formed modulo 2^32 (32-bit lanes wrap). The path is taken only where each
// output's true sum plus divisor / 2 is below 2^32 (PlanConvolution, convolution_plan.h), so
// the value reached is that sum exactly whatever the order of the additions; no order here is
// load-bearing.
//
// Reads: the column sums of a tile cover kernel columns start to end + columns - 2 of the
// kernel rows, the samples the change lists (and, for one column, the first-column sums) read;
// moving down reads the entering and the leaving row over those columns and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convolution/change_list_step.h"
#include "convolution/invariant_division.h"
#include "convolution/uniform_rows.h"
#include "base/cpu_dispatch.h"

// Lanes the vector bodies may read past the last column sum or weight they use.
constexpr int32_t kColumnSumPadding = 32;

// What one output row needs of the kernel, prepared once per call.
struct ColumnSumRowPlan {
    int32_t length;     // the span's width: end - start
    int32_t pairCount;  // pairs of the row's change list
    // Pair p adds pairChanges[p] x sums[pairOffsets[p] + x] to output column x's sum over
    // column x - 1's: the pair's offset less start, less 1. sums[-1] is always 0.
    int32_t pairOffsets[kWidestUniformKernel + 1];
    uint32_t pairChanges[kWidestUniformKernel + 1];  // the change, modulo 2^32
    // The span's weights, zero after the last, for output column 0's sum.
    uint32_t weights[kWidestUniformKernel + kColumnSumPadding];
    uint32_t half;  // divisor >> 1
    InvariantDivisor32 divisor;
};

void MakeColumnSumRowPlan(const UniformRow& row, uint32_t divisor, ColumnSumRowPlan* plan);

// One tile's column sums, modulo 2^32: sums() [c] for kernel column start + c, c = 0 to
// length + columns - 2; the slot before them holds 0, the slots after them stay 0.
struct ColumnSums32 {
    uint32_t storage[1 + kTileColumns + kWidestUniformKernel + kColumnSumPadding];
    uint32_t* sums() { return storage + 1; }
};

// Sums the kernel's rows for the tile's first output row: spanTopLeft is the sample under
// kernel row 0, column start for output column 0, sourceStride in samples.
void StartColumnSums32(ColumnSums32& sums, const ColumnSumRowPlan& plan,
                       const uint16_t* spanTopLeft, ptrdiff_t sourceStride, int32_t kernelRows,
                       int32_t columns);

// One output row of 1 to kTileColumns columns. With entering not null the sums first move one
// row down (entering and leaving: the rows at kernel column start that enter and leave);
// then the row's outputs are written to destination[0 .. columns - 1].
using ColumnSumRowStep = void (*)(const ColumnSumRowPlan& plan, uint32_t* sums,
                                  const uint16_t* entering, const uint16_t* leaving,
                                  int32_t columns, uint16_t* destination);

void ColumnSumRowSse2(const ColumnSumRowPlan& plan, uint32_t* sums, const uint16_t* entering,
                      const uint16_t* leaving, int32_t columns, uint16_t* destination);
// Call only where CpuHas(Isa::kAvx2).
void ColumnSumRowAvx2(const ColumnSumRowPlan& plan, uint32_t* sums, const uint16_t* entering,
                      const uint16_t* leaving, int32_t columns, uint16_t* destination);

// The steps above in rising order of speed, for the plan (convolution/convolution_plan.h):
// sse2, avx2.
using ColumnSumRowPath = CodePath<ColumnSumRowStep>;
extern const ColumnSumRowPath kColumnSumRowPaths[2];

// The output step of the change lists when the plan says their running sums stay below 2^32
// (ConvolutionMethod::kNarrowChangeLists): output x is the low 16 bits of
// (acc[0] + ... + acc[x]) / divisor, the sum formed from the accumulators' low 32 bits, which
// gives it exactly. Reads accumulators[0 .. columns - 1], and, in the vector paths, up to the
// next multiple of 8 (the tile's accumulator row holds kTileColumns); writes destination[0 ..
// columns - 1].
using NarrowRowOutput = void (*)(const int64_t* accumulators, int32_t columns,
                                 const InvariantDivisor32& divisor, uint16_t* destination);

void NarrowRowOutputSse2(const int64_t* accumulators, int32_t columns,
                         const InvariantDivisor32& divisor, uint16_t* destination);
// Call only where CpuHas(Isa::kAvx2).
void NarrowRowOutputAvx2(const int64_t* accumulators, int32_t columns,
                         const InvariantDivisor32& divisor, uint16_t* destination);

// sse2, avx2 (named output_... beside the change-list steps in the bench).
using NarrowRowOutputPath = CodePath<NarrowRowOutput>;
extern const NarrowRowOutputPath kNarrowRowOutputPaths[2];
