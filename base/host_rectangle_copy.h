// The copy shortcut: a request that needs nothing but a copy of the source rectangle (radius 0
// in the smoothing routines, an empty kernel in the convolution) goes to the host's memory
// routine 1, whose row and byte counts are signed 16-bit.
#pragma once

#include <cstdint>

// Copies rows x (columns x sampleBytes) bytes through memory routine 1. A rectangle that fits
// the routine's counts (rows and bytes per row at most 32767) is one call with the strides
// unchanged, rows 0 included; a negative row or byte count is passed as 0. A larger rectangle
// goes in pieces of at most 32767 rows and at most 32767 bytes, each a whole number of samples
// wide, which together cover exactly the rectangle.
void CopyRectangleThroughHost(const void* source, void* destination, int32_t rows,
                              int32_t columns, int32_t sampleBytes, int32_t sourceStride,
                              int32_t destinationStride);
