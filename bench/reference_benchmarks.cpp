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
#include "tests/reference/median_reference.h"
#include "tests/reference/range_smooth16_reference.h"

namespace bench {

namespace {

constexpr int kReferenceColumns = 256;
constexpr double kReferenceWork = 3e8;  // window samples per call

int ReferenceRows(double samplesPerOutput) {
    return RowsForWork(samplesPerOutput, kReferenceColumns, kSceneRows, kReferenceWork);
}

// Runs `reference(rows)` once per iteration; it returns the output plane.
template <typename Reference>
void RunReference(benchmark::State& state, int rows, Reference reference) {
    for (auto _ : state) {
        auto output = reference(rows);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(kReferenceColumns) + " x " + std::to_string(rows));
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
        case Family::kConvolveDisc:
        case Family::kConvolveBox:
        case Family::kDiffusion:
            break;
    }
}

}  // namespace bench
