// The 3 x 3 and 5 x 5 medians of 8-bit and 16-bit samples by comparator networks, a vector of
// output columns at a time: SSE2 on every x86-64 CPU, AVX2 (twice the columns) where the CPU
// has it. Both give the same samples.
#pragma once

#include <cstddef>
#include <cstdint>

enum class VectorPath { kSse2, kAvx2 };

// The widest path this CPU runs.
VectorPath FastestVectorPath();

// Radius 1 or 2: read source rows -r to rows - 1 + r and columns -r to columns - 1 + r and
// write rows x columns samples; rows and columns at least 1. Strides in bytes, the 16-bit ones
// already rounded to whole samples. They give the same samples as the sliding histogram at
// their radius; the 16-bit ones also count a sample above 32768 as 32768, as the histogram does.
// kAvx2 only where FastestVectorPath() gives it.
void Median8Network(VectorPath path, int32_t radius, const uint8_t* source,
                    ptrdiff_t sourceStride, uint8_t* destination, ptrdiff_t destinationStride,
                    int32_t rows, int32_t columns);
void Median16Network(VectorPath path, int32_t radius, const uint16_t* source,
                     ptrdiff_t sourceStride, uint16_t* destination, ptrdiff_t destinationStride,
                     int32_t rows, int32_t columns);

// The AVX2 instantiations, compiled apart with AVX2 enabled.
void Median8NetworkAvx2(int32_t radius, const uint8_t* source, ptrdiff_t sourceStride,
                        uint8_t* destination, ptrdiff_t destinationStride, int32_t rows,
                        int32_t columns);
void Median16NetworkAvx2(int32_t radius, const uint16_t* source, ptrdiff_t sourceStride,
                         uint16_t* destination, ptrdiff_t destinationStride, int32_t rows,
                         int32_t columns);
