// The sliding value histogram of the float range smoothing (radius 15 and more).
//
// 2048 bins spread over [lo, hi] = [c - 4t, c + 4t] around the centre value c at which the
// histogram was last built; each bin counts the window samples whose value falls into it, and
// every counted sample stands for its bin's representative value. A sample is put in and taken
// out with the same lo and s, so the counts never drift. No index outside 0..2047 is ever formed
// from a sample, whatever its value and whatever the threshold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "range_smooth_float/range_smooth_float_params.h"
#include "range_smooth_float/range_smooth_float_rows.h"

constexpr int32_t kRangeBinCount = 2048;
constexpr int32_t kNoRangeBin = -1;

// Scratch of one output row, on the stack of the call: 8 KiB of counts and the range.
struct RangeHistogram {
    // Whole numbers of samples, exact up to 2^24: every window up to radius 2047 fits.
    float counts[kRangeBinCount];
    double lo, hi;
    // Every bin outside lowestFilled..highestFilled has the count 0; after a build or a slide
    // these are the lowest and the highest bin holding a sample (lowestFilled > highestFilled:
    // none).
    int32_t lowestFilled, highestFilled;
};

// In an anonymous namespace, as every function of a header the AVX2 files include: each file
// gets its own copy, so no copy compiled for AVX2 can stand in for a baseline one.
namespace {

// The bin of value x: (x - lo) * s truncated toward zero, when that lies in 0..2047. The product
// is range-checked while it is still a double (NaN fails every comparison): converting a double
// outside the 32-bit range would be undefined. Truncation toward zero puts values up to one bin
// width below lo into bin 0; values at hi or above have no bin.
inline int32_t RangeBinOf(double x, double lo, double s) {
    const double product = (x - lo) * s;
    if (!(product > -1.0 && product < double(kRangeBinCount))) return kNoRangeBin;
    return int32_t(product);
}

// The last bin summed for the upper end c + t of a centre's reach: its index, which reaches 2048
// when c + t equals hi, limited to the last bin. The build rule keeps c + t within [lo, hi].
inline int32_t LastSummedBin(double cPlus, double lo, double s) {
    const double product = (cPlus - lo) * s;
    if (product >= double(kRangeBinCount - 1)) return kRangeBinCount - 1;
    if (!(product > -1.0)) return kNoRangeBin;
    return int32_t(product);
}

// The representative value of bin `first`, added in this order: the product, lo, the half bin.
// Each later value is the one before plus delta (within a pair) or plus twoDelta (from pair to
// pair), never formed anew: the steps fix its rounding.
inline double FirstRepresentative(int32_t first, double lo, const RangeSmoothFloatScale& scale) {
    double beta = double(first) * scale.delta;
    beta = beta + lo;
    return beta + scale.halfDelta;
}

// A build happens at the row's first finite centre and whenever the centre's own reach
// [c - t, c + t] leaves the range [lo, hi], exactly there: the bin boundaries, and so every
// later output of the row, depend on where the builds happened. A reach that touches lo or hi
// stays.
inline bool NeedsRangeBuild(bool haveHistogram, double lo, double hi, double c, double t) {
    const double cMinus = c - t;
    const double cPlus = c + t;
    return !haveHistogram || lo > cMinus || cPlus > hi;
}

}  // namespace

// Clears the counts, centres the range on c and counts every sample of the window: size rows
// of size samples from windowOrigin, row by row (the order only matters for counts above 2^24).
void BuildRangeHistogram(RangeHistogram& histogram, double c, const RangeSmoothFloatScale& scale,
                         const float* windowOrigin, ptrdiff_t sourceStep, int64_t size);

// The same with the range [lo, hi] given, as it stands at some column of a row whose histogram
// was built at an earlier centre: the counts are whole numbers, so they equal those the sliding
// histogram holds there.
void BuildRangeHistogramOver(RangeHistogram& histogram, double lo, double hi, double s,
                             const float* windowOrigin, ptrdiff_t sourceStep, int64_t size);

// Moves the window one column to the right: for each window row in turn, the sample entering
// (leaving + size) is put in and then the sample in column `leaving` is taken out. Then narrows
// the span of filled bins past bins that came back to 0.
void SlideRangeHistogram(RangeHistogram& histogram, double s, const float* leaving,
                         ptrdiff_t sourceStep, int64_t size);

// The weighted mean S / W for centre c over the bins from c - t to c + t, which the range
// holds, before its rounding to a float: the bins taken two at a time in ascending order, then
// a last odd one, walking only the pairs that can hold a sample: the pairs below lowestFilled
// only step the representative value on, and the walk ends above highestFilled. An empty pair
// adds nothing to W and S: its weights are 0 or -0, the pair's terms then add to a zero, and a
// zero added to W or S leaves them as they are (both start at +0 and are never -0 in
// round-to-nearest). So the walk gives the bits of one over every bin of the reach.
double RangeHistogramQuotientOverFilledBins(const RangeHistogram& histogram, double c,
                                            const RangeSmoothFloatScale& scale);

namespace range_smooth_detail {
namespace {

// A threshold of 0 or less leaves the bins no width: every output of the row is the undefined
// output and no sample is read. True when the row was written so; both histogram row forms
// (one output at a time and lanes) ask this first.
template <typename Output>
inline bool WroteRowWithoutBins(const SmoothFloatRow<Output>& row,
                                const RangeSmoothFloatScale& scale) {
    if (scale.t > 0) return false;
    for (int32_t column = 0; column < row.columns; ++column)
        row.output[column] = kUndefinedOutput<Output>;
    return true;
}

}  // namespace
}  // namespace range_smooth_detail
