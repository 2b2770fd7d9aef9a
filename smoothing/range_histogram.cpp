#include "smoothing/range_histogram.h"

#include <cmath>
#include <cstring>

namespace {

// A count changes by widening it to 64 bits, adding the change and rounding back to 32 bits.
inline void ChangeCount(RangeHistogram& histogram, double x, double s, double change) {
    const int32_t bin = RangeBinOf(x, histogram.lo, s);
    if (bin == kNoRangeBin) return;
    histogram.counts[bin] = float(double(histogram.counts[bin]) + change);
}

// The last bin summed for the upper end c + t of a centre's reach: its index, which reaches 2048
// when c + t equals hi, limited to the last bin. The build rule keeps c + t within [lo, hi].
inline int32_t LastSummedBin(double cPlus, double lo, double s) {
    const double product = (cPlus - lo) * s;
    if (product >= double(kRangeBinCount - 1)) return kRangeBinCount - 1;
    if (!(product > -1.0)) return kNoRangeBin;
    return int32_t(product);
}

inline double BinWeight(float count, double c, double beta, double u) {
    return double(count) * (1.0 - std::fabs(c - beta) * u);
}

}  // namespace

void BuildRangeHistogram(RangeHistogram& histogram, double c, const RangeSmoothFloatScale& scale,
                         const float* windowOrigin, ptrdiff_t sourceStep, int64_t size) {
    histogram.lo = c - scale.fourT;
    histogram.hi = c + scale.fourT;
    std::memset(histogram.counts, 0, sizeof histogram.counts);
    const float* row = windowOrigin;
    for (int64_t k = 0; k < size; ++k, row += sourceStep)
        for (int64_t m = 0; m < size; ++m) ChangeCount(histogram, double(row[m]), scale.s, 1.0);
}

void SlideRangeHistogram(RangeHistogram& histogram, double s, const float* leaving,
                         ptrdiff_t sourceStep, int64_t size) {
    const float* row = leaving;
    for (int64_t k = 0; k < size; ++k, row += sourceStep) {
        ChangeCount(histogram, double(row[size]), s, 1.0);
        ChangeCount(histogram, double(row[0]), s, -1.0);
    }
}

double RangeHistogramQuotient(const RangeHistogram& histogram, double c,
                         const RangeSmoothFloatScale& scale) {
    const int32_t first = RangeBinOf(c - scale.t, histogram.lo, scale.s);
    const int32_t last = LastSummedBin(c + scale.t, histogram.lo, scale.s);
    double W = 0, S = 0;
    if (first != kNoRangeBin) {
        // The representative value of bin `first`, added in this order: the product, lo, the
        // half bin. Each later value is the one before plus delta (within a pair) or plus
        // twoDelta (from pair to pair), never formed anew: the steps fix its rounding.
        double beta = double(first) * scale.delta;
        beta = beta + histogram.lo;
        beta = beta + scale.halfDelta;
        int32_t k = first;
        // The grouping in pairs fixes the rounding of W and S: each pair's two terms are added
        // together first, then to the sums.
        for (; k + 1 <= last; k += 2) {
            const double betaNext = beta + scale.delta;
            double x = BinWeight(histogram.counts[k], c, beta, scale.u);
            double xNext = BinWeight(histogram.counts[k + 1], c, betaNext, scale.u);
            if (x < 0) x = 0;
            if (xNext < 0) xNext = 0;
            W = W + (x + xNext);
            S = S + (beta * x + betaNext * xNext);
            beta = beta + scale.twoDelta;
        }
        if (k == last) {
            const double x = BinWeight(histogram.counts[k], c, beta, scale.u);
            if (x > 0) {
                W = W + x;
                S = S + beta * x;
            }
        }
    }
    return S / W;
}
