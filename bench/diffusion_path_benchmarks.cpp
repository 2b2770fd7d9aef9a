// The diffusion family's code paths by name (bench/path_benchmarks.h): each step path on the
// bench's diffusion planes (bench/diffusion_planes.h), kDiffusionSteps steps per iteration
// (named steps:10 like the module's benchmark), from one solution buffer into the other and back,
// over the whole scene. The rate counts output samples of every step. On planes this large each
// step streams six planes through memory, so even the one-column path takes well under a
// second per iteration.
#include "bench/diffusion_planes.h"
#include "bench/path_benchmarks.h"
#include "diffusion/diffusion_kernels.h"

namespace bench {

namespace {

void RunStepPath(benchmark::State& state, DiffusionStepKernel step) {
    DiffusionPlanes& planes = SceneDiffusionPlanes();
    DiffusionStepPlanes stepPlanes{nullptr,
                                   nullptr,
                                   planes.Origin(planes.data),
                                   planes.Origin(planes.coefYY),
                                   planes.Origin(planes.coefXX),
                                   planes.Origin(planes.coefXY),
                                   planes.stride,
                                   kSceneRows,
                                   kSceneColumns,
                                   float(kDiffusionTimeStep),
                                   float(kDiffusionFidelity)};
    int current = 0;
    for (auto _ : state) {
        for (int s = 0; s < kDiffusionSteps; ++s) {
            stepPlanes.current = planes.Origin(planes.solution[current]);
            stepPlanes.next = planes.Origin(planes.solution[current ^ 1]);
            step(stepPlanes);
            current ^= 1;
        }
        benchmark::ClobberMemory();
    }
    ReportPixelRate(state, double(kSceneRows) * kSceneColumns * kDiffusionSteps);
}

}  // namespace

void RegisterDiffusionPathBenchmarks(Family family) {
    if (family != Family::kDiffusion) return;
    RegisterPaths(family, kDiffusionStepPaths, "steps", kDiffusionSteps, RunStepPath);
}

}  // namespace bench
