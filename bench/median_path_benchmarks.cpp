// The median family's code paths by name (bench/path_benchmarks.h): each comparator network
// path of the 8-bit and the 16-bit median at radii 1 and 2, the radii the module runs them at,
// each path of the 16-bit banded coarse and fine counts at the bench's radii from 3 to 127,
// each sorting tile path of the 8-bit and of the 16-bit median at every bench radius it is built
// for (median_plan.h), and each path of the 8-bit column histograms from radius 3; the tiles,
// the histograms and the banded counts also at radii 4, 6, 9 and 11, so that their rows place
// the switches between them; over the whole bench scene, one call per iteration.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "bench/bench_scene.h"
#include "bench/path_benchmarks.h"
#include "base/plane_ref.h"
#include "median/median16_coarse_fine.h"
#include "median/median16_sorting_tiles.h"
#include "median/median8_column_histograms.h"
#include "median/median8_sorting_tiles.h"
#include "median/median_plan.h"
#include "median/median_small_radius.h"

namespace bench {

namespace {

constexpr int kNetworkRadii[] = {1, 2};

// The tiles, the column histograms and the banded counts are timed at the bench's radii and at
// those between them where the module switches from one to another.
std::vector<int> MethodPathRadii() {
    std::vector<int> radii(std::begin(kMedianRadii), std::end(kMedianRadii));
    for (int radius : {4, 6, 9, 11}) radii.push_back(radius);
    std::sort(radii.begin(), radii.end());
    radii.erase(std::unique(radii.begin(), radii.end()), radii.end());
    return radii;
}

template <typename Sample, typename Function>
void RunNetworkPath(benchmark::State& state, Function network, int radius,
                    const ScenePlane<Sample>& scene) {
    static std::vector<Sample> destination(size_t(kSceneRows) * size_t(kSceneColumns));
    const PlaneRef<const Sample> source = PlaneFromByteStride(scene.origin(), scene.StrideBytes());
    const PlaneRef<Sample> output{destination.data(), kSceneColumns};
    for (auto _ : state) {
        network(radius, source, output, kSceneRows, kSceneColumns);
        benchmark::ClobberMemory();
    }
    ReportPixelRate(state, double(kSceneRows) * kSceneColumns);
}

void RunCoarseFinePath(benchmark::State& state, Median16CoarseFinePath path, int radius) {
    static std::vector<uint16_t> destination(size_t(kSceneRows) * size_t(kSceneColumns));
    const ScenePlane<uint16_t>& scene = Scene16();
    const PlaneRef<const uint16_t> source =
        PlaneFromByteStride(scene.origin(), scene.StrideBytes());
    const PlaneRef<uint16_t> output{destination.data(), kSceneColumns};
    for (auto _ : state) {
        path(source, output, kSceneRows, kSceneColumns, radius);
        benchmark::ClobberMemory();
    }
    ReportPixelRate(state, double(kSceneRows) * kSceneColumns);
}

}  // namespace

void RegisterMedianPathBenchmarks(Family family) {
    for (int radius : kNetworkRadii) {
        if (family == Family::kMedian8)
            RegisterPaths(family, kMedian8NetworkPaths, "radius", radius,
                          [radius](benchmark::State& state, Median8NetworkPath network) {
                              RunNetworkPath(state, network, radius, Scene8());
                          });
        if (family == Family::kMedian16)
            RegisterPaths(family, kMedian16NetworkPaths, "radius", radius,
                          [radius](benchmark::State& state, Median16NetworkPath network) {
                              RunNetworkPath(state, network, radius, Scene16());
                          });
    }
    if (family == Family::kMedian16)
        for (int radius : MethodPathRadii())
            if (radius >= 3 && radius <= 127)
                RegisterPaths(family, kMedian16CoarseFinePaths, "radius", radius,
                              [radius](benchmark::State& state, Median16CoarseFinePath path) {
                                  RunCoarseFinePath(state, path, radius);
                              });
    // Each 16-bit tile path only at the radii its lanes are built for.
    if (family == Family::kMedian16)
        for (int radius : MethodPathRadii())
            for (const CodePath<Median16TilePath>& path : kMedian16SortingTilePaths)
                if (radius >= kMedianSortingTilesFrom &&
                    radius <= Median16SortingTilesTo(path.isa)) {
                    const CodePath<Median16TilePath> one[] = {path};
                    RegisterPaths(family, one, "radius", radius,
                                  [radius](benchmark::State& state, Median16TilePath tiles) {
                                      RunNetworkPath(state, tiles, radius, Scene16());
                                  });
                }
    if (family != Family::kMedian8) return;
    for (int radius : MethodPathRadii())
        if (radius >= kMedianSortingTilesFrom && radius <= kMedian8SortingTilesTo)
            RegisterPaths(family, kMedian8SortingTilePaths, "radius", radius,
                          [radius](benchmark::State& state, Median8TilePath tiles) {
                              RunNetworkPath(state, tiles, radius, Scene8());
                          });
    for (int radius : MethodPathRadii())
        if (radius >= 3 && radius <= 127)
            RegisterPaths(family, kMedian8ColumnHistogramPaths, "radius", radius,
                          [radius](benchmark::State& state, Median8ColumnHistogramPath path) {
                              RunNetworkPath(
                                  state,
                                  [path](int r, PlaneRef<const uint8_t> source,
                                         PlaneRef<uint8_t> output, int32_t rows,
                                         int32_t columns) {
                                      path(source, output, rows, columns, r);
                                  },
                                  radius, Scene8());
                          });
}

}  // namespace bench
