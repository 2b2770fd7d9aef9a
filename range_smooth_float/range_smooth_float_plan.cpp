// The float range smoothing's plan (range_smooth_float/range_smooth_float_plan.h).
//
// kIntegerCountRadius, measured on the path rows smooth_float/path_<isa>_lanes_<counts>/radius:r
// (the bench scene at threshold 10), medians in Mpix/s of 5 repetitions of 0.3 s in random
// interleaving, the bench preset pinned to core 14 (taskset -c 14) of a 15-core AMD EPYC at
// 2.45 GHz, 2027-01-03 (every coefficient of variation below 0.5 %):
//
//   radius              30      40      41      60
//   avx2 doubles      3.045   2.577   2.538   1.923
//   avx2 integers     3.016   2.641   2.596   2.060
//   sse2 doubles      1.851   1.596   1.571   1.228
//   sse2 integers     1.783   1.552   1.527   1.220
//
// On AVX2 the integers win from between 30 and 40 on (2.5 % at 40, 7 % at 60); on SSE2 the
// doubles still lead at 60 (by 0.7 %). One crossing for both levels at 41 keeps the choice
// that the bench rows of the module (radius 30 and 60) were timed with; a crossing per level
// would move AVX2 to about 35 and SSE2 above 60.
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
