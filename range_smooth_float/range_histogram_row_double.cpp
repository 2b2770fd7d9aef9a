// The kernel tests' double outputs of the histogram row over the filled bins: the quotients
// before their rounding to float, compared with the reference's. Built into the tests alone
// (tests/CMakeLists.txt); the module's outputs are floats.
#include "range_smooth_float/range_histogram_row.h"

namespace range_smooth_detail {

template void HistogramRowOverFilledBins<double>(const SmoothFloatRow<double>&,
                                                 const RangeSmoothFloatScale&);

}  // namespace range_smooth_detail
