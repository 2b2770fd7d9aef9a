// The square-window medians in the filter table's PlaneRoutine form.
#pragma once

#include <cstdint>

// 8-bit samples; filter slot 22. Calls core routine 0 on entry and hands radii above 127 to
// MedianFilter8With32BitCounters, which calls it once more.
void MedianFilter8(const void* source, void* destination, int32_t rows, int32_t columns,
                   int32_t sourceStride, int32_t destinationStride, const void* params);
// The sliding histogram with 32-bit counters, which count the windows of any radius up to
// 32767; the 16-bit counters of the other paths stop at radius 127.
void MedianFilter8With32BitCounters(const void* source, void* destination, int32_t rows,
                                    int32_t columns, int32_t sourceStride,
                                    int32_t destinationStride, const void* params);

// 16-bit samples on the scale 0 to 32768; filter slot 71. Calls no host routine; radii above
// 127 go to MedianFilter16With32BitCounters.
void MedianFilter16(const void* source, void* destination, int32_t rows, int32_t columns,
                    int32_t sourceStride, int32_t destinationStride, const void* params);
void MedianFilter16With32BitCounters(const void* source, void* destination, int32_t rows,
                                     int32_t columns, int32_t sourceStride,
                                     int32_t destinationStride, const void* params);
