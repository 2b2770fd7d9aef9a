// The arithmetic of one output sample of the 16-bit range-weighted smoothing, shared by every
// code path so that the rounding and the clamp are written once.
//
// Everything here sits in an anonymous namespace: the AVX2 file includes this header too, and
// its copies (compiled for AVX2) must never stand in for the baseline ones at link time.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "range_smooth16/range_smooth16_kernels.h"

namespace {

constexpr int32_t kFullScale = 32768;

// q = S / W + 0.5, truncated toward zero as the processor converts (a q that is not a number
// or lies outside the signed 32-bit range gives -2^31), then clamped to 0..32768. A window
// whose weights sum to 0 gives 0 / 0 and so 0.
inline uint16_t FinishSample(double weightedSum, double weightSum) {
    const double q = weightedSum / weightSum + 0.5;
    int32_t k = _mm_cvttsd_si32(_mm_set_sd(q));
    if (k >= kFullScale) k = kFullScale;
    if (k < 0) k = 0;
    return uint16_t(k);
}

// One output sample from its window. The order of the additions is load-bearing: rows of the
// window outer, columns inner. A product v * w is exact in double (17 bits of sample times 24
// of weight), so only the additions round, and a path that adds the same terms in this order
// gives the same sums.
inline uint16_t SmoothOneSample(const RangeSmooth16Plane& plane, int32_t row, int32_t column) {
    const ptrdiff_t radius = plane.radius;
    const uint16_t* centreRow = PlaneRow(plane.source, row);
    const int32_t centre = centreRow[column];
    double weightSum = 0.0;
    double weightedSum = 0.0;
    for (ptrdiff_t dy = -radius; dy <= radius; ++dy) {
        const uint16_t* windowRow = centreRow + dy * plane.source.step + column;
        for (ptrdiff_t dx = -radius; dx <= radius; ++dx) {
            const int32_t value = windowRow[dx];
            const double weight = double(plane.weights[centre - value]);
            weightSum = weightSum + weight;
            weightedSum = weightedSum + double(value) * weight;
        }
    }
    return FinishSample(weightedSum, weightSum);
}

}  // namespace
