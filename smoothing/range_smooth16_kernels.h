// The code paths of the 16-bit range-weighted smoothing, callable by name. All of them give the
// same samples: every output keeps its own two sums, added in one fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

// One request in samples: steps are the distances from one row to the next, in samples.
// The kernels read source rows -radius to rows - 1 + radius and columns -radius to
// columns - 1 + radius, and the weight of every difference that occurs; they write rows x
// columns destination samples and nothing else. rows, columns and radius at least 1.
struct RangeSmooth16Plane {
    const uint16_t* source;
    ptrdiff_t sourceStep;
    uint16_t* destination;
    ptrdiff_t destinationStep;
    int32_t rows;
    int32_t columns;
    int32_t radius;
    const float* weights;
};

// One output sample at a time.
void RangeSmooth16Plain(const RangeSmooth16Plane& plane);
// 8 output columns at a time in 2-lane double vectors (SSE2, the x86-64 baseline).
void RangeSmooth16Sse2(const RangeSmooth16Plane& plane);
// 16 output columns at a time in 4-lane double vectors; only where CpuHas(Isa::kAvx2).
void RangeSmooth16Avx2(const RangeSmooth16Plane& plane);
