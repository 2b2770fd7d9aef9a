// The sparse-kernel convolution of 16-bit samples in the filter table's PlaneRoutine form.
#pragma once

#include <cstdint>

// Filter slot 106. Tiles of at most 512 columns, left to right; per output row of a tile one
// call of memory routine 3 clears the accumulators; an empty kernel (kw <= 0, kh <= 0 or
// divisor 0) is copied through memory routine 1 from the kernel's top-left.
void SparseKernelConvolve16(const void* source, void* destination, int32_t rows,
                            int32_t columns, int32_t sourceStride, int32_t destinationStride,
                            const void* params);
