// The two summing paths of the float range smoothing over a whole plane, for output samples of
// type Output: float in the module; double in the kernel tests, which so see the quotient
// S / W before its rounding and can check every addition's order to the last bit.
//
// Reads, for r > 0, the source samples in rows -r to rows - 1 + r and columns -r to
// columns - 1 + r, counted from the source pointer, and nothing else (source column
// columns + r is never read, since no slide follows a row's last output). Writes one sample per
// output row and column. All sums are 64-bit. Core routine 8 is called at the start of every
// row, before any sample of it is read.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "frame/cpu_dispatch.h"
#include "frame/host_tables.h"
#include "smoothing/range_histogram.h"
#include "smoothing/range_smooth_float_direct_pairs.h"
#include "smoothing/range_smooth_float_params.h"

namespace range_smooth_detail {

template <typename Output>
struct PlaneWalk {
    const float* source;        // the source sample under output row 0, column 0
    Output* destination;
    ptrdiff_t sourceStep;       // samples from one source row to the next
    ptrdiff_t destinationStep;  // samples from one destination row to the next
    int32_t rows, columns;
    int64_t radius;
};

template <typename Output>
const float* SourceRow(const PlaneWalk<Output>& walk, int64_t row) {
    return walk.source + ptrdiff_t(row) * walk.sourceStep;
}

template <typename Output>
Output* DestinationRow(const PlaneWalk<Output>& walk, int32_t row) {
    return walk.destination + ptrdiff_t(row) * walk.destinationStep;
}

// The output where no histogram can be formed: a threshold of 0 or less, whose bins would have
// no width or a negative one, and a centre that is not a finite number. It is the NaN that the
// direct path's arithmetic gives for such a request, 0 / 0 in doubles: the processor's default
// NaN, on x86 the negative quiet NaN without payload (0xFFF8000000000000 as a double,
// 0xFFC00000 as a float). So a centre that is not finite, or a threshold of 0, gives the same
// bits at radius 14 and at radius 15. Negating quiet_NaN() sets only the sign bit.
template <typename Output>
constexpr Output kUndefinedOutput = -std::numeric_limits<Output>::quiet_NaN();

// One output of the direct path: the window summed row by row, each row left to right, the
// additions in exactly this order. The centre weighs exactly 1. A negative radius has an empty
// window and gives 0 / 0.
template <typename Output>
double DirectQuotient(const PlaneWalk<Output>& walk, int32_t row, int32_t column, double u) {
    const double c = double(SourceRow(walk, row)[column]);
    double W = 0, S = 0;
    for (int64_t dy = -walk.radius; dy <= walk.radius; ++dy) {
        const float* windowRow = SourceRow(walk, row + dy) + column;
        for (int64_t dx = -walk.radius; dx <= walk.radius; ++dx) {
            const double v = double(windowRow[dx]);
            const double x = 1.0 - std::fabs(c - v) * u;
            if (x > 0) {  // a NaN or infinite sample gives x NaN or -inf and no weight
                W = W + x;
                S = S + v * x;
            }
        }
    }
    return S / W;
}

// The direct path one output at a time: the plain form, taken for negative radii.
template <typename Output>
void RunDirectPathOneByOne(const PlaneWalk<Output>& walk, const RangeSmoothFloatScale& scale) {
    for (int32_t row = 0; row < walk.rows; ++row) {
        CallCoreNotify(kCoreRowStart);
        Output* output = DestinationRow(walk, row);
        for (int32_t column = 0; column < walk.columns; ++column)
            output[column] = Output(DirectQuotient(walk, row, column, scale.u));
    }
}

// The direct path's outputs of one row from `column` on: two at a time, then a last odd one
// alone. windowTop addresses the window's top-left sample for output column 0 of the row.
template <typename Output>
void DirectRowInPairs(const PlaneWalk<Output>& walk, int32_t row, int32_t column,
                      const float* windowTop, const RangeSmoothFloatScale& scale) {
    const int64_t size = 2 * walk.radius + 1;
    const __m128d u = _mm_set1_pd(scale.u);
    Output* output = DestinationRow(walk, row);
    const float* centres = SourceRow(walk, row);
    for (; column + 1 < walk.columns; column += 2)
        StorePair(output + column, DirectQuotientPair(centres + column, windowTop + column,
                                                      walk.sourceStep, size, u));
    if (column < walk.columns) output[column] = Output(DirectQuotient(walk, row, column, scale.u));
}

template <typename Output>
const float* DirectWindowTop(const PlaneWalk<Output>& walk, int32_t row) {
    return SourceRow(walk, row - walk.radius) - walk.radius;
}

// The direct path for radius 1 to 14, two outputs at a time with the same bits; a last odd
// column of a row goes one by one.
template <typename Output>
void RunDirectPathInPairs(const PlaneWalk<Output>& walk, const RangeSmoothFloatScale& scale) {
    for (int32_t row = 0; row < walk.rows; ++row) {
        CallCoreNotify(kCoreRowStart);
        DirectRowInPairs(walk, row, 0, DirectWindowTop(walk, row), scale);
    }
}

// The direct path four outputs at a time in AVX2 lanes, with the same bits; the last columns
// of a row go in pairs and one by one. Only where CpuHas(Isa::kAvx2)
// (smoothing/range_smooth_float_direct_avx2.cpp).
template <typename Output>
void RunDirectPathInQuadsAvx2(const PlaneWalk<Output>& walk, const RangeSmoothFloatScale& scale);

// A build happens at the row's first finite centre and whenever the centre's own reach
// [c - t, c + t] leaves the range, exactly there: the bin boundaries, and so every later output
// of the row, depend on where the builds happened. A reach that touches lo or hi stays.
inline bool NeedsBuild(bool haveHistogram, const RangeHistogram& histogram, double c, double t) {
    const double cMinus = c - t;
    const double cPlus = c + t;
    return !haveHistogram || histogram.lo > cMinus || cPlus > histogram.hi;
}

// The two walks over the bins, which give the same bits (smoothing/range_histogram.h).
using HistogramQuotient = double (*)(const RangeHistogram& histogram, double c,
                                     const RangeSmoothFloatScale& scale);

// One output row. The histogram starts anew in every row; a centre that is not a finite number
// gives the undefined output and drops the histogram, so the next finite centre builds again.
template <typename Output, HistogramQuotient Quotient>
void HistogramRow(const PlaneWalk<Output>& walk, int32_t row, const RangeSmoothFloatScale& scale) {
    Output* output = DestinationRow(walk, row);
    const float* centres = SourceRow(walk, row);
    const int64_t size = 2 * walk.radius + 1;
    const float* windowTop = SourceRow(walk, row - walk.radius) - walk.radius;
    RangeHistogram histogram;
    bool haveHistogram = false;
    for (int32_t column = 0; column < walk.columns; ++column) {
        const double c = double(centres[column]);
        if (!std::isfinite(c)) {
            output[column] = kUndefinedOutput<Output>;
            haveHistogram = false;
            continue;
        }
        if (NeedsBuild(haveHistogram, histogram, c, scale.t)) {
            BuildRangeHistogram(histogram, c, scale, windowTop + column, walk.sourceStep, size);
            haveHistogram = true;
        }
        output[column] = Output(Quotient(histogram, c, scale));
        if (column + 1 < walk.columns)
            SlideRangeHistogram(histogram, scale.s, windowTop + column, walk.sourceStep, size);
    }
}

// The histogram path; the module walks only the bins that can hold a sample.
template <typename Output, HistogramQuotient Quotient = RangeHistogramQuotientOverFilledBins>
void RunHistogramPath(const PlaneWalk<Output>& walk, const RangeSmoothFloatScale& scale) {
    const bool binsHaveWidth = scale.t > 0;
    for (int32_t row = 0; row < walk.rows; ++row) {
        CallCoreNotify(kCoreRowStart);
        if (binsHaveWidth) {
            HistogramRow<Output, Quotient>(walk, row, scale);
            continue;
        }
        Output* output = DestinationRow(walk, row);
        for (int32_t column = 0; column < walk.columns; ++column)
            output[column] = kUndefinedOutput<Output>;
    }
}

// Rows of 0 or less: nothing, not even a host call. Otherwise radius 1 to 14 takes the direct
// path in quads where the processor has AVX2 and in pairs elsewhere, a negative radius (empty windows) the direct path one by one, and 15 and more
// the histogram path.
template <typename Output>
void RunSummingPath(const PlaneWalk<Output>& walk, const RangeSmoothFloatScale& scale) {
    if (walk.rows <= 0) return;
    if (walk.radius < 0)
        RunDirectPathOneByOne(walk, scale);
    else if (walk.radius < kHistogramRadiusStart && CpuHas(Isa::kAvx2))
        RunDirectPathInQuadsAvx2(walk, scale);
    else if (walk.radius < kHistogramRadiusStart)
        RunDirectPathInPairs(walk, scale);
    else
        RunHistogramPath(walk, scale);
}

}  // namespace range_smooth_detail
