// Every code path of a routine timed by name, beside each other in one run: the same tables of
// code paths the module chooses from (base/cpu_dispatch.h) and the kernel tests walk, called
// on the bench scene without the filter table. A path this processor lacks is reported as
// skipped. Named family/path_<name>/parameter:value.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "bench/bench_catalogue.h"
#include "base/cpu_dispatch.h"

namespace bench {

// The per-family registrations (bench/*_path_benchmarks.cpp).
void RegisterMedianPathBenchmarks(Family family);
void RegisterSmooth16PathBenchmarks(Family family);
void RegisterSmoothFloatPathBenchmarks(Family family);
void RegisterConvolutionPathBenchmarks(Family family);
void RegisterDiffusionPathBenchmarks(Family family);

inline void RegisterPathBenchmarks(Family family) {
    RegisterMedianPathBenchmarks(family);
    RegisterSmooth16PathBenchmarks(family);
    RegisterSmoothFloatPathBenchmarks(family);
    RegisterConvolutionPathBenchmarks(family);
    RegisterDiffusionPathBenchmarks(family);
}

// Registers one benchmark per entry of `paths` at one parameter value. run(state, function)
// times the path's function over the scene and reports its pixel rate (ReportPixelRate).
template <typename Function, size_t N, typename Run>
void RegisterPaths(Family family, const CodePath<Function> (&paths)[N],
                   const std::string& parameter, int value, Run run) {
    for (const CodePath<Function>& path : paths) {
        Register(BenchmarkName(family, std::string("path_") + path.name, parameter, value),
                 [path, run](benchmark::State& state) {
                     if (!CpuHas(path.isa)) {
                         state.SkipWithError((std::string("this processor lacks ") +
                                              IsaName(path.isa))
                                                 .c_str());
                         return;
                     }
                     run(state, path.function);
                 });
    }
}

}  // namespace bench
