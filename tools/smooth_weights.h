// The host's weight table for the 16-bit range-weighted smoothing (filter slot 154), built from
// a shape over the value difference counted in 8-bit levels; shared by the tool's smooth command
// and the Python binding.
#pragma once

#include <vector>

#include "tools/run_options.h"

namespace quorvane_run {

// An entry for every difference centre - sample from -32768 to +32768 on the module's scale,
// the entry for 0 in the middle.
std::vector<float> BuildWeightTable(const WeightTableShape& shape);

}  // namespace quorvane_run
