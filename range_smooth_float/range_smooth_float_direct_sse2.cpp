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

template void DirectRowOneByOne<float>(const SmoothFloatRow<float>&, const RangeSmoothFloatScale&);
template void DirectRowOneByOne<double>(const SmoothFloatRow<double>&,
                                        const RangeSmoothFloatScale&);
template void DirectRowInPairsSse2<float>(const SmoothFloatRow<float>&,
                                          const RangeSmoothFloatScale&);
template void DirectRowInPairsSse2<double>(const SmoothFloatRow<double>&,
                                           const RangeSmoothFloatScale&);

}  // namespace range_smooth_detail
