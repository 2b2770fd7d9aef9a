// Kernels for the convolution's kernel and plan tests: kernels of one row repeated (the module's
// view of a kernel is tests/support/module_kernel.h).
#pragma once

#include <cstdint>
#include <vector>

#include "convolution/sparse_kernel_record.h"
#include "host/sparse_kernel.h"
#include "tests/support/module_kernel.h"

namespace {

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
