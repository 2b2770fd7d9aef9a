// How the diffusion iteration serves a request: the method and the code path of its steps.
// Pure: the plan asks no processor, calls no host routine and reads no plane, so that its
// table test can ask it for any request and any instruction-set level. Every path gives the
// same bits (diffusion/diffusion_kernels.h) and the plan has no switch constant: the fastest
// path of the level serves every rectangle, its tail of blocks of four, two and one column
// inside the path.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "diffusion/diffusion_kernels.h"

enum class DiffusionMethod {
    kColumnBlocks,  // each step computed in blocks of columns
    kNoSamples,     // rows or columns <= 0: no sample; core routine 1 and the cell per step still
};

const char* DiffusionMethodName(DiffusionMethod method);

struct DiffusionPlan {
    DiffusionMethod method;
    const char* pathName;            // the step's name in kDiffusionStepPaths; "none" without
    DiffusionStepKernel stepKernel;  // null without samples
};

DiffusionPlan PlanDiffusion(int32_t rows, int32_t columns, Isa isa);
