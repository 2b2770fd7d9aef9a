// The float range smoothing's direct row kernels for the baseline: one output at a time, and two
// per SSE2 register (range_smooth_float/range_smooth_float_direct_window.h).
#include "range_smooth_float/range_smooth_float_direct_window.h"
#include "range_smooth_float/range_smooth_float_rows.h"

namespace range_smooth_detail {

template <typename Output>
void DirectRowOneByOne(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale) {
    DirectColumnsOneByOne(row, 0, scale.u);
}

template <typename Output>
void DirectRowInPairsSse2(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale) {
    DirectColumnsOneByOne(row, DirectColumnBlocks<TwoLanesSse2>(row, 0, scale), scale.u);
}

// The module's outputs are floats. The kernel tests' double outputs (the quotients before their
// rounding) are built from this same file into the tests alone, with QUORVANE_DOUBLE_QUOTIENTS
// (tests/CMakeLists.txt): no plan of the module calls them.
#if defined(QUORVANE_DOUBLE_QUOTIENTS)
template void DirectRowOneByOne<double>(const SmoothFloatRow<double>&,
                                        const RangeSmoothFloatScale&);
template void DirectRowInPairsSse2<double>(const SmoothFloatRow<double>&,
                                           const RangeSmoothFloatScale&);
#else
template void DirectRowOneByOne<float>(const SmoothFloatRow<float>&, const RangeSmoothFloatScale&);
template void DirectRowInPairsSse2<float>(const SmoothFloatRow<float>&,
                                          const RangeSmoothFloatScale&);
#endif

}  // namespace range_smooth_detail
