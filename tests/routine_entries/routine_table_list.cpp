// The routine table: every routine the module installs, in filter slot order. A routine that
// lands adds its entry here.
#include "tests/routine_entries/routine_entries.h"

namespace testing_support {

const std::vector<const RoutineEntry*>& Routines() {
    static const std::vector<const RoutineEntry*> routines = {
        &kMedian8Entry,
        &kMedian16Entry,
        &kConvolutionEntry,
        &kSmoothFloatEntry,
        &kSmooth16Entry,
        &kDiffusionEntry,
    };
    return routines;
}

}  // namespace testing_support
