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
