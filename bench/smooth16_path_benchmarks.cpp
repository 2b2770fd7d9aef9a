// The smooth16 family's code paths by name (bench/path_benchmarks.h).
#include "bench/path_benchmarks.h"

namespace bench {

void RegisterSmooth16PathBenchmarks(Family) {}

}  // namespace bench
