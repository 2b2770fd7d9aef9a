#include "range_smooth_float/range_histogram.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "range_smooth_float/range_histogram_row.h"
#include "range_smooth_float/range_smooth_float_rows.h"

namespace {

// Every bin whose count is not 0 lies within lowestFilled..highestFilled. A bin that takes a
// sample widens the span to it; a bin whose count comes back to 0 leaves the span as it is until
// the slide's end narrows it past empty ends (NarrowFilledBins), so that no sample costs an
// unpredictable branch.
inline void WidenFilledBins(RangeHistogram& histogram, int32_t bin) {
    histogram.lowestFilled = bin < histogram.lowestFilled ? bin : histogram.lowestFilled;
    histogram.highestFilled = bin > histogram.highestFilled ? bin : histogram.highestFilled;
}

// A count changes by widening it to 64 bits, adding or subtracting 1 and rounding back to 32
// bits.
inline void PutIn(RangeHistogram& histogram, double x, double s) {
    const int32_t bin = RangeBinOf(x, histogram.lo, s);
    if (bin == kNoRangeBin) return;
    histogram.counts[bin] = float(double(histogram.counts[bin]) + 1.0);
    WidenFilledBins(histogram, bin);
}

inline void TakeOut(RangeHistogram& histogram, double x, double s) {
    const int32_t bin = RangeBinOf(x, histogram.lo, s);
    if (bin == kNoRangeBin) return;
    histogram.counts[bin] = float(double(histogram.counts[bin]) - 1.0);
    // Only a bin of more than 2^24 samples, whose count is no longer exact, can pass below 0;
    // such a bin is kept in the span like any other that is not 0.
    if (histogram.counts[bin] < 0) WidenFilledBins(histogram, bin);
}

// Moves the span's ends inward past bins whose count is 0 (lowestFilled > highestFilled: none).
inline void NarrowFilledBins(RangeHistogram& histogram) {
    while (histogram.lowestFilled <= histogram.highestFilled &&
           histogram.counts[histogram.lowestFilled] == 0)
        ++histogram.lowestFilled;
    while (histogram.highestFilled >= histogram.lowestFilled &&
           histogram.counts[histogram.highestFilled] == 0)
        --histogram.highestFilled;
}

inline double BinWeight(float count, double c, double beta, double u) {
    return double(count) * (1.0 - std::fabs(c - beta) * u);
}

}  // namespace

void BuildRangeHistogram(RangeHistogram& histogram, double c, const RangeSmoothFloatScale& scale,
                         const float* windowOrigin, ptrdiff_t sourceStep, int64_t size) {
    BuildRangeHistogramOver(histogram, c - scale.fourT, c + scale.fourT, scale.s, windowOrigin,
                            sourceStep, size);
}

void BuildRangeHistogramOver(RangeHistogram& histogram, double lo, double hi, double s,
                             const float* windowOrigin, ptrdiff_t sourceStep, int64_t size) {
    histogram.lo = lo;
    histogram.hi = hi;
    std::memset(histogram.counts, 0, sizeof histogram.counts);
    histogram.lowestFilled = kRangeBinCount;
    histogram.highestFilled = -1;
    const float* row = windowOrigin;
    for (int64_t k = 0; k < size; ++k, row += sourceStep)
        for (int64_t m = 0; m < size; ++m) PutIn(histogram, double(row[m]), s);
}

void SlideRangeHistogram(RangeHistogram& histogram, double s, const float* leaving,
                         ptrdiff_t sourceStep, int64_t size) {
    const float* row = leaving;
    for (int64_t k = 0; k < size; ++k, row += sourceStep) {
        PutIn(histogram, double(row[size]), s);
        TakeOut(histogram, double(row[0]), s);
    }
    NarrowFilledBins(histogram);
}

namespace {

// Bins k and k + 1 with representative values beta and beta + delta. The grouping in pairs
// fixes the rounding of W and S: each pair's two terms are added together first, then to the
// sums. Negative weights count as 0.
inline void AddBinPair(const RangeHistogram& histogram, int32_t k, double c, double beta,
                       const RangeSmoothFloatScale& scale, double& W, double& S) {
    const double betaNext = beta + scale.delta;
    double x = BinWeight(histogram.counts[k], c, beta, scale.u);
    double xNext = BinWeight(histogram.counts[k + 1], c, betaNext, scale.u);
    if (x < 0) x = 0;
    if (xNext < 0) xNext = 0;
    W = W + (x + xNext);
    S = S + (beta * x + betaNext * xNext);
}

// The last bin of an odd count, only where its weight is above 0.
inline void AddLastBin(const RangeHistogram& histogram, int32_t k, double c, double beta,
                       const RangeSmoothFloatScale& scale, double& W, double& S) {
    const double x = BinWeight(histogram.counts[k], c, beta, scale.u);
    if (x > 0) {
        W = W + x;
        S = S + beta * x;
    }
}

}  // namespace

// Pairs below the lowest filled bin add nothing but still step beta; the walk stops after the
// highest filled bin, since empty bins add +0 (or -0, which leaves a sum as it is).
double RangeHistogramQuotientOverFilledBins(const RangeHistogram& histogram, double c,
                                            const RangeSmoothFloatScale& scale) {
    const int32_t first = RangeBinOf(c - scale.t, histogram.lo, scale.s);
    const int32_t last = LastSummedBin(c + scale.t, histogram.lo, scale.s);
    double W = 0, S = 0;
    if (first != kNoRangeBin) {
        double beta = FirstRepresentative(first, histogram.lo, scale);
        int32_t k = first;
        for (; k + 1 <= last && k + 1 < histogram.lowestFilled; k += 2)
            beta = beta + scale.twoDelta;
        for (; k + 1 <= last && k <= histogram.highestFilled; k += 2, beta = beta + scale.twoDelta)
            AddBinPair(histogram, k, c, beta, scale, W, S);
        if (k == last && k <= histogram.highestFilled)
            AddLastBin(histogram, k, c, beta, scale, W, S);
    }
    return S / W;
}

namespace range_smooth_detail {

template void HistogramRowOverFilledBins<float>(const SmoothFloatRow<float>&,
                                                const RangeSmoothFloatScale&);

}  // namespace range_smooth_detail
