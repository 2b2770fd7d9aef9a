// The smooth16 family's code paths by name (bench/path_benchmarks.h): every entry of the
// module's table and the twin of its assembly loops (kRangeSmooth16MeasuredPaths) at each bench
// radius on the 16-bit scene with the Gaussian weight table, each through its function for the
// plan's method at that radius (avx2_compiled, avx2 and avx2_fma beside each other: the
// measurement behind the assembly term loops and the fused level).
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_catalogue.h"
#include "bench/bench_scene.h"
#include "bench/path_benchmarks.h"
#include "base/plane_ref.h"
#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_measured_paths.h"
#include "range_smooth16/range_smooth16_plan.h"

namespace bench {

namespace {

// The plain path sums one window after the other: it runs on as many full-width rows as keep
// one call near this many window samples, and reports the rate of the rows it did.
constexpr double kPlainWork = 3e8;

void RunSmooth16Path(benchmark::State& state, const RangeSmooth16Strategies& strategies,
                     int radius) {
    const ScenePlane<uint16_t>& scene = Scene16();
    const double window = double(2 * radius + 1) * (2 * radius + 1);
    const RangeSmooth16Method method =
        PlanRangeSmooth16(radius, kSceneRows, kSceneColumns, Isa::kSse2).method;
    const RangeSmooth16Kernel kernel = RangeSmooth16StrategyOf(strategies, method);
    const int rows = kernel == &RangeSmooth16Plain
                         ? RowsForWork(window, kSceneColumns, kSceneRows, kPlainWork)
                         : kSceneRows;
    static std::vector<uint16_t> destination(size_t(kSceneRows) * size_t(kSceneColumns));
    const RangeSmooth16Plane plane{
        PlaneFromByteStride(scene.origin(), scene.StrideBytes()),
        {destination.data(), kSceneColumns}, rows, kSceneColumns, radius, GaussianWeightTable()};
    for (auto _ : state) {
        kernel(plane);
        benchmark::ClobberMemory();
    }
    // The method the path runs at this radius; for the plain path, which has one for all, the
    // rows it ran where they are fewer than the scene's.
    if (kernel != &RangeSmooth16Plain)
        state.SetLabel(RangeSmooth16MethodName(method));
    else if (rows < kSceneRows)
        state.SetLabel(std::to_string(kSceneColumns) + " x " + std::to_string(rows));
    ReportPixelRate(state, double(rows) * kSceneColumns);
}

}  // namespace

void RegisterSmooth16PathBenchmarks(Family family) {
    if (family != Family::kSmooth16) return;
    for (int radius : kSmooth16Radii)
        RegisterPaths(family, kRangeSmooth16MeasuredPaths, "radius", radius,
                      [radius](benchmark::State& state,
                               const RangeSmooth16Strategies& strategies) {
                          RunSmooth16Path(state, strategies, radius);
                      });
}

}  // namespace bench
