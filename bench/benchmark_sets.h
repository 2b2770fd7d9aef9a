// The three sets of benchmarks in the one binary. main registers them family by family, so
// that a routine, its peers and its plain reference run close together in time.
#pragma once

#include "bench/bench_catalogue.h"

namespace bench {

// The module's routines through the filter table, over the whole 2048 x 2048 scene.
void RegisterModuleBenchmarks(Family family);
// What a user would pick instead: OpenCV single-threaded, and the memory-bandwidth bound.
void RegisterPeerBenchmarks(Family family);
// The plain references of tests/reference/ on a part of the scene.
void RegisterReferenceBenchmarks(Family family);

}  // namespace bench
