// The smooth_float family's code paths by name (bench/path_benchmarks.h): each direct row kernel
// at the bench radii below kHistogramRadiusStart, each histogram row kernel (both counter forms
// of the lanes, and the one-at-a-time histogram) at those from it on and around
// kIntegerCountRadius, on the float scene at the bench threshold, row by row as the entry runs
// them (without its host call).
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_catalogue.h"
#include "bench/bench_scene.h"
#include "bench/path_benchmarks.h"
#include "base/plane_ref.h"
#include "range_smooth_float/range_smooth_float_params.h"
#include "range_smooth_float/range_smooth_float_paths.h"
#include "range_smooth_float/range_smooth_float_plan.h"

namespace bench {

namespace {

using range_smooth_detail::SmoothFloatRow;
using range_smooth_detail::SmoothFloatRowKernel;

// The first `rows` rows of the scene through `kernel` per iteration.
void RunRows(benchmark::State& state, SmoothFloatRowKernel<float> kernel, int radius, int rows) {
    const ScenePlane<float>& scene = SceneFloat();
    static std::vector<float> destination(size_t(kSceneRows) * size_t(kSceneColumns));
    const PlaneRef<const float> source = PlaneFromByteStride(scene.origin(), scene.StrideBytes());
    const RangeSmoothFloatScale scale = DeriveRangeSmoothFloatScale(kSmoothFloatThreshold);
    for (auto _ : state) {
        for (int row = 0; row < rows; ++row)
            kernel(SmoothFloatRow<float>{PlaneRow(source, row), source.step,
                                         destination.data() + size_t(row) * kSceneColumns,
                                         kSceneColumns, radius},
                   scale);
        benchmark::ClobberMemory();
    }
    if (rows < kSceneRows)
        state.SetLabel(std::to_string(kSceneColumns) + " x " + std::to_string(rows));
    ReportPixelRate(state, double(rows) * kSceneColumns);
}

// Window samples per output: the direct sums read the whole window; the histogram slides
// 2(2r + 1) samples and walks up to about 513 bins.
double WorkPerOutput(int radius) {
    const double side = 2 * radius + 1;
    return radius < kHistogramRadiusStart ? side * side : 513 + 2 * side;
}

}  // namespace

void RegisterSmoothFloatPathBenchmarks(Family family) {
    if (family != Family::kSmoothFloat) return;
    std::vector<int> radii(std::begin(kSmoothFloatRadii), std::end(kSmoothFloatRadii));
    // Both sides of the switch of the counter form, for its measurement.
    for (int radius : {kIntegerCountRadius - 1, kIntegerCountRadius})
        if (std::find(radii.begin(), radii.end(), radius) == radii.end()) radii.push_back(radius);
    std::sort(radii.begin(), radii.end());
    for (int radius : radii) {
        const int rows = RowsForWork(WorkPerOutput(radius), kSceneColumns, kSceneRows);
        auto run = [radius, rows](benchmark::State& state, SmoothFloatRowKernel<float> kernel) {
            RunRows(state, kernel, radius, rows);
        };
        if (radius < kHistogramRadiusStart) {
            RegisterPaths(family, range_smooth_detail::kSmoothFloatDirectRows<float>, "radius",
                          radius, run);
            continue;
        }
        RegisterPaths(family, range_smooth_detail::kSmoothFloatHistogramFloatCountRows<float>,
                      "radius", radius, run);
        RegisterPaths(family, range_smooth_detail::kSmoothFloatHistogramDoubleCountRows<float>,
                      "radius", radius, run);
        RegisterPaths(family, range_smooth_detail::kSmoothFloatHistogramIntegerCountRows<float>,
                      "radius", radius, run);
    }
}

}  // namespace bench
