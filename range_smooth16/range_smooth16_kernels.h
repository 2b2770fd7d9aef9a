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

// What one code path does for each method of the plan (range_smooth16_plan.h), a whole plane's
// function each. Each function serves only its method's radii.
struct RangeSmooth16Strategies {
    RangeSmooth16Kernel indexBlocks;       // radius 1
    RangeSmooth16Kernel rowPairRing;       // radius 2 to 32
    RangeSmooth16Kernel blocksFromSource;  // any radius of at least 1; the plan's from 33 on
};
using RangeSmooth16Path = CodePath<RangeSmooth16Strategies>;

// 2-lane double vectors (SSE2, the x86-64 baseline): two output rows of 4 columns at a time in
// the ring of row pairs, blocks of 8 columns of one row otherwise.
void RangeSmooth16Sse2IndexBlocks(const RangeSmooth16Plane& plane);
void RangeSmooth16Sse2RowPairs(const RangeSmooth16Plane& plane);
void RangeSmooth16Sse2FromSource(const RangeSmooth16Plane& plane);
// 4-lane double vectors, blocks of 16 columns of one row; only where CpuHas(Isa::kAvx2).
void RangeSmooth16Avx2IndexBlocks(const RangeSmooth16Plane& plane);
void RangeSmooth16Avx2FromSource(const RangeSmooth16Plane& plane);
// The ring of row pairs in 4-lane double vectors with a source row's terms in assembly loops,
// only where CpuHas(Isa::kAvx2); then with each S + v * w fused (the same bits: v * w is exact
// in double), only where CpuHas(Isa::kAvx2Fma). Their compiled twin, which no plan chooses,
// lives outside the module (range_smooth16_measured_paths.h).
void RangeSmooth16Avx2RowPairs(const RangeSmooth16Plane& plane);
void RangeSmooth16Avx2FmaRowPairs(const RangeSmooth16Plane& plane);

// The module's paths in rising order of speed: sse2, avx2, avx2_fma (defined in
// range_smooth16_plan.cpp, which is compiled for the baseline). The plan picks its entry with
// PathFor; the kernel tests and the bench walk them all, with the plain sums and the compiled
// twin of avx2 (kRangeSmooth16MeasuredPaths).
extern const RangeSmooth16Path kRangeSmooth16Paths[3];
