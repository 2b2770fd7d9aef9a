// Kernels for the convolution's kernel and plan tests: the module's view of a kernel the test
// host built, and kernels of one row repeated.
#pragma once

#include <cstdint>
#include <vector>

#include "convolution/sparse_kernel_record.h"
#include "host/sparse_kernel.h"

namespace {

// The module's view of a kernel the test host built.
SparseKernel ModuleRecord(const host::SparseKernelRecord& record) {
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

// A kernel of `rows` copies of one row of weights.
void MakeRepeatedRowKernel(host::SparseKernel& kernel, int rows,
                           const std::vector<uint8_t>& row, uint32_t divisor) {
    kernel.rows = rows;
    kernel.columns = int(row.size());
    kernel.weights.clear();
    for (int k = 0; k < rows; ++k)
        kernel.weights.insert(kernel.weights.end(), row.begin(), row.end());
    kernel.divisor = divisor;
    host::BuildSparseKernel(kernel);
}

}  // namespace
