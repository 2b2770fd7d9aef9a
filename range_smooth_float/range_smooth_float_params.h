// The parameter record of the float range smoothing, read by byte offset, and the values the
// routine derives from it once per call.
#pragma once

#include <cstddef>
#include <cstdint>

struct RangeSmoothFloatParams {
    uint8_t unused0[8];
    int32_t radius;  // window of 2 * radius + 1 samples on a side
    uint8_t unused12[4];
    int64_t threshold;  // sets the range half-width t = threshold * 2.5 / 255
};
static_assert(offsetof(RangeSmoothFloatParams, radius) == 8);
static_assert(offsetof(RangeSmoothFloatParams, threshold) == 16);
static_assert(sizeof(RangeSmoothFloatParams) == 24);

// The radius from which the routine's result is defined by the value histogram
// (range_smooth_float/range_histogram.h) instead of the direct window sums: the histogram counts each
// sample as its bin's representative value, so the two give different bits for the same
// window. Changing this constant changes output bits; it is part of what the routine computes,
// not a choice of speed, and no measurement moves it. (Speed is level around it: through the
// filter table on the bench scene, smooth_float/ours/radius:14 ran at 3.96 and radius:15 at
// 4.09 Mpix/s, AVX2, AMD EPYC, taskset -c 14, 2027-01-03.)
constexpr int32_t kHistogramRadiusStart = 15;

// Everything derived from the threshold, in 64-bit floating point. Every value is formed
// exactly as written here, each from the ones before it: the outputs depend on their bits.
struct RangeSmoothFloatScale {
    double t;          // range half-width: weights fall from 1 at distance 0 to 0 at t
    double u;          // 1 / t; every weight multiplies a distance by u, none divides by t
    double s;          // histogram bins per unit of value
    double delta;      // bin width, t / 256 up to rounding
    double halfDelta;  // half a bin
    double fourT;      // reach of the histogram range either side of its centre
    double twoDelta;   // the step of the representative value from one pair of bins to the next
};

// In an anonymous namespace, as every function of a header the AVX2 file includes: each file
// gets its own copy, so no copy compiled for AVX2 can stand in for a baseline one.
namespace {

inline RangeSmoothFloatScale DeriveRangeSmoothFloatScale(int64_t threshold) {
    RangeSmoothFloatScale scale;
    scale.t = (double(threshold) * 2.5) / 255.0;  // the product first
    scale.u = 1.0 / scale.t;
    scale.s = 2048.0 / ((scale.t + scale.t) * 4.0);
    scale.delta = 1.0 / scale.s;
    scale.halfDelta = 0.5 * scale.delta;
    scale.fourT = 4.0 * scale.t;
    scale.twoDelta = scale.delta + scale.delta;  // formed once, added once per pair of bins
    return scale;
}

}  // namespace
