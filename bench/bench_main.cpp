// quorvane_bench: every routine of the module through the filter table, beside its peers and
// its plain reference, single-threaded, in one run. Google Benchmark's own options apply
// (--benchmark_filter, --benchmark_min_time, --benchmark_out, ...); scripts/bench.sh runs it
// and turns the JSON into the table and the plot.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cstdio>
#include <string>

#include "bench/bench_host.h"
#include "bench/bench_scene.h"
#include "bench/benchmark_sets.h"
#include "bench/path_benchmarks.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::string error;
    if (!bench::StartModuleHost(&error)) {
        std::fprintf(stderr, "quorvane_bench: %s\n", error.c_str());
        return 1;
    }
    cv::setNumThreads(1);  // the module is single-threaded per call: so are its peers
    bench::Scene16();      // build the scene before anything is timed

    for (bench::Family family : bench::kFamilies) {
        bench::RegisterModuleBenchmarks(family);
        bench::RegisterPeerBenchmarks(family);
        bench::RegisterReferenceBenchmarks(family);
        bench::RegisterPathBenchmarks(family);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::StopModuleHost();
    return 0;
}
