// The entries of the routine table, one per routine, defined in the files beside this one, and
// the helpers they share for writing their cases.
#pragma once

#include <optional>
#include <string>

#include "tests/support/plane_routine_entry.h"
#include "tests/support/routine_table.h"

namespace testing_support {

extern const RoutineEntry kMedian8Entry;
extern const RoutineEntry kMedian16Entry;
extern const RoutineEntry kSmooth16Entry;
extern const RoutineEntry kSmoothFloatEntry;
extern const RoutineEntry kConvolutionEntry;
extern const RoutineEntry kDiffusionEntry;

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

// The smoothing routines' footprint: the rectangle with a margin of the radius; at radius 0
// the rectangle (the host's copy) and below 0 the rectangle's centres alone.
inline std::optional<Margins> SmoothingMargins(const Request& request) {
    if (request.rows <= 0 || request.columns <= 0) return std::nullopt;
    if (request.parameter <= 0) return Margins{};
    return EvenMargins(request.parameter);
}

inline bool WritesRectangle(const Request& request) {
    return request.rows > 0 && request.columns > 0;
}

}  // namespace testing_support
