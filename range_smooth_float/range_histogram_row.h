// The histogram path's row kernel over the filled bins, one output at a time: the template the
// module instantiates for float outputs (range_histogram.cpp) and the kernel tests for double
// ones, the quotients before their rounding (range_histogram_row_double.cpp, built into the
// tests alone: no plan of the module calls it).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "range_smooth_float/range_histogram.h"
#include "range_smooth_float/range_smooth_float_rows.h"

// The histogram path's row kernels (range_smooth_float/range_smooth_float_rows.h).
namespace range_smooth_detail {
namespace {

using HistogramQuotient = double (*)(const RangeHistogram& histogram, double c,
                                     const RangeSmoothFloatScale& scale);

// One output row. The histogram starts anew in every row; a centre that is not a finite number
// gives the undefined output and drops the histogram, so the next finite centre builds again.
template <typename Output, HistogramQuotient Quotient>
void HistogramRow(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale) {
    if (WroteRowWithoutBins(row, scale)) return;
    const int64_t size = 2 * row.radius + 1;
    const float* windowTop = row.centres - ptrdiff_t(row.radius) * row.sourceStep - row.radius;
    RangeHistogram histogram;
    bool haveHistogram = false;
    for (int32_t column = 0; column < row.columns; ++column) {
        const double c = double(row.centres[column]);
        if (!std::isfinite(c)) {
            row.output[column] = kUndefinedOutput<Output>;
            haveHistogram = false;
            continue;
        }
        if (NeedsRangeBuild(haveHistogram, histogram.lo, histogram.hi, c, scale.t)) {
            BuildRangeHistogram(histogram, c, scale, windowTop + column, row.sourceStep, size);
            haveHistogram = true;
        }
        row.output[column] = Output(Quotient(histogram, c, scale));
        if (column + 1 < row.columns)
            SlideRangeHistogram(histogram, scale.s, windowTop + column, row.sourceStep, size);
    }
}

}  // namespace

template <typename Output>
void HistogramRowOverFilledBins(const SmoothFloatRow<Output>& row,
                                const RangeSmoothFloatScale& scale) {
    HistogramRow<Output, RangeHistogramQuotientOverFilledBins>(row, scale);
}

}  // namespace range_smooth_detail
