// The diffusion iteration's plan (diffusion/diffusion_plan.h).
#include "diffusion/diffusion_plan.h"

const char* DiffusionMethodName(DiffusionMethod method) {
    switch (method) {
        case DiffusionMethod::kColumnBlocks: return "column_blocks";
        case DiffusionMethod::kNoSamples: return "no_samples";
    }
    return "unknown";
}

DiffusionPlan PlanDiffusion(int32_t rows, int32_t columns, Isa isa) {
    if (rows <= 0 || columns <= 0) return {DiffusionMethod::kNoSamples, "none", nullptr};
    const CodePath<DiffusionStepKernel>& path = PathFor(kDiffusionStepPaths, isa);
    return {DiffusionMethod::kColumnBlocks, path.name, path.function};
}
