// The module's view of a kernel the bench builds with the test host: the same fields, read from
// the host's record, so a benchmark can ask the convolution's plan what the routine will run.
#pragma once

#include "convolution/sparse_kernel_record.h"
#include "host/sparse_kernel.h"

namespace bench {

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

}  // namespace bench
