// The histogram path of the float range smoothing several outputs of a row at a time, written
// once over a set of vector lanes: the row is cut into kCount segments of consecutive columns,
// lane l computes the outputs of segment l with its own histogram, and the lanes advance
// together, one column of each segment per step. The SSE2 file instantiates it with two lanes,
// the AVX2 file with four.
//
// Every lane gives the bits of the one-output-at-a-time row (range_histogram.cpp):
// - Where the histogram is built, and the range [lo, hi] in force at each column, follow from
//   the row's centres alone (NeedsRangeBuild). A pass over the centres before the segments'
//   first columns gives each lane the range in force there, and the lane builds its histogram
//   there over that range. The counts are whole numbers of samples, so they equal those the
//   sliding histogram holds at that column; within a segment the lane builds and slides
//   exactly where the row does.
// - The walk over the bins is the scalar one in each lane: the same pairs in the same order,
//   the pair's two terms added together first and then to W and S, beta stepped by twoDelta
//   from pair to pair and never formed anew, the last bin of an odd count added only where its
//   weight is above 0.
// - A lane walks more pairs than its own filled bins (the span of all the lanes' filled bins);
//   the extra pairs hold no sample and add +0 or -0, which leaves W and S as they are (both
//   start at +0 and are never -0 in round-to-nearest). A lane whose reach ends before the
//   others' reads a pair of zero counts instead of bins past its reach. A weight below 0 counts
//   as +0 (Max), where the scalar walk keeps a -0 weight: the term is a zero either way.
//
// A Lanes type gives: Vector (kCount doubles), kCount, Splat, FromArray and ToArray (kCount
// doubles), Add, Sub, Mul, AndNot (clears in the second operand the bits set in the first), Max
// (the first operand where it is above the second, else the second) and Min (the first where
// it is below the second, else the second), CountPairs, which loads the two floats at each
// lane's pointer and widens them to the even and the odd bins' counts, LoadLanes (the float at
// offset `offset` from each lane's pointer, widened) and LoadRun (kCount consecutive floats,
// widened); and for the bins, Index (kCount 32-bit integers), Truncate (toward zero),
// SplatIndex, IndexFromArray, IndexToArray, LowerBin (the lower of each lane's bins, a bin of
// -1 counting as none), HigherBin (the higher, a bin of kRangeBinCount counting as 0) and
// SameBins (bit l set where lane l's bins are equal).
//
// Scratch: kCount histograms of 8 KiB on the stack.
//
// Everything here sits in an anonymous namespace: the AVX2 file includes this header too, and
// its copies, compiled for AVX2, must never stand in for the baseline's at link time.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "smoothing/range_histogram.h"
#include "smoothing/range_smooth_float_params.h"
#include "smoothing/range_smooth_float_rows.h"

namespace range_smooth_detail {
namespace {

// One lane's histogram: the counts of RangeHistogram (range_histogram.h) with a slot either
// side, where the vector slide and build count the samples that have no bin (below lo or NaN
// in the first, at hi or above in the last) instead of branching on them. No walk reads them.
struct LaneHistogram {
    float slots[kRangeBinCount + 2];
    double lo, hi;
    // As in RangeHistogram: every bin outside lowestFilled..highestFilled has the count 0.
    int32_t lowestFilled, highestFilled;

    float* Counts() { return slots + 1; }
    const float* Counts() const { return slots + 1; }
};

// Counts change by 1 as float sums: float(double(count) + 1.0), the form the scalar slide
// writes, is the same float, since binary64 carries more than twice binary32's precision plus
// two bits, and so rounding the exact sum first to a double and then to a float gives the
// float nearest to it.
inline void WidenLaneSpan(LaneHistogram& histogram, int32_t bin) {
    histogram.lowestFilled = bin < histogram.lowestFilled ? bin : histogram.lowestFilled;
    histogram.highestFilled = bin > histogram.highestFilled ? bin : histogram.highestFilled;
}

inline void LanePutIn(LaneHistogram& histogram, double x, double s) {
    const int32_t bin = RangeBinOf(x, histogram.lo, s);
    if (bin == kNoRangeBin) return;
    histogram.Counts()[bin] = histogram.Counts()[bin] + 1.0f;
    WidenLaneSpan(histogram, bin);
}

inline void LaneTakeOut(LaneHistogram& histogram, double x, double s) {
    const int32_t bin = RangeBinOf(x, histogram.lo, s);
    if (bin == kNoRangeBin) return;
    histogram.Counts()[bin] = histogram.Counts()[bin] - 1.0f;
    // As in the scalar slide: only a bin of more than 2^24 samples can pass below 0, and it
    // stays in the span.
    if (histogram.Counts()[bin] < 0) WidenLaneSpan(histogram, bin);
}

inline void LaneNarrowFilledBins(LaneHistogram& histogram) {
    const float* counts = histogram.Counts();
    while (histogram.lowestFilled <= histogram.highestFilled &&
           counts[histogram.lowestFilled] == 0)
        ++histogram.lowestFilled;
    while (histogram.highestFilled >= histogram.lowestFilled &&
           counts[histogram.highestFilled] == 0)
        --histogram.highestFilled;
}

// Windows up to this radius hold at most 2^24 samples, so that every count stays a whole number
// exactly and the order of the changes to it does not matter; larger windows slide in the
// scalar order.
constexpr int64_t kExactCountRadius = 2047;

// The bins of kCount values as slot offsets from Counts(): (x - lo) * s limited to -1 and
// kRangeBinCount and truncated toward zero. Within (-1, kRangeBinCount) this is RangeBinOf;
// NaN (which Max turns into -1, its second operand), -1 and below give the slot below the bins,
// kRangeBinCount and above the slot above.
template <class Lanes>
inline typename Lanes::Index LaneBins(typename Lanes::Vector x, typename Lanes::Vector lo,
                                      typename Lanes::Vector s) {
    const typename Lanes::Vector product = Lanes::Mul(Lanes::Sub(x, lo), s);
    return Lanes::Truncate(Lanes::Min(Lanes::Max(product, Lanes::Splat(-1.0)),
                                      Lanes::Splat(double(kRangeBinCount))));
}

// Clears the counts, sets the range and counts the window (size rows of size samples from
// windowOrigin), kCount samples of a row at a time.
template <class Lanes>
inline void BuildLaneHistogram(LaneHistogram& histogram, double lo, double hi, double s,
                               const float* windowOrigin, ptrdiff_t sourceStep, int64_t size) {
    constexpr int32_t kCount = Lanes::kCount;
    histogram.lo = lo;
    histogram.hi = hi;
    for (float& slot : histogram.slots) slot = 0.0f;
    histogram.lowestFilled = kRangeBinCount;
    histogram.highestFilled = -1;
    typename Lanes::Index lowest = Lanes::SplatIndex(kRangeBinCount);
    typename Lanes::Index highest = Lanes::SplatIndex(-1);
    const typename Lanes::Vector loVector = Lanes::Splat(lo), sVector = Lanes::Splat(s);
    float* counts = histogram.Counts();
    const float* row = windowOrigin;
    for (int64_t k = 0; k < size; ++k, row += sourceStep) {
        int64_t m = 0;
        for (; m + kCount <= size; m += kCount) {
            const typename Lanes::Index bins =
                LaneBins<Lanes>(Lanes::LoadRun(row + m), loVector, sVector);
            lowest = Lanes::LowerBin(lowest, bins);
            highest = Lanes::HigherBin(highest, bins);
            int32_t at[kCount];
            Lanes::IndexToArray(at, bins);
            for (int32_t l = 0; l < kCount; ++l) counts[at[l]] = counts[at[l]] + 1.0f;
        }
        for (; m < size; ++m) LanePutIn(histogram, double(row[m]), s);
    }
    int32_t lowests[kCount], highests[kCount];
    Lanes::IndexToArray(lowests, lowest);
    Lanes::IndexToArray(highests, highest);
    for (int32_t l = 0; l < kCount; ++l) {
        histogram.lowestFilled =
            lowests[l] < histogram.lowestFilled ? lowests[l] : histogram.lowestFilled;
        histogram.highestFilled =
            highests[l] > histogram.highestFilled ? highests[l] : histogram.highestFilled;
    }
    LaneNarrowFilledBins(histogram);
}

// One step of the lanes' slides: the `count` histograms in `histograms` move one column to the
// right, each from the window whose first column is `leaving`: for each window row the sample
// entering is put in and the sample leaving taken out. When every lane slides (and counts are
// exact), the lanes' bins are found side by side in a vector; otherwise each lane slides on its
// own, the lanes' updates interleaved row by row.
template <class Lanes>
inline void SlideLanes(LaneHistogram* const* histograms, const float* const* leaving,
                       int32_t count, double s, ptrdiff_t sourceStep, int64_t size) {
    constexpr int32_t kCount = Lanes::kCount;
    const float* rows[kCount];
    for (int32_t l = 0; l < count; ++l) rows[l] = leaving[l];
    if (count == kCount && (size - 1) / 2 <= kExactCountRadius) {
        double los[kCount];
        int32_t lowests[kCount], highests[kCount];
        float* counts[kCount];
        for (int32_t l = 0; l < kCount; ++l) {
            los[l] = histograms[l]->lo;
            lowests[l] = histograms[l]->lowestFilled;
            highests[l] = histograms[l]->highestFilled;
            counts[l] = histograms[l]->Counts();
        }
        const typename Lanes::Vector lo = Lanes::FromArray(los), sVector = Lanes::Splat(s);
        typename Lanes::Index lowest = Lanes::IndexFromArray(lowests);
        typename Lanes::Index highest = Lanes::IndexFromArray(highests);
        for (int64_t k = 0; k < size; ++k) {
            const typename Lanes::Index in =
                LaneBins<Lanes>(Lanes::LoadLanes(rows, size), lo, sVector);
            const typename Lanes::Index out =
                LaneBins<Lanes>(Lanes::LoadLanes(rows, 0), lo, sVector);
            lowest = Lanes::LowerBin(lowest, in);
            highest = Lanes::HigherBin(highest, in);
            int32_t inAt[kCount], outAt[kCount];
            Lanes::IndexToArray(inAt, in);
            Lanes::IndexToArray(outAt, out);
            // A sample entering the bin another leaves changes no count: skipping the pair
            // spares a chain of dependent changes to one bin, frequent where values are smooth.
            const int32_t same = Lanes::SameBins(in, out);
            for (int32_t l = 0; l < kCount; ++l) {
                if ((same >> l & 1) == 0) {
                    counts[l][inAt[l]] = counts[l][inAt[l]] + 1.0f;
                    counts[l][outAt[l]] = counts[l][outAt[l]] - 1.0f;
                }
                rows[l] += sourceStep;
            }
        }
        Lanes::IndexToArray(lowests, lowest);
        Lanes::IndexToArray(highests, highest);
        for (int32_t l = 0; l < kCount; ++l) {
            histograms[l]->lowestFilled = lowests[l];
            histograms[l]->highestFilled = highests[l];
        }
    } else {
        for (int64_t k = 0; k < size; ++k) {
            for (int32_t l = 0; l < count; ++l) {
                LanePutIn(*histograms[l], double(rows[l][size]), s);
                LaneTakeOut(*histograms[l], double(rows[l][0]), s);
                rows[l] += sourceStep;
            }
        }
    }
    for (int32_t l = 0; l < count; ++l) LaneNarrowFilledBins(*histograms[l]);
}

// The state of the build rule at a column: whether a histogram stands, and its range.
struct RangeInForce {
    bool haveHistogram;
    double lo, hi;
};

// The rule applied at one column of centre c: a centre that is not a finite number drops the
// histogram, a build centres the range on c.
inline void AdvanceRangeInForce(RangeInForce& state, double c, const RangeSmoothFloatScale& scale) {
    if (!std::isfinite(c)) {
        state.haveHistogram = false;
        return;
    }
    if (NeedsRangeBuild(state.haveHistogram, state.lo, state.hi, c, scale.t)) {
        state.haveHistogram = true;
        state.lo = c - scale.fourT;
        state.hi = c + scale.fourT;
    }
}

// Where one lane's walk stands for its current centre.
struct LaneWalk {
    const float* pairs;  // the counts of the first bin of the reach
    int32_t pairCount;   // pairs of bins in the reach
    int32_t skipped;     // leading pairs below the lowest filled bin
    int32_t walked;      // pairs up to the highest filled bin (from the first pair)
    int32_t last;        // the reach's last bin, summed alone after the pairs when odd; else -1
    double beta;         // representative value of the first bin
};

inline LaneWalk PlanLaneWalk(const LaneHistogram& histogram, double c,
                             const RangeSmoothFloatScale& scale) {
    LaneWalk walk{histogram.Counts(), 0, 0, 0, -1, 0.0};
    const int32_t first = RangeBinOf(c - scale.t, histogram.lo, scale.s);
    const int32_t last = LastSummedBin(c + scale.t, histogram.lo, scale.s);
    if (first == kNoRangeBin || last < first) return walk;
    const int32_t bins = last - first + 1;
    walk.pairs = histogram.Counts() + first;
    walk.pairCount = bins / 2;
    walk.last = bins % 2 == 1 ? last : -1;
    walk.beta = FirstRepresentative(first, histogram.lo, scale);
    const int32_t belowFilled = histogram.lowestFilled - first - 1;
    walk.skipped = belowFilled <= 0 ? 0 : (belowFilled + 1) / 2;
    if (walk.skipped > walk.pairCount) walk.skipped = walk.pairCount;
    walk.walked = histogram.highestFilled < first ? 0 : (histogram.highestFilled - first) / 2 + 1;
    if (walk.walked > walk.pairCount) walk.walked = walk.pairCount;
    return walk;
}

// Two zero counts, which a lane reads in place of the pairs past its reach.
alignas(8) constexpr float kZeroCountPair[2] = {0.0f, 0.0f};

// W and S for the centres c of the kCount lanes; lanes with active[l] false read zero counts
// throughout and give W = S = 0. betaLast[l] receives each lane's representative value after
// its last pair (c where that pair is never reached: the lone last bin then holds no sample).
template <class Lanes>
inline void WalkLanes(const LaneWalk* walks, const bool* active, const double* centres,
                      const RangeSmoothFloatScale& scale, double* W, double* S,
                      double* betaLast) {
    using Vector = typename Lanes::Vector;
    constexpr int32_t kCount = Lanes::kCount;
    // The pairs every active lane walks: from the fewest skipped to the most walked, the part
    // up to the shortest reach without a check per lane.
    int32_t from = std::numeric_limits<int32_t>::max(), to = 0;
    int32_t shortestReach = std::numeric_limits<int32_t>::max();
    double betas[kCount];
    for (int32_t l = 0; l < kCount; ++l) {
        betas[l] = walks[l].beta;
        betaLast[l] = centres[l];
        if (!active[l]) continue;
        from = walks[l].skipped < from ? walks[l].skipped : from;
        to = walks[l].walked > to ? walks[l].walked : to;
        shortestReach = walks[l].pairCount < shortestReach ? walks[l].pairCount : shortestReach;
    }
    const Vector zero = Lanes::Splat(0.0);
    Vector w = zero, sum = zero;
    // With no pair to add a lane may still need beta after its last pair, for a lone last bin
    // that holds the only samples of the reach.
    if (to < from) to = from;
    if (from != std::numeric_limits<int32_t>::max()) {
        const Vector one = Lanes::Splat(1.0);
        const Vector signBit = Lanes::Splat(-0.0);
        const Vector u = Lanes::Splat(scale.u);
        const Vector delta = Lanes::Splat(scale.delta);
        const Vector twoDelta = Lanes::Splat(scale.twoDelta);
        const Vector c = Lanes::FromArray(centres);
        Vector beta = Lanes::FromArray(betas);
        // The pairs below every lane's filled bins only step beta, as in the scalar walk.
        for (int32_t i = 0; i < from; ++i) beta = Lanes::Add(beta, twoDelta);
        const float* pointers[kCount];
        for (int32_t l = 0; l < kCount; ++l)
            pointers[l] = active[l] ? walks[l].pairs + 2 * from : kZeroCountPair;
        // One pair of every lane: the operations and their order are those of the scalar walk
        // (AddBinPair in range_histogram.cpp), and they fix the bits.
        auto addPair = [&](const float* const* at) {
            Vector even, odd;
            Lanes::CountPairs(at, even, odd);
            const Vector betaNext = Lanes::Add(beta, delta);
            Vector x = Lanes::Mul(
                even, Lanes::Sub(one, Lanes::Mul(Lanes::AndNot(signBit, Lanes::Sub(c, beta)), u)));
            Vector xNext = Lanes::Mul(
                odd,
                Lanes::Sub(one, Lanes::Mul(Lanes::AndNot(signBit, Lanes::Sub(c, betaNext)), u)));
            x = Lanes::Max(x, zero);
            xNext = Lanes::Max(xNext, zero);
            w = Lanes::Add(w, Lanes::Add(x, xNext));
            sum = Lanes::Add(sum, Lanes::Add(Lanes::Mul(beta, x), Lanes::Mul(betaNext, xNext)));
            beta = Lanes::Add(beta, twoDelta);
        };
        int32_t i = from;
        const int32_t together = shortestReach < to ? shortestReach : to;
        for (; i < together; ++i) {
            addPair(pointers);
            for (int32_t l = 0; l < kCount; ++l) pointers[l] += active[l] ? 2 : 0;
        }
        // Past the shortest reach: a lane whose reach has ended reads zero counts, and keeps
        // the representative value after its last pair for its lone last bin.
        for (;; ++i) {
            Lanes::ToArray(betas, beta);
            for (int32_t l = 0; l < kCount; ++l)
                if (active[l] && walks[l].pairCount == i) betaLast[l] = betas[l];
            if (i >= to) break;
            const float* at[kCount];
            for (int32_t l = 0; l < kCount; ++l)
                at[l] = active[l] && i < walks[l].pairCount ? walks[l].pairs + 2 * i
                                                            : kZeroCountPair;
            addPair(at);
        }
    }
    Lanes::ToArray(W, w);
    Lanes::ToArray(S, sum);
}

// One output row in kCount segments.
template <class Lanes, typename Output>
void HistogramRowInLanes(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale) {
    constexpr int32_t kCount = Lanes::kCount;
    if (!(scale.t > 0)) {
        for (int32_t column = 0; column < row.columns; ++column)
            row.output[column] = kUndefinedOutput<Output>;
        return;
    }
    const int64_t size = 2 * row.radius + 1;
    const float* windowTop = row.centres - ptrdiff_t(row.radius) * row.sourceStep - row.radius;

    // The segments, and the range in force before each one's first column.
    const int32_t length = row.columns / kCount + (row.columns % kCount != 0 ? 1 : 0);
    int32_t begin[kCount], end[kCount];
    RangeInForce range[kCount];
    RangeInForce state{false, 0.0, 0.0};
    int32_t column = 0;
    for (int32_t l = 0; l < kCount; ++l) {
        begin[l] = l * length < row.columns ? l * length : row.columns;
        end[l] = row.columns - begin[l] < length ? row.columns : begin[l] + length;
        for (; column < begin[l]; ++column)
            AdvanceRangeInForce(state, double(row.centres[column]), scale);
        range[l] = state;
    }

    LaneHistogram histograms[kCount];
    for (int32_t step = 0; step < length; ++step) {
        bool active[kCount];
        double centres[kCount];
        LaneWalk walks[kCount];
        for (int32_t l = 0; l < kCount; ++l) {
            const int32_t at = begin[l] + step;
            active[l] = false;
            centres[l] = 0.0;
            walks[l] = LaneWalk{kZeroCountPair, 0, 0, 0, -1, 0.0};
            if (at >= end[l]) continue;
            const double c = double(row.centres[at]);
            if (!std::isfinite(c)) {
                row.output[at] = kUndefinedOutput<Output>;
                range[l].haveHistogram = false;
                continue;
            }
            LaneHistogram& histogram = histograms[l];
            const bool rebuilds =
                NeedsRangeBuild(range[l].haveHistogram, range[l].lo, range[l].hi, c, scale.t);
            if (rebuilds) range[l] = RangeInForce{true, c - scale.fourT, c + scale.fourT};
            if (rebuilds || step == 0)
                BuildLaneHistogram<Lanes>(histogram, range[l].lo, range[l].hi, scale.s,
                                          windowTop + at, row.sourceStep, size);
            active[l] = true;
            centres[l] = c;
            walks[l] = PlanLaneWalk(histogram, c, scale);
        }

        double W[kCount], S[kCount], betaLast[kCount];
        WalkLanes<Lanes>(walks, active, centres, scale, W, S, betaLast);

        LaneHistogram* sliding[kCount];
        const float* leaving[kCount];
        int32_t slides = 0;
        for (int32_t l = 0; l < kCount; ++l) {
            if (!active[l]) continue;
            const int32_t at = begin[l] + step;
            const LaneHistogram& histogram = histograms[l];
            double w = W[l], s = S[l];
            if (walks[l].last >= 0) {  // the last bin of an odd count, where its weight is above 0
                const double beta = betaLast[l];
                const double x = double(histogram.Counts()[walks[l].last]) *
                                 (1.0 - std::fabs(centres[l] - beta) * scale.u);
                if (x > 0) {
                    w = w + x;
                    s = s + beta * x;
                }
            }
            row.output[at] = Output(s / w);
            // The slide to the next column, unless that column builds anew or has no histogram:
            // either way the counts slid would not be used.
            if (at + 1 < end[l]) {
                const double next = double(row.centres[at + 1]);
                if (std::isfinite(next) &&
                    !NeedsRangeBuild(true, histogram.lo, histogram.hi, next, scale.t)) {
                    sliding[slides] = &histograms[l];
                    leaving[slides] = windowTop + at;
                    ++slides;
                }
            }
        }
        SlideLanes<Lanes>(sliding, leaving, slides, scale.s, row.sourceStep, size);
    }
}

}  // namespace
}  // namespace range_smooth_detail
