// The 3 x 3 and 5 x 5 medians of 8-bit and 16-bit samples by comparator networks, a vector of
// output columns at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Radius r = 1 or 2: read source rows -r to rows - 1 + r and columns -r to columns - 1 + r and
// write rows x columns samples; rows and columns at least 1. Strides in bytes, the 16-bit ones
// already rounded to whole samples. They give the same samples as the sliding histogram at their
// radius; the 16-bit ones also count a sample above 32768 as 32768, as the histogram does.
void Median8Radius1(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* destination,
                    ptrdiff_t destinationStride, int32_t rows, int32_t columns);
void Median8Radius2(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* destination,
                    ptrdiff_t destinationStride, int32_t rows, int32_t columns);
void Median16Radius1(const uint16_t* source, ptrdiff_t sourceStride, uint16_t* destination,
                     ptrdiff_t destinationStride, int32_t rows, int32_t columns);
void Median16Radius2(const uint16_t* source, ptrdiff_t sourceStride, uint16_t* destination,
                     ptrdiff_t destinationStride, int32_t rows, int32_t columns);
