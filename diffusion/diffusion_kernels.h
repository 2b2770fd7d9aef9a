// One Jacobi step of the diffusion equation over a whole rectangle, in each of its code paths.
// Every path computes each sample with the same operations in the same order, so all give the
// same bits; they differ only in how many columns share one pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cpu_dispatch.h"

// The planes of one step. Reads the current buffer on rows -1 to rows and columns -1 to
// columns, the four other read-only planes on the rectangle; writes the rectangle of `next`
// and nothing else.
struct DiffusionStepPlanes {
    const float* current;  // row 0, column 0 of the buffer holding the newest solution
    float* next;           // row 0, column 0 of the buffer that receives the step
    const float* data;     // the data plane the fidelity term pulls toward
    const float* coefYY;
    const float* coefXX;
    const float* coefXY;
    ptrdiff_t stride;  // in samples, for all six planes: row y + 1 lies one stride after row y
    int32_t rows;      // at least 1
    int32_t columns;   // at least 1
    float timeStep;
    float fidelity;
};

using DiffusionStepKernel = void (*)(const DiffusionStepPlanes& planes);

// SSE2: four columns at a time, then two, then one.
void DiffusionStepSse2(const DiffusionStepPlanes& planes);
// AVX2: eight columns at a time, then the SSE2 tail of four, two and one. Call only when
// CpuHas(Isa::kAvx2).
void DiffusionStepAvx2(const DiffusionStepPlanes& planes);

// The step's code paths in rising order of speed (base/cpu_dispatch.h), for the plan
// (diffusion/diffusion_plan.h); all give the same bits.
inline constexpr CodePath<DiffusionStepKernel> kDiffusionStepPaths[] = {
    {Isa::kSse2, "sse2", &DiffusionStepSse2},
    {Isa::kAvx2, "avx2", &DiffusionStepAvx2},
};
