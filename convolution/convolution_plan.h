// How the sparse-kernel convolution serves a request: the method, the code paths that run it
// and the rules that decide between them. Pure: the plan reads the kernel record (only its
// sizes and divisor when the request has no outputs), asks no processor and calls no host
// routine, so that its table test can ask it for any request and any instruction-set level.
//
// Every method that computes outputs gives the same bits: all sums are exact integers. The
// rules below choose by what the kernel is and by the size of its sums, never by a measured
// crossing, so there is no switch constant to measure; kWidestUniformKernel (uniform_rows.h)
// bounds the column sums' stack, not their speed.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "convolution/change_list_step.h"
#include "convolution/column_sum_rows.h"
#include "convolution/sparse_kernel_record.h"
#include "convolution/uniform_rows.h"

enum class ConvolutionMethod {
    kHostCopy,           // an empty kernel: each tile copied from the kernel's top-left through
                         // memory routine 1
    kNothing,            // rows <= 0 or columns < 0: no sample, no host call
    kRowClearsOnly,      // columns 0: no sample; memory routine 3 once per row, as for any row
    kChangeLists,        // any kernel: first-column sums, then every row's change list
    kNarrowChangeLists,  // the same, for lists that follow the weights and sums below 2^32:
                         // the outputs from 32-bit running sums
    kColumnSums,         // rows all alike, every sum below 2^32: 32-bit column and row sums
    kWideColumnSums,     // rows all alike, sums that may reach 2^32: 64-bit sums
};

const char* ConvolutionMethodName(ConvolutionMethod method);

struct ConvolutionPlan {
    ConvolutionMethod method;
    // The step that runs the method: the change-list step's or the column-sum row's name in
    // its table, "plain" for the 64-bit column sums, "host_copy" or "none".
    const char* pathName;
    // kNarrowChangeLists: the output step's name in its table; otherwise null.
    const char* outputPathName;
    UniformRow row;                     // the column-sum methods: the row every kernel row repeats
    ChangeListStep changeListStep;      // the change-list methods
    NarrowRowOutput narrowRowOutput;    // kNarrowChangeLists
    ColumnSumRowStep columnSumRowStep;  // kColumnSums
};

// kw <= 0, kh <= 0 or divisor 0.
bool IsEmptyKernel(const SparseKernel& kernel);

// An empty kernel: the copy, whatever the rectangle. Otherwise rows <= 0 or columns < 0:
// nothing; columns 0: the row clears alone. Then the column sums when every kernel row is the
// same row with non-zero weights over its whole span and the change list that follows from
// them, pair by pair in column order, and the kernel is no wider than kWidestUniformKernel:
// 32 bits wide when (sum of all weights) x 65535 + divisor / 2 stays below 2^32. Otherwise the
// change lists, narrow when every row's list is the one its weights give and the same bound
// holds. Each step is the fastest entry of its table for `isa`.
ConvolutionPlan PlanConvolution(const SparseKernel& kernel, int32_t rows, int32_t columns,
                                Isa isa);
