// The 3 x 3 medians of 8-bit and 16-bit samples by a comparator network, a vector of output
// columns at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Read source rows -1 to rows and columns -1 to columns; write rows x columns samples. rows
// and columns at least 1. Strides in bytes, the 16-bit ones already rounded to whole samples.
// They give the same samples as the sliding histogram at radius 1; the 16-bit one also counts
// a sample above 32768 as 32768, as the histogram does.
void Median8Radius1(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* destination,
                    ptrdiff_t destinationStride, int32_t rows, int32_t columns);
void Median16Radius1(const uint16_t* source, ptrdiff_t sourceStride, uint16_t* destination,
                     ptrdiff_t destinationStride, int32_t rows, int32_t columns);
