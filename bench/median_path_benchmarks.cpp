// The median family's code paths by name (bench/path_benchmarks.h).
#include "bench/path_benchmarks.h"

namespace bench {

void RegisterMedianPathBenchmarks(Family) {}

}  // namespace bench
