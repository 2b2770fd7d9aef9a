// The module's view of a kernel the test host built: the same fields, read from the host's
// record, so a test or a benchmark can hand it to the convolution's own functions (its plan,
// its steps) as the routine reads it.
#pragma once

#include "convolution/sparse_kernel_record.h"
#include "host/sparse_kernel.h"

inline SparseKernel ModuleKernelOf(const host::SparseKernelRecord& record) {
    SparseKernel kernel{};
    kernel.kernelRows = record.kernelRows;
    kernel.kernelColumns = record.kernelColumns;
    kernel.weightStride = record.weightStride;
    kernel.weights = record.weights;
    kernel.divisor = record.divisor;
    kernel.spans = record.spans;
    kernel.changes = record.changes;
    return kernel;
}
