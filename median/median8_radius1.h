// The 3 x 3 median of 8-bit samples by a comparator network, 16 output columns at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads source rows -1 to rows and columns -1 to columns; writes rows x columns samples.
// rows and columns at least 1. Gives the same samples as the sliding histogram at radius 1.
void Median8Radius1(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* destination,
                    ptrdiff_t destinationStride, int32_t rows, int32_t columns);
