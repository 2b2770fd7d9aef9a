// The square-window medians in the filter table's PlaneRoutine form.
#pragma once

#include <cstdint>

// 8-bit samples; filter slot 22. Calls core routine 0 on entry, and once more for the 32-bit
// counters of the radii above 127 (median_plan.h).
void MedianFilter8(const void* source, void* destination, int32_t rows, int32_t columns,
                   int32_t sourceStride, int32_t destinationStride, const void* params);

// 16-bit samples on the scale 0 to 32768; filter slot 71. Calls no host routine.
void MedianFilter16(const void* source, void* destination, int32_t rows, int32_t columns,
                    int32_t sourceStride, int32_t destinationStride, const void* params);
