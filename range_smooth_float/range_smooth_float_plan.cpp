// The float range smoothing's plan (range_smooth_float/range_smooth_float_plan.h).
//
// kIntegerCountRadius, measured on the path rows of the histogram lanes, Mpix/s, bench preset
// pinned to core 14 (taskset -c 14), 5 repetitions of 0.3 s, doubles and integers alternating:
// MEASUREMENT
#include "range_smooth_float/range_smooth_float_plan.h"

#include <cstddef>

#include "range_smooth_float/range_smooth_float_params.h"

namespace {

using range_smooth_detail::SmoothFloatRowKernel;
using range_smooth_detail::SmoothFloatRowTable;
using RowPath = CodePath<SmoothFloatRowKernel<float>>;

template <size_t N>
RangeSmoothFloatPlan PlanFromEntry(RangeSmoothFloatMethod method, SmoothFloatRowTable table,
                                   const RowPath (&paths)[N], const RowPath& path) {
    return {method, path.name, table, int32_t(&path - paths), path.function};
}

template <size_t N>
RangeSmoothFloatPlan PlanFromTable(RangeSmoothFloatMethod method, SmoothFloatRowTable table,
                                   const RowPath (&paths)[N], Isa isa) {
    return PlanFromEntry(method, table, paths, PathFor(paths, isa));
}

}  // namespace

const char* RangeSmoothFloatMethodName(RangeSmoothFloatMethod method) {
    switch (method) {
        case RangeSmoothFloatMethod::kHostCopy: return "host_copy";
        case RangeSmoothFloatMethod::kDirectSums: return "direct_sums";
        case RangeSmoothFloatMethod::kHistogram: return "histogram";
        case RangeSmoothFloatMethod::kNoSamples: return "no_samples";
    }
    return "unknown";
}

RangeSmoothFloatPlan PlanRangeSmoothFloat(int32_t radius, int32_t rows, int32_t columns,
                                          Isa isa) {
    using namespace range_smooth_detail;
    using M = RangeSmoothFloatMethod;
    if (radius == 0) return {M::kHostCopy, "host_copy", SmoothFloatRowTable::kNone, -1, nullptr};
    if (rows <= 0 || columns <= 0)
        return {M::kNoSamples, "none", SmoothFloatRowTable::kNone, -1, nullptr};
    if (radius < 0)
        return PlanFromEntry(M::kDirectSums, SmoothFloatRowTable::kDirect,
                             kSmoothFloatDirectRows<float>, kSmoothFloatDirectRows<float>[0]);
    if (radius < kHistogramRadiusStart)
        return PlanFromTable(M::kDirectSums, SmoothFloatRowTable::kDirect,
                             kSmoothFloatDirectRows<float>, isa);
    if (radius < kIntegerCountRadius)
        return PlanFromTable(M::kHistogram, SmoothFloatRowTable::kHistogramDoubleCounts,
                             kSmoothFloatHistogramDoubleCountRows<float>, isa);
    if (radius <= kExactCountRadius)
        return PlanFromTable(M::kHistogram, SmoothFloatRowTable::kHistogramIntegerCounts,
                             kSmoothFloatHistogramIntegerCountRows<float>, isa);
    return PlanFromTable(M::kHistogram, SmoothFloatRowTable::kHistogramFloatCounts,
                         kSmoothFloatHistogramFloatCountRows<float>, isa);
}
