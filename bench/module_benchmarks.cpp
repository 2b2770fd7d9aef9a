// The module's routines as the host calls them: through the filter table of the started
// module, single-threaded, over the whole 2048 x 2048 scene with its margin. A slot this build
// of the module does not fill is reported as skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_catalogue.h"
#include "bench/bench_host.h"
#include "bench/bench_scene.h"
#include "tests/support/module_kernel.h"
#include "bench/benchmark_sets.h"
#include "bench/diffusion_planes.h"
#include "base/cpu_dispatch.h"
#include "convolution/convolution_plan.h"
#include "convolution/sparse_kernel_record.h"
#include "diffusion/diffusion_plan.h"
#include "host/filter_records.h"
#include "host/host_application.h"
#include "host/sparse_kernel.h"
#include "median/median_plan.h"
#include "range_smooth16/range_smooth16_plan.h"
#include "range_smooth_float/range_smooth_float_plan.h"

namespace bench {

namespace {

template <typename Sample>
std::vector<Sample>& Destination() {
    static std::vector<Sample> plane(size_t(kSceneRows) * size_t(kSceneColumns));
    return plane;
}

void SkipNotInstalled(benchmark::State& state, int slot) {
    state.SkipWithError(
        ("filter slot " + std::to_string(slot) + " is not filled by this build of the module")
            .c_str());
}

// One call of the routine in `slot` over the whole scene per iteration.
template <typename Sample>
void RunOnScene(benchmark::State& state, host::FilterSlot slot, const ScenePlane<Sample>& scene,
                const void* params) {
    const host::FilterPlaneRoutine routine = InstalledPlaneRoutine(slot);
    if (routine == nullptr) return SkipNotInstalled(state, slot);
    std::vector<Sample>& destination = Destination<Sample>();
    const auto destinationStride = int32_t(kSceneColumns * int(sizeof(Sample)));
    for (auto _ : state) {
        routine(scene.origin(), destination.data(), kSceneRows, kSceneColumns, scene.StrideBytes(),
                destinationStride, params);
        benchmark::ClobberMemory();
        // The test host keeps every fill call in a list (the convolution makes one per row and
        // tile): emptied after each call, or it grows with every iteration.
        host::ResetHostLog();
    }
    ReportPixelRate(state, double(kSceneRows) * kSceneColumns);
}

// The label names the method and the code path the module's plan takes for the scene on this
// processor (median_plan.h).
void Median8(benchmark::State& state, int radius) {
    const host::MedianParamsRecord params = host::MakeMedianParams(radius);
    RunOnScene(state, host::kSlotMedian8, Scene8(), &params);
    const Median8Plan plan = PlanMedian8(radius, kSceneRows, kSceneColumns, ProcessorIsa());
    state.SetLabel(std::string("plan: ") + MedianMethodName(plan.method) + ", " + plan.pathName);
}

void Median16(benchmark::State& state, int radius) {
    const host::MedianParamsRecord params = host::MakeMedianParams(radius);
    RunOnScene(state, host::kSlotMedian16, Scene16(), &params);
    const Median16Plan plan = PlanMedian16(radius, kSceneRows, kSceneColumns, ProcessorIsa());
    state.SetLabel(std::string("plan: ") + MedianMethodName(plan.method) + ", " + plan.pathName);
}

void Smooth16(benchmark::State& state, int radius) {
    const host::RangeSmooth16ParamsRecord params =
        host::MakeRangeSmooth16Params(radius, GaussianWeightTable());
    const RangeSmooth16Plan plan =
        PlanRangeSmooth16(radius, kSceneRows, kSceneColumns, ProcessorIsa());
    state.SetLabel(std::string("plan: ") + RangeSmooth16MethodName(plan.method) + ", " +
                   plan.pathName);
    RunOnScene(state, host::kSlotSmooth16, Scene16(), &params);
}

// The label "plan: <method>, <path>" of the plan the routine takes on this processor.
std::string PlanLabel(const char* method, const std::string& path) {
    return std::string("plan: ") + method + ", " + path;
}

void SmoothFloat(benchmark::State& state, int radius) {
    const host::RangeSmoothFloatParamsRecord params =
        host::MakeRangeSmoothFloatParams(radius, kSmoothFloatThreshold);
    const RangeSmoothFloatPlan plan =
        PlanRangeSmoothFloat(radius, kSceneRows, kSceneColumns, ProcessorIsa());
    state.SetLabel(PlanLabel(RangeSmoothFloatMethodName(plan.method), plan.pathName));
    RunOnScene(state, host::kSlotSmoothFloat, SceneFloat(), &params);
}

void Convolve16(benchmark::State& state, Family shape, int diameter) {
    host::SparseKernel kernel;  // built in place: the record points into it
    if (shape == Family::kConvolveDisc)
        host::MakeDiscKernel(kernel, diameter);
    else
        host::MakeBoxKernel(kernel, diameter, diameter);
    const host::ConvolutionParamsRecord params = host::MakeConvolutionParams(&kernel.record);
    const SparseKernel moduleKernel = ModuleKernelOf(kernel.record);
    const ConvolutionPlan plan =
        PlanConvolution(moduleKernel, kSceneRows, kSceneColumns, ProcessorIsa());
    std::string path = plan.pathName;
    if (plan.outputPathName != nullptr) path += std::string(" + ") + plan.outputPathName;
    state.SetLabel(PlanLabel(ConvolutionMethodName(plan.method), path));
    RunOnScene(state, host::kSlotConvolve16, Scene16(), &params);
}

void Diffusion(benchmark::State& state) {
    const host::FilterDiffusionRoutine routine = InstalledDiffusionRoutine();
    if (routine == nullptr) return SkipNotInstalled(state, host::kSlotDiffusion);
    const DiffusionPlan plan = PlanDiffusion(kSceneRows, kSceneColumns, ProcessorIsa());
    state.SetLabel(PlanLabel(DiffusionMethodName(plan.method), plan.pathName));
    DiffusionPlanes& planes = SceneDiffusionPlanes();
    float* buffers[2] = {planes.Origin(planes.solution[0]), planes.Origin(planes.solution[1])};
    int32_t index = 0;
    // The solution goes on from one iteration to the next; a stable step keeps it in 0..1.
    for (auto _ : state) {
        routine(buffers, planes.Origin(planes.data), planes.Origin(planes.coefYY),
                planes.Origin(planes.coefXX), planes.Origin(planes.coefXY), kSceneRows,
                kSceneColumns, planes.stride, kDiffusionSteps, kDiffusionTimeStep,
                kDiffusionFidelity, &index);
        benchmark::ClobberMemory();
        host::ResetHostLog();
    }
    ReportPixelRate(state, double(kSceneRows) * kSceneColumns * kDiffusionSteps);
}

}  // namespace

void RegisterModuleBenchmarks(Family family) {
    switch (family) {
        case Family::kMedian8:
            for (int r : kMedianRadii)
                Register(BenchmarkName(family, "ours", "radius", r),
                         [r](benchmark::State& s) { Median8(s, r); });
            break;
        case Family::kMedian16:
            for (int r : kMedianRadii)
                Register(BenchmarkName(family, "ours", "radius", r),
                         [r](benchmark::State& s) { Median16(s, r); });
            break;
        case Family::kSmooth16:
            for (int r : kSmooth16Radii)
                Register(BenchmarkName(family, "ours", "radius", r),
                         [r](benchmark::State& s) { Smooth16(s, r); });
            break;
        case Family::kSmoothFloat:
            for (int r : kSmoothFloatRadii)
                Register(BenchmarkName(family, "ours", "radius", r),
                         [r](benchmark::State& s) { SmoothFloat(s, r); });
            break;
        case Family::kConvolveDisc:
        case Family::kConvolveBox:
            for (int d : kDiscDiameters)
                Register(BenchmarkName(family, "ours", "diameter", d),
                         [family, d](benchmark::State& s) { Convolve16(s, family, d); });
            break;
        case Family::kDiffusion:
            Register(BenchmarkName(family, "ours", "steps", kDiffusionSteps), Diffusion);
            break;
    }
}

}  // namespace bench
