// The float range smoothing's code paths (base/cpu_dispatch.h): its row kernels
// (range_smooth_float/range_smooth_float_rows.h) in one table per method and counter form. The
// plan (range_smooth_float/range_smooth_float_plan.h) names an entry of one of them. The module
// uses Output = float; the kernel tests walk the same tables with Output = double, and the
// benchmarks with float.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "range_smooth_float/range_smooth_float_rows.h"

namespace range_smooth_detail {

// The direct window sums for radius 1 to kHistogramRadiusStart - 1, in rising order of speed;
// all give the same bits. The one-by-one form leads the table: the plan takes it by rule for
// negative radii, whose windows are empty, and the tests and the bench reach it by name.
template <typename Output>
inline constexpr CodePath<SmoothFloatRowKernel<Output>> kSmoothFloatDirectRows[] = {
    {Isa::kSse2, "one_by_one", &DirectRowOneByOne<Output>},
    {Isa::kSse2, "sse2_pairs", &DirectRowInPairsSse2<Output>},
    {Isa::kAvx2, "avx2_quads", &DirectRowInQuadsAvx2<Output>},
};

// The histogram's filled bins of two or four outputs at a time, one per vector lane, with the
// counts held as doubles (smaller windows) or as 32-bit integers (larger ones); all give the
// same bits up to kExactCountRadius.
template <typename Output>
inline constexpr CodePath<SmoothFloatRowKernel<Output>> kSmoothFloatHistogramDoubleCountRows[] = {
    {Isa::kSse2, "sse2_lanes_doubles", &HistogramRowInLanesSse2<double, Output>},
    {Isa::kAvx2, "avx2_lanes_doubles", &HistogramRowInLanesAvx2<double, Output>},
};

template <typename Output>
inline constexpr CodePath<SmoothFloatRowKernel<Output>> kSmoothFloatHistogramIntegerCountRows[] = {
    {Isa::kSse2, "sse2_lanes_integers", &HistogramRowInLanesSse2<uint32_t, Output>},
    {Isa::kAvx2, "avx2_lanes_integers", &HistogramRowInLanesAvx2<uint32_t, Output>},
};

// One output at a time over the filled bins, counts as floats: the windows beyond
// kExactCountRadius, whose counts can pass 2^24.
template <typename Output>
inline constexpr CodePath<SmoothFloatRowKernel<Output>> kSmoothFloatHistogramFloatCountRows[] = {
    {Isa::kSse2, "filled_bins", &HistogramRowOverFilledBins<Output>},
};

// The tables above, as a plan names them.
enum class SmoothFloatRowTable {
    kNone,  // the plan calls no row kernel
    kDirect,
    kHistogramDoubleCounts,
    kHistogramIntegerCounts,
    kHistogramFloatCounts,
};

// Entry `entry` of `table` for Output; null for kNone.
template <typename Output>
constexpr SmoothFloatRowKernel<Output> SmoothFloatRowKernelAt(SmoothFloatRowTable table,
                                                             int32_t entry) {
    switch (table) {
        case SmoothFloatRowTable::kNone: return nullptr;
        case SmoothFloatRowTable::kDirect: return kSmoothFloatDirectRows<Output>[entry].function;
        case SmoothFloatRowTable::kHistogramDoubleCounts:
            return kSmoothFloatHistogramDoubleCountRows<Output>[entry].function;
        case SmoothFloatRowTable::kHistogramIntegerCounts:
            return kSmoothFloatHistogramIntegerCountRows<Output>[entry].function;
        case SmoothFloatRowTable::kHistogramFloatCounts:
            return kSmoothFloatHistogramFloatCountRows<Output>[entry].function;
    }
    return nullptr;
}

}  // namespace range_smooth_detail
