// How the float range smoothing serves a request: the method, the code path that runs it and
// every constant that decides between them, with what set each one. Pure: the plan asks no
// processor, calls no host routine and reads no plane, so that its table test can ask it for
// any request and any instruction-set level.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "range_smooth_float/range_smooth_float_paths.h"
#include "range_smooth_float/range_smooth_float_rows.h"

enum class RangeSmoothFloatMethod {
    kHostCopy,    // radius 0: the rectangle copied through memory routine 1
    kDirectSums,  // radius 1 to kHistogramRadiusStart - 1, and negative radii (empty windows)
    kHistogram,   // radius kHistogramRadiusStart and more: the sliding value histogram
    kNoSamples,   // no output (rows or columns <= 0): core routine 8 still once per row
};

const char* RangeSmoothFloatMethodName(RangeSmoothFloatMethod method);

struct RangeSmoothFloatPlan {
    RangeSmoothFloatMethod method;
    const char* pathName;  // the row kernel's name in its table; "host_copy" or "none" without
    range_smooth_detail::SmoothFloatRowTable table;  // the table the row kernel is taken from
    int32_t entry;                                   // its index there; -1 without one
    range_smooth_detail::SmoothFloatRowKernel<float> rowKernel;  // null without one
};

// The radius from which the histogram's counts are held as 32-bit integers instead of doubles
// (range_smooth_float/range_histogram_lanes.h). Speed only: both forms give the same bits. As
// doubles the walk reads a lane's pair of counts with one load; as integers the counts take
// half the room, which pays where the slides and the builds dominate.
// Set on the path rows smooth_float/path_{sse2,avx2}_lanes_{doubles,integers}/radius:{30,40,41,
// 60} (bench preset, taskset -c 14, 5 repetitions, interleaved, 2027-01-03, AMD EPYC); the
// figures are in range_smooth_float_plan.cpp.
constexpr int32_t kIntegerCountRadius = 41;

// The largest radius whose windows hold fewer than 2^24 samples (4095 x 4095): up to it the
// float counts of the one-at-a-time histogram stay whole numbers exactly, so the lanes' whole
// counts give its bits; beyond it they may not, and the one-at-a-time histogram serves. This
// constant keeps the bits the same on every path: it is fixed by the float counts, not by a
// measurement.
constexpr int32_t kExactCountRadius = 2047;

// kHistogramRadiusStart (range_smooth_float/range_smooth_float_params.h) decides the output
// bits, not the speed: it is part of what the routine computes.
//
// Radius 0: the host copy, whatever the rows and columns (the copy passes negative counts as
// 0). Otherwise rows or columns <= 0: no sample. A negative radius: the one-by-one direct sums,
// whose empty windows address no sample but the centre. Then the fastest direct path below
// kHistogramRadiusStart, the fastest histogram lanes with double counts below
// kIntegerCountRadius and with integer counts up to kExactCountRadius, and above it the
// one-at-a-time histogram.
RangeSmoothFloatPlan PlanRangeSmoothFloat(int32_t radius, int32_t rows, int32_t columns, Isa isa);
