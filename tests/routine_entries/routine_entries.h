// The entries of the routine table, one per routine, each defined in its own file here.
#pragma once

#include "tests/support/routine_table.h"

namespace testing_support {

extern const RoutineEntry kMedian8Entry;

}  // namespace testing_support
