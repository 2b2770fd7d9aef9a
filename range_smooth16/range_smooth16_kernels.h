// The code paths of the 16-bit range-weighted smoothing, callable by name. All of them give the
// same samples: every output keeps its own two sums, added in one fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cpu_dispatch.h"
#include "base/plane_ref.h"

// One request in samples. The kernels read source rows -radius to rows - 1 + radius and
// columns -radius to columns - 1 + radius, and the weight of every difference that occurs;
// they write rows x columns destination samples and nothing else. rows, columns and radius at
// least 1. `weights` addresses the weight of the difference 0 (centre minus window sample).
struct RangeSmooth16Plane {
    PlaneRef<const uint16_t> source;
    PlaneRef<uint16_t> destination;
    int32_t rows;
    int32_t columns;
    int32_t radius;
    const float* weights;
};

using RangeSmooth16Kernel = void (*)(const RangeSmooth16Plane& plane);
using RangeSmooth16Path = CodePath<RangeSmooth16Kernel>;

// One output sample at a time.
void RangeSmooth16Plain(const RangeSmooth16Plane& plane);
// Two output rows of 4 columns at a time in 2-lane double vectors (SSE2, the x86-64 baseline).
void RangeSmooth16Sse2(const RangeSmooth16Plane& plane);
// Two output rows of 4 columns at a time in 4-lane double vectors; only where CpuHas(Isa::kAvx2).
void RangeSmooth16Avx2(const RangeSmooth16Plane& plane);
// The same with each S + v * w fused (the same bits: v * w is exact in double); only where
// CpuHas(Isa::kAvx2Fma).
void RangeSmooth16Avx2Fma(const RangeSmooth16Plane& plane);

// The paths in rising order of speed: plain, sse2, avx2, avx2_fma (defined in
// range_smooth16.cpp, which is compiled for the baseline). The entry calls FastestPath of it
// once per call.
extern const RangeSmooth16Path kRangeSmooth16Paths[4];
