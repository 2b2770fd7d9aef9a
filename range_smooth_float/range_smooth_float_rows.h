// The row kernels of the float range smoothing: each computes the outputs of one output row and
// nothing else. The entry (range_smooth_float/range_smooth_float.cpp) owns the loop over the rows and the
// host call at the start of each, so the kernels make no host call and run without a host.
//
// Output is float in the module; double in the kernel tests, which so see the quotient S / W
// before its rounding and can check every addition's order to the last bit. Each kernel is
// defined, for both, in the file named beside it.
//
// For r > 0 a row kernel reads the source rows -r to r around its row and the columns -r to
// columns - 1 + r, and nothing else (source column columns + r is never read, since no slide
// follows a row's last output); it writes output columns 0 to columns - 1. All sums are 64-bit.
//
// This header holds types, declarations and one constant only: the AVX2 files include it, and
// nothing here can be compiled into code there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "range_smooth_float/range_smooth_float_params.h"

namespace range_smooth_detail {

namespace {

// The output where no histogram can be formed: a threshold of 0 or less, whose bins would have
// no width or a negative one, and a centre that is not a finite number. It is the NaN that the
// direct path's arithmetic gives for such a request, 0 / 0 in doubles: the processor's default
// NaN, on x86 the negative quiet NaN without payload (0xFFF8000000000000 as a double,
// 0xFFC00000 as a float). So a centre that is not finite, or a threshold of 0, gives the same
// bits at radius 14 and at radius 15. Negating quiet_NaN() sets only the sign bit.
template <typename Output>
constexpr Output kUndefinedOutput = -std::numeric_limits<Output>::quiet_NaN();

}  // namespace

template <typename Output>
struct SmoothFloatRow {
    const float* centres;  // the source row under the output row, at column 0
    ptrdiff_t sourceStep;  // samples from one source row to the next; negative for bottom-up
    Output* output;        // the output row, at column 0
    int32_t columns;
    int64_t radius;
};

template <typename Output>
using SmoothFloatRowKernel = void (*)(const SmoothFloatRow<Output>& row,
                                      const RangeSmoothFloatScale& scale);

// The direct window sums (range_smooth_float/range_smooth_float_direct_window.h), which define the
// result below kHistogramRadiusStart. All three give the same bits.
//
// One output at a time: the form for negative radii, whose windows are empty (every output is
// 0 / 0 and no window sample is addressed). range_smooth_float_direct_sse2.cpp.
template <typename Output>
void DirectRowOneByOne(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale);

// Radius 1 and more: two outputs per SSE2 register, a last odd column one by one.
// range_smooth_float_direct_sse2.cpp.
template <typename Output>
void DirectRowInPairsSse2(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale);

// Radius 1 and more: four outputs per AVX2 register, the last columns in pairs and one by one.
// Only where CpuHas(Isa::kAvx2). range_smooth_float_direct_avx2.cpp.
template <typename Output>
void DirectRowInQuadsAvx2(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale);

// The sliding value histogram (range_smooth_float/range_histogram.h), which defines the result from
// kHistogramRadiusStart on; every walk over the bins gives the same bits. A threshold of 0 or
// less, whose bins would have no width, and a centre that is not a finite number give the
// undefined output (NaN).
//
// One output at a time, over the bins that can hold a sample, with the counts as floats: the
// form for every radius, and the one the module takes for windows whose counts could pass 2^24
// (range_smooth_float/range_smooth_float_plan.h). range_histogram.cpp.
template <typename Output>
void HistogramRowOverFilledBins(const SmoothFloatRow<Output>& row,
                                const RangeSmoothFloatScale& scale);

// Several outputs of the row at a time, each vector lane computing the outputs of its own
// segment of the row with its own histogram (range_smooth_float/range_histogram_lanes.h), over the
// filled bins of the lanes, with the counts held as Count (double or uint32_t): two lanes in
// range_histogram_lanes_sse2.cpp, four in range_histogram_lanes_avx2.cpp (only where
// CpuHas(Isa::kAvx2)). For radii up to kExactCountRadius only: beyond it the one-at-a-time
// histogram's float counts are no longer whole numbers, and these would give other bits.
template <typename Count, typename Output>
void HistogramRowInLanesSse2(const SmoothFloatRow<Output>& row,
                             const RangeSmoothFloatScale& scale);

template <typename Count, typename Output>
void HistogramRowInLanesAvx2(const SmoothFloatRow<Output>& row,
                             const RangeSmoothFloatScale& scale);

}  // namespace range_smooth_detail
