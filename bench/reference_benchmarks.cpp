// The plain references of tests/reference/, timed on a part of the scene (256 columns and as
// many rows as keep one call near a fixed amount of work), to show what the module's fast
// paths gain over the obvious code.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_catalogue.h"
#include "bench/bench_scene.h"
#include "bench/benchmark_sets.h"
#include "bench/diffusion_planes.h"
#include "host/sparse_kernel.h"
#include "tests/reference/convolution_reference.h"
#include "tests/reference/diffusion_reference.h"
#include "tests/reference/median_reference.h"
#include "tests/reference/range_smooth16_reference.h"
#include "tests/reference/range_smooth_float_reference.h"

namespace bench {

namespace {

constexpr int kReferenceColumns = 256;
constexpr double kReferenceWork = 3e8;  // window samples per call

int ReferenceRows(double samplesPerOutput) {
    return RowsForWork(samplesPerOutput, kReferenceColumns, kSceneRows, kReferenceWork);
}

// Runs `reference(rows)` once per iteration; it returns the output plane.
template <typename Reference>
void RunReference(benchmark::State& state, int rows, Reference reference,
                  const std::string& label = "") {
    for (auto _ : state) {
        auto output = reference(rows);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(kReferenceColumns) + " x " + std::to_string(rows) + label);
    ReportPixelRate(state, double(rows) * kReferenceColumns);
}

template <typename Sample>
void MedianBySorting(benchmark::State& state, const ScenePlane<Sample>& scene, int radius) {
    const double window = double(2 * radius + 1) * (2 * radius + 1);
    RunReference(state, ReferenceRows(window), [&scene, radius](int rows) {
        return reference::MedianBySorting<Sample>(
            [&scene](int y, int x) { return scene.at(y, x); }, rows, kReferenceColumns, radius);
    });
}

void RangeSmooth16Direct(benchmark::State& state, int radius) {
    const double window = double(2 * radius + 1) * (2 * radius + 1);
    const ScenePlane<uint16_t>& scene = Scene16();
    const float* weights = GaussianWeightTable();
    RunReference(state, ReferenceRows(window), [&scene, weights, radius](int rows) {
        return reference::RangeSmooth16Direct([&scene](int y, int x) { return scene.at(y, x); },
                                              [weights](int d) { return weights[d]; }, rows,
                                              kReferenceColumns, radius);
    });
}

// The direct sums below radius 15, the literal histogram walk from 15 on: a slide of 2(2r + 1)
// samples and about 513 bins per output, and a build of the whole window at each row's start
// and wherever the centre moves on by more than 3t.
void RangeSmoothFloatLiteral(benchmark::State& state, int radius) {
    const double side = 2 * radius + 1;
    const double work = radius < 15 ? side * side : 513 + 2 * side + side * side / 64;
    const ScenePlane<float>& scene = SceneFloat();
    RunReference(state, ReferenceRows(work), [&scene, radius](int rows) {
        return reference::RangeSmoothFloat<float>([&scene](int y, int x) { return scene.at(y, x); },
                                                  rows, kReferenceColumns, radius,
                                                  kSmoothFloatThreshold);
    });
}

void MakeKernel(host::SparseKernel& kernel, Family shape, int diameter) {
    if (shape == Family::kConvolveDisc)
        host::MakeDiscKernel(kernel, diameter);
    else
        host::MakeBoxKernel(kernel, diameter, diameter);
}

// The specified algorithm step by step: the first column from the spans, every further one
// from the change lists, in tiles of 512 columns.
void ChangeListWalk(benchmark::State& state, Family shape, int diameter) {
    host::SparseKernel kernel;
    MakeKernel(kernel, shape, diameter);
    const reference::SparseKernelView view{kernel.rows,    kernel.columns, kernel.weights.data(),
                                           kernel.columns, kernel.divisor, kernel.spans.data(),
                                           kernel.changes.data()};
    const ScenePlane<uint16_t>& scene = Scene16();
    double changes = 0;  // pairs over all kernel rows: the work per output after the first
    for (size_t i = 0; i < kernel.changes.size(); i += 1 + 2 * size_t(kernel.changes[i]))
        changes += kernel.changes[i];
    RunReference(state, ReferenceRows(changes), [&scene, &view](int rows) {
        return reference::ChangeListWalk([&scene](int y, int x) { return scene.at(y, x); }, rows,
                                         kReferenceColumns, view);
    });
}

// The convolution as written down: every weight times its sample.
void DirectConvolution(benchmark::State& state, Family shape, int diameter) {
    host::SparseKernel kernel;
    MakeKernel(kernel, shape, diameter);
    const ScenePlane<uint16_t>& scene = Scene16();
    RunReference(state, ReferenceRows(double(diameter) * diameter), [&scene, &kernel](int rows) {
        return reference::PlainConvolution([&scene](int y, int x) { return scene.at(y, x); }, rows,
                                           kReferenceColumns, kernel.rows, kernel.columns,
                                           kernel.weights.data(), kernel.divisor);
    });
}

// One step of the diffusion timed (the rate is per sample and step, as the module's for its
// ten steps).
void DiffusionStep(benchmark::State& state) {
    DiffusionPlanes& planes = SceneDiffusionPlanes();
    auto planeAt = [&planes](const std::vector<float>& plane) {
        return [&planes, &plane](int y, int x) { return plane[planes.Index(y, x)]; };
    };
    const reference::DiffusionInputs inputs{planeAt(planes.solution[0]), planeAt(planes.data),
                                            planeAt(planes.coefYY), planeAt(planes.coefXX),
                                            planeAt(planes.coefXY)};
    RunReference(state, ReferenceRows(9), [&inputs](int rows) {
        return reference::DiffusionStep(inputs, rows, kReferenceColumns, float(kDiffusionTimeStep),
                                        float(kDiffusionFidelity));
    }, ", one step");
}

}  // namespace

void RegisterReferenceBenchmarks(Family family) {
    switch (family) {
        case Family::kMedian8:
            for (int r : kMedianRadii)
                Register(BenchmarkName(family, "reference", "radius", r),
                         [r](benchmark::State& s) { MedianBySorting(s, Scene8(), r); });
            break;
        case Family::kMedian16:
            for (int r : kMedianRadii)
                Register(BenchmarkName(family, "reference", "radius", r),
                         [r](benchmark::State& s) { MedianBySorting(s, Scene16(), r); });
            break;
        case Family::kSmooth16:
            for (int r : kSmooth16Radii)
                Register(BenchmarkName(family, "reference", "radius", r),
                         [r](benchmark::State& s) { RangeSmooth16Direct(s, r); });
            break;
        case Family::kSmoothFloat:
            for (int r : kSmoothFloatRadii)
                Register(BenchmarkName(family, "reference", "radius", r),
                         [r](benchmark::State& s) { RangeSmoothFloatLiteral(s, r); });
            break;
        case Family::kConvolveDisc:
        case Family::kConvolveBox:
            for (int d : kDiscDiameters)
                Register(BenchmarkName(family, "reference", "diameter", d),
                         [family, d](benchmark::State& s) { ChangeListWalk(s, family, d); });
            for (int d : kDiscDiameters)
                Register(BenchmarkName(family, "reference_direct", "diameter", d),
                         [family, d](benchmark::State& s) { DirectConvolution(s, family, d); });
            break;
        case Family::kDiffusion:
            Register(BenchmarkName(family, "reference", "steps", kDiffusionSteps), DiffusionStep);
            break;
    }
}

}  // namespace bench
