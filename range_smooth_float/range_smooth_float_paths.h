// The float range smoothing's code paths (base/cpu_dispatch.h): its row kernels
// (range_smooth_float/range_smooth_float_rows.h) in two tables, and the rule by which a request takes
// one. The module uses Output = float; the kernel tests walk the same tables with
// Output = double, and the benchmarks with float.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "range_smooth_float/range_smooth_float_params.h"
#include "range_smooth_float/range_smooth_float_rows.h"

namespace range_smooth_detail {

// The direct window sums for radius 1 to kHistogramRadiusStart - 1, in rising order of speed;
// all give the same bits. The one-by-one form leads the table so that the tests and the bench
// reach it by name; the module takes it only by the rule for negative radii
// (SmoothFloatRowKernelFor), never as the fastest path.
template <typename Output>
inline constexpr CodePath<SmoothFloatRowKernel<Output>> kSmoothFloatDirectRows[] = {
    {Isa::kSse2, "one_by_one", &DirectRowOneByOne<Output>},
    {Isa::kSse2, "sse2_pairs", &DirectRowInPairsSse2<Output>},
    {Isa::kAvx2, "avx2_quads", &DirectRowInQuadsAvx2<Output>},
};

// The histogram's walks over the bins, for radius kHistogramRadiusStart and more, in rising
// order of speed; all give the same bits: one output at a time over every bin of the reach or
// over the filled bins only, and the filled bins of two or four outputs at a time, one per
// vector lane.
template <typename Output>
inline constexpr CodePath<SmoothFloatRowKernel<Output>> kSmoothFloatHistogramRows[] = {
    {Isa::kSse2, "all_bins", &HistogramRowOverAllBins<Output>},
    {Isa::kSse2, "filled_bins", &HistogramRowOverFilledBins<Output>},
    {Isa::kSse2, "sse2_lanes", &HistogramRowInLanesSse2<Output>},
    {Isa::kAvx2, "avx2_lanes", &HistogramRowInLanesAvx2<Output>},
};

// The row kernel for a request of radius r other than 0 (radius 0 is a copy through the host).
// A negative radius takes the one-by-one direct sums by rule: its windows are empty, and that
// form addresses no window sample for them. Radius 1 to kHistogramRadiusStart - 1 takes the
// fastest direct path and kHistogramRadiusStart and more the fastest histogram walk; which
// table serves a radius is fixed by kHistogramRadiusStart, and decides the output bits.
template <typename Output>
SmoothFloatRowKernel<Output> SmoothFloatRowKernelFor(int64_t radius) {
    if (radius < 0) return &DirectRowOneByOne<Output>;
    if (radius < kHistogramRadiusStart) return FastestPath(kSmoothFloatDirectRows<Output>).function;
    return FastestPath(kSmoothFloatHistogramRows<Output>).function;
}

}  // namespace range_smooth_detail
