// The entries of the routine table, one per routine, defined in the files beside this one, and
// the helpers they share for writing their cases.
#pragma once

#include <string>

#include "tests/support/routine_table.h"

namespace testing_support {

extern const RoutineEntry kMedian8Entry;
extern const RoutineEntry kMedian16Entry;

inline Request MakeRequest(const std::string& name, int rows, int columns, int parameter,
                           int content = 0) {
    Request request;
    request.name = name;
    request.rows = rows;
    request.columns = columns;
    request.parameter = parameter;
    request.content = content;
    return request;
}

inline Request Directions(Request request, bool sourceBottomUp, bool destinationBottomUp) {
    request.sourceBottomUp = sourceBottomUp;
    request.destinationBottomUp = destinationBottomUp;
    return request;
}

}  // namespace testing_support
