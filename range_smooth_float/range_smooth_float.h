// The float range smoothing in the filter table's PlaneRoutine form; filter slot 153.
//
// Every output is the weighted mean of the (2r + 1) x (2r + 1) window around it, each window
// sample weighted 1 - |centre - sample| / t where that is above 0. Radius 0 is a copy through
// the host; radius 1 to 14 (and negative radii, whose windows are empty) sums the window
// directly; radius 15 and more sums a sliding value histogram
// (range_smooth_float/range_histogram.h). Which method and code path serve a request is its plan
// (range_smooth_float/range_smooth_float_plan.h).
// Core routine 8 is called at the start of every output row, before any sample of it is read.
#pragma once

#include <cstdint>

void RangeSmoothFloat(const void* source, void* destination, int32_t rows, int32_t columns,
                      int32_t sourceStride, int32_t destinationStride, const void* params);
