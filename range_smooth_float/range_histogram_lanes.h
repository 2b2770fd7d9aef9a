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
// The lanes a body runs on are a HistogramLanes type (below).
//
// Scratch: kCount histograms of 2054 counts held as doubles (about 66 KiB for four) or 32-bit
// integers (about 33 KiB), and the prepared slides (about 32 KiB for four), on the stack.
//
// The build, the step slides and the walk stay out of line ([[gnu::noinline]]): inlined, each
// into its one caller, they made the AVX2 row about 3 % slower (the path rows
// smooth_float/path_avx2_lanes_doubles/radius:15 and :30, 3.95 against 4.06 and 3.00 against
// 3.09 Mpix/s, taskset -c 14, 2027-01-03); speed only.
//
// Everything here sits in an anonymous namespace: the AVX2 file includes this header too, and
// its copies, compiled for AVX2, must never stand in for the baseline's at link time.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "range_smooth_float/range_histogram.h"
#include "range_smooth_float/range_smooth_float_params.h"
#include "range_smooth_float/range_smooth_float_rows.h"

namespace range_smooth_detail {
namespace {

// The vector lanes of the histogram bodies, kCount of them (a compile-time constant above 0):
// - Vector, kCount doubles: Splat, FromArray and ToArray (kCount doubles), Add, Sub, Mul,
//   AndNot (clears in the second operand the bits set in the first), Max (the first operand
//   where it is above the second, else the second) and Min (the first where it is below the
//   second, else the second);
// - LoadLanes, the float at `offset` from each lane's pointer, widened; LoadRun, kCount
//   consecutive floats, widened;
// - CountPairs, for counts held as doubles and as 32-bit integers (below 2^24, so the same read
//   signed): the two counts at `offset` from each lane's pointer, as the even and the odd bins'
//   counts in doubles;
// - Index, kCount 32-bit bins: Truncate (toward zero), SplatIndex, IndexFromArray,
//   IndexToArray, AddIndex, LowerBin (the lower of each lane's bins, a bin of -1 counting as
//   none), HigherBin (the higher, a bin of kRangeBinCount counting as 0), EqualIndex (every bit
//   of a lane set where the two are equal) and SelectIndex (the second operand in the lanes
//   the first sets, else the third).
template <class L>
concept HistogramLanes = requires(typename L::Vector v, typename L::Vector& even,
                                  typename L::Vector& odd, typename L::Index i, double value,
                                  const double* doubles, double* doublesOut, const float* run,
                                  const float* const* at, const uint32_t* const* integerPairs,
                                  const double* const* doublePairs, ptrdiff_t offset,
                                  int32_t bin, const int32_t* bins, int32_t* binsOut) {
    typename std::integral_constant<int32_t, L::kCount>;
    requires L::kCount > 0;
    { L::Splat(value) } -> std::same_as<typename L::Vector>;
    { L::FromArray(doubles) } -> std::same_as<typename L::Vector>;
    L::ToArray(doublesOut, v);
    { L::Add(v, v) } -> std::same_as<typename L::Vector>;
    { L::Sub(v, v) } -> std::same_as<typename L::Vector>;
    { L::Mul(v, v) } -> std::same_as<typename L::Vector>;
    { L::AndNot(v, v) } -> std::same_as<typename L::Vector>;
    { L::Max(v, v) } -> std::same_as<typename L::Vector>;
    { L::Min(v, v) } -> std::same_as<typename L::Vector>;
    { L::LoadLanes(at, offset) } -> std::same_as<typename L::Vector>;
    { L::LoadRun(run) } -> std::same_as<typename L::Vector>;
    L::CountPairs(integerPairs, offset, even, odd);
    L::CountPairs(doublePairs, offset, even, odd);
    { L::Truncate(v) } -> std::same_as<typename L::Index>;
    { L::SplatIndex(bin) } -> std::same_as<typename L::Index>;
    { L::IndexFromArray(bins) } -> std::same_as<typename L::Index>;
    L::IndexToArray(binsOut, i);
    { L::AddIndex(i, i) } -> std::same_as<typename L::Index>;
    { L::LowerBin(i, i) } -> std::same_as<typename L::Index>;
    { L::HigherBin(i, i) } -> std::same_as<typename L::Index>;
    { L::EqualIndex(i, i) } -> std::same_as<typename L::Index>;
    { L::SelectIndex(i, i, i) } -> std::same_as<typename L::Index>;
};

// Each lane's counts, in one array of kCount * kLaneSlots counts on the stack: lane l's
// slots start at l * kLaneSlots. A lane's slots are, in order: four spare slots where the slide
// sends a sample entering the bin another leaves (first the entering and the leaving sample of
// a row of the window's first half, then those of its second half), one slot for the samples
// below lo or NaN, the 2048 bins, and one slot for the samples at hi or above. The vector slide
// and build count the samples without a bin in those slots instead of branching on them; no
// walk reads any slot but the bins.
constexpr int32_t kLaneSpareSlots = 4;
constexpr int32_t kLaneBinOffset = kLaneSpareSlots + 1;  // slot of bin 0
constexpr int32_t kLaneSlots = kLaneBinOffset + kRangeBinCount + 1;

// Counts are whole numbers, held as Count: doubles or unsigned 32-bit integers, the plan's
// choice (range_smooth_float/range_smooth_float_plan.h). As doubles the walk reads each lane's
// pair of counts with one 16-byte load and puts the lanes' pairs side by side with two unpacks,
// where 32-bit counts need a widening to doubles as well; as 32-bit integers the counts take
// half the room, which pays on larger windows, where the slides and the builds, which change
// the counts, take more of the time. A bin's count never passes 2^24 (kExactCountRadius). The
// spare slots only ever gain (entering) or lose (leaving): as doubles they stay below 2^53 in
// magnitude (fewer changes than a row has window samples), as unsigned integers they wrap
// around instead of overflowing on very wide rows; no walk reads them.

// One lane's histogram: the counts of RangeHistogram (range_histogram.h) as whole numbers, in
// the lane's slots of the array above.
template <class Count>
struct LaneHistogram {
    Count* slots;
    double lo, hi;
    // As in RangeHistogram: every bin outside lowestFilled..highestFilled has the count 0.
    int32_t lowestFilled, highestFilled;

    Count* Counts() { return slots + kLaneBinOffset; }
    const Count* Counts() const { return slots + kLaneBinOffset; }
};

template <class Count>
inline void WidenLaneSpan(LaneHistogram<Count>& histogram, int32_t bin) {
    histogram.lowestFilled = bin < histogram.lowestFilled ? bin : histogram.lowestFilled;
    histogram.highestFilled = bin > histogram.highestFilled ? bin : histogram.highestFilled;
}

template <class Count>
inline void LanePutIn(LaneHistogram<Count>& histogram, double x, double s) {
    const int32_t bin = RangeBinOf(x, histogram.lo, s);
    if (bin == kNoRangeBin) return;
    histogram.Counts()[bin] += 1;
    WidenLaneSpan(histogram, bin);
}

template <class Count>
inline void LaneNarrowFilledBins(LaneHistogram<Count>& histogram) {
    const Count* counts = histogram.Counts();
    while (histogram.lowestFilled <= histogram.highestFilled &&
           counts[histogram.lowestFilled] == 0)
        ++histogram.lowestFilled;
    while (histogram.highestFilled >= histogram.lowestFilled &&
           counts[histogram.highestFilled] == 0)
        --histogram.highestFilled;
}

// The bins of kCount values: (x - lo) * s limited to -1 and kRangeBinCount and truncated toward
// zero. Within (-1, kRangeBinCount) this is RangeBinOf; NaN (which Max turns into -1, its second
// operand), -1 and below give -1, the slot below the bins, and kRangeBinCount and above the slot
// above.
template <HistogramLanes Lanes>
inline typename Lanes::Index LaneBins(typename Lanes::Vector x, typename Lanes::Vector lo,
                                      typename Lanes::Vector s) {
    const typename Lanes::Vector product = Lanes::Mul(Lanes::Sub(x, lo), s);
    return Lanes::Truncate(Lanes::Min(Lanes::Max(product, Lanes::Splat(-1.0)),
                                      Lanes::Splat(double(kRangeBinCount))));
}

// Clears the counts, sets the range and counts the window (size rows of size samples from
// windowOrigin), kCount samples of a row at a time.
template <HistogramLanes Lanes, class Count>
[[gnu::noinline]] void BuildLaneHistogram(LaneHistogram<Count>& histogram, double lo, double hi,
                                          double s,
                               const float* windowOrigin, ptrdiff_t sourceStep, int64_t size) {
    constexpr int32_t kCount = Lanes::kCount;
    histogram.lo = lo;
    histogram.hi = hi;
    for (int32_t slot = 0; slot < kLaneSlots; ++slot) histogram.slots[slot] = 0;
    histogram.lowestFilled = kRangeBinCount;
    histogram.highestFilled = -1;
    typename Lanes::Index lowest = Lanes::SplatIndex(kRangeBinCount);
    typename Lanes::Index highest = Lanes::SplatIndex(-1);
    const typename Lanes::Vector loVector = Lanes::Splat(lo), sVector = Lanes::Splat(s);
    Count* counts = histogram.Counts();
    // Neighbouring samples often fall into one bin, and each change of a count waits for the
    // store of the one before: the rows go kBuildRows at a time, rows k, k + q, k + 2q, ...
    // (q = size / kBuildRows), and their samples at one column in turn, so that the changes of
    // neighbouring samples lie kBuildRows changes apart (against one row at a time: level at
    // radius 15, up to about 5 % faster at 30 and 60). The last size % kBuildRows rows go
    // alone.
    constexpr int32_t kBuildRows = 4;
    const int64_t q = size / kBuildRows;
    auto countRun = [&](const float* const* rows, int32_t rowCount) {
        int64_t m = 0;
        for (; m + kCount <= size; m += kCount) {
            int32_t at[kBuildRows][kCount];
            for (int32_t g = 0; g < rowCount; ++g) {
                const typename Lanes::Index bins =
                    LaneBins<Lanes>(Lanes::LoadRun(rows[g] + m), loVector, sVector);
                lowest = Lanes::LowerBin(lowest, bins);
                highest = Lanes::HigherBin(highest, bins);
                Lanes::IndexToArray(at[g], bins);
            }
            for (int32_t l = 0; l < kCount; ++l)
                for (int32_t g = 0; g < rowCount; ++g) counts[at[g][l]] += 1;
        }
        for (; m < size; ++m)
            for (int32_t g = 0; g < rowCount; ++g) LanePutIn(histogram, double(rows[g][m]), s);
    };
    for (int64_t k = 0; k < q; ++k) {
        const float* rows[kBuildRows];
        for (int32_t g = 0; g < kBuildRows; ++g)
            rows[g] = windowOrigin + ptrdiff_t(k + g * q) * sourceStep;
        countRun(rows, kBuildRows);
    }
    for (int64_t k = q * kBuildRows; k < size; ++k) {
        const float* rows[1] = {windowOrigin + ptrdiff_t(k) * sourceStep};
        countRun(rows, 1);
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

// One step of the lanes' slides: every histogram with slides[l] moves one column to the right,
// from the window whose first column is leaving[l]: for each window row the sample entering is
// put in and the sample leaving taken out. The counts are whole numbers below 2^24, so the
// order of the changes does not matter, and all kCount lanes go side by side in vectors: a lane
// that does not slide takes the samples of one that does and changes its own counts, which are
// never read again before the lane builds anew (it slides only where the next column keeps its
// histogram). The rows go in two interleaved halves, k and k + r + 1, so that neighbouring rows,
// whose samples often fall into the same bin, do not change one count back to back (each change
// would wait for the store of the one before). A sample entering the bin another leaves changes
// no count: both go to spare slots instead, so that a flat window builds no such chain either.
template <HistogramLanes Lanes, class Count>
[[gnu::noinline]] void SlideLanes(LaneHistogram<Count>* histograms, Count* laneCounts,
                                  const bool* slides,
                       const float* const* leaving, double s, ptrdiff_t sourceStep,
                       int64_t size) {
    using Index = typename Lanes::Index;
    constexpr int32_t kCount = Lanes::kCount;
    int32_t anySliding = -1;
    for (int32_t l = kCount - 1; l >= 0; --l) anySliding = slides[l] ? l : anySliding;
    if (anySliding < 0) return;
    const float* rows[kCount];
    double los[kCount];
    int32_t lowests[kCount], highests[kCount], binBase[kCount], spareBase[kCount];
    for (int32_t l = 0; l < kCount; ++l) {
        rows[l] = leaving[slides[l] ? l : anySliding];
        los[l] = histograms[l].lo;
        lowests[l] = histograms[l].lowestFilled;
        highests[l] = histograms[l].highestFilled;
        binBase[l] = l * kLaneSlots + kLaneBinOffset;
        spareBase[l] = l * kLaneSlots;
    }
    const typename Lanes::Vector lo = Lanes::FromArray(los), sVector = Lanes::Splat(s);
    const Index bins = Lanes::IndexFromArray(binBase);
    const Index spareFirstIn = Lanes::IndexFromArray(spareBase);
    const Index spareFirstOut = Lanes::AddIndex(spareFirstIn, Lanes::SplatIndex(1));
    const Index spareSecondIn = Lanes::AddIndex(spareFirstIn, Lanes::SplatIndex(2));
    const Index spareSecondOut = Lanes::AddIndex(spareFirstIn, Lanes::SplatIndex(3));
    Index lowest = Lanes::IndexFromArray(lowests);
    Index highest = Lanes::IndexFromArray(highests);
    auto slideRow = [&](ptrdiff_t offset, Index spareIn, Index spareOut) {
        const Index in = LaneBins<Lanes>(Lanes::LoadLanes(rows, offset + size), lo, sVector);
        const Index out = LaneBins<Lanes>(Lanes::LoadLanes(rows, offset), lo, sVector);
        lowest = Lanes::LowerBin(lowest, in);
        highest = Lanes::HigherBin(highest, in);
        const Index same = Lanes::EqualIndex(in, out);
        int32_t inAt[kCount], outAt[kCount];
        Lanes::IndexToArray(inAt, Lanes::SelectIndex(same, spareIn, Lanes::AddIndex(in, bins)));
        Lanes::IndexToArray(outAt, Lanes::SelectIndex(same, spareOut, Lanes::AddIndex(out, bins)));
        for (int32_t l = 0; l < kCount; ++l) {
            laneCounts[inAt[l]] += 1;
            laneCounts[outAt[l]] -= 1;
        }
    };
    const int64_t half = size / 2 + 1;  // size is odd: rows 0..half-1, then half..size-1
    for (int64_t k = 0; k + half < size; ++k) {
        slideRow(ptrdiff_t(k) * sourceStep, spareFirstIn, spareFirstOut);
        slideRow(ptrdiff_t(k + half) * sourceStep, spareSecondIn, spareSecondOut);
    }
    for (int64_t k = size - half; k < half; ++k)
        slideRow(ptrdiff_t(k) * sourceStep, spareFirstIn, spareFirstOut);
    Lanes::IndexToArray(lowests, lowest);
    Lanes::IndexToArray(highests, highest);
    for (int32_t l = 0; l < kCount; ++l) {
        if (!slides[l]) continue;
        histograms[l].lowestFilled = lowests[l];
        histograms[l].highestFilled = highests[l];
        LaneNarrowFilledBins(histograms[l]);
    }
}

// The slides of kCount consecutive steps prepared at once: the slot in laneCounts that each
// window row's entering and leaving sample changes, for every lane and each of the next kCount
// steps, found from kCount consecutive samples of a source row at a time (the columns the lane's
// window enters and leaves over those steps lie side by side), with the span of filled bins each
// step's entering samples reach. A slot depends only on the sample and the lane's lo, so a block
// serves a lane for as long as the lane's lo stays the one it was prepared with, builds in
// between included. Up to kBlockSlideRadius; larger windows slide step by step.
constexpr int64_t kBlockSlideRadius = 127;

template <int32_t kCount>
struct SlideBlock {
    int32_t in[2 * kBlockSlideRadius + 1][kCount][kCount];  // [window row][lane][step]
    int32_t out[2 * kBlockSlideRadius + 1][kCount][kCount];
    int32_t lowest[kCount][kCount], highest[kCount][kCount];  // [lane][step]
    double lo[kCount];      // each lane's lo when prepared
    bool serves[kCount];    // lanes prepared from their own samples
    int32_t firstStep;      // the block serves steps firstStep to firstStep + kCount - 1
};

// The slots of the steps from `step` on: lane l's window leaves at leaving[l] in the first of
// them; a lane with canRead[l] false takes the samples of lane `substitute`, and the block does
// not serve it.
template <HistogramLanes Lanes, class Count>
inline void PrepareSlideBlock(SlideBlock<Lanes::kCount>& block,
                              const LaneHistogram<Count>* histograms,
                              const bool* canRead, int32_t substitute,
                              const float* const* leaving, int32_t step, double s,
                              ptrdiff_t sourceStep, int64_t size) {
    using Index = typename Lanes::Index;
    constexpr int32_t kCount = Lanes::kCount;
    block.firstStep = step;
    const typename Lanes::Vector sVector = Lanes::Splat(s);
    const int64_t half = size / 2 + 1;
    for (int32_t l = 0; l < kCount; ++l) {
        block.lo[l] = histograms[l].lo;
        block.serves[l] = canRead[l];
        const float* row = leaving[canRead[l] ? l : substitute];
        const typename Lanes::Vector lo = Lanes::Splat(histograms[l].lo);
        const Index bins = Lanes::SplatIndex(l * kLaneSlots + kLaneBinOffset);
        const Index spareFirst = Lanes::SplatIndex(l * kLaneSlots);
        const Index spareSecond = Lanes::SplatIndex(l * kLaneSlots + 2);
        const Index one = Lanes::SplatIndex(1);
        Index lowest = Lanes::SplatIndex(kRangeBinCount);
        Index highest = Lanes::SplatIndex(-1);
        for (int64_t k = 0; k < size; ++k, row += sourceStep) {
            const Index in = LaneBins<Lanes>(Lanes::LoadRun(row + size), lo, sVector);
            const Index out = LaneBins<Lanes>(Lanes::LoadRun(row), lo, sVector);
            lowest = Lanes::LowerBin(lowest, in);
            highest = Lanes::HigherBin(highest, in);
            const Index same = Lanes::EqualIndex(in, out);
            const Index spare = k < half ? spareFirst : spareSecond;
            Lanes::IndexToArray(block.in[k][l],
                                Lanes::SelectIndex(same, spare, Lanes::AddIndex(in, bins)));
            Lanes::IndexToArray(block.out[k][l],
                                Lanes::SelectIndex(same, Lanes::AddIndex(spare, one),
                                                   Lanes::AddIndex(out, bins)));
        }
        Lanes::IndexToArray(block.lowest[l], lowest);
        Lanes::IndexToArray(block.highest[l], highest);
    }
}

// The slide of step `step` from a block that serves every lane with slides[l]: the changes of
// every lane (those of the lanes that do not slide fall on counts never read again before the
// lane builds anew), the rows in the interleaved halves of SlideLanes.
template <int32_t kCount, class Count>
inline void SlideFromBlock(const SlideBlock<kCount>& block, int32_t step,
                           LaneHistogram<Count>* histograms, Count* laneCounts,
                           const bool* slides,
                           int64_t size) {
    const int32_t j = step - block.firstStep;
    auto slideRow = [&](int64_t k) {
        for (int32_t l = 0; l < kCount; ++l) {
            laneCounts[block.in[k][l][j]] += 1;
            laneCounts[block.out[k][l][j]] -= 1;
        }
    };
    const int64_t half = size / 2 + 1;
    for (int64_t k = 0; k + half < size; ++k) {
        slideRow(k);
        slideRow(k + half);
    }
    slideRow(half - 1);
    for (int32_t l = 0; l < kCount; ++l) {
        if (!slides[l]) continue;
        LaneHistogram<Count>& histogram = histograms[l];
        // As LowerBin (unsigned, so that a bin of -1 lowers nothing) and HigherBin.
        const int32_t lowest = block.lowest[l][j], highest = block.highest[l][j];
        if (uint32_t(lowest) < uint32_t(histogram.lowestFilled)) histogram.lowestFilled = lowest;
        if (highest > histogram.highestFilled) histogram.highestFilled = highest;
        LaneNarrowFilledBins(histogram);
    }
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
template <class Count>
struct LaneWalk {
    const Count* pairs;  // the counts of the first bin of the reach
    int32_t pairCount;       // pairs of bins in the reach
    int32_t skipped;         // leading pairs below the lowest filled bin
    int32_t walked;          // pairs up to the highest filled bin (from the first pair)
    int32_t last;            // the reach's last bin, summed alone after the pairs when odd; else -1
    double beta;             // representative value of the first bin
};

template <class Count>
inline LaneWalk<Count> PlanLaneWalk(const LaneHistogram<Count>& histogram, double c,
                                    const RangeSmoothFloatScale& scale) {
    LaneWalk<Count> walk{histogram.Counts(), 0, 0, 0, -1, 0.0};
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
template <class Count>
alignas(16) constexpr Count kZeroCountPair[2] = {0, 0};

// W and S for the centres c of the kCount lanes; lanes with active[l] false read the counts of
// an active lane or zero counts, and their W and S mean nothing. betaLast[l] receives each
// lane's representative value after its last pair (c where that pair is never reached: the
// lone last bin then holds no sample).
template <HistogramLanes Lanes, class Count>
[[gnu::noinline]] void WalkLanes(const LaneWalk<Count>* walks, const bool* active,
                                 const double* centres,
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
        // Up to the shortest reach each lane reads its pair i at pairs + 2i, in a loop with one
        // index; a lane that is not active reads an active lane's.
        int32_t anyActive = 0;
        for (int32_t l = kCount - 1; l >= 0; --l) anyActive = active[l] ? l : anyActive;
        const Count* pairs[kCount];
        for (int32_t l = 0; l < kCount; ++l) pairs[l] = walks[active[l] ? l : anyActive].pairs;
        // One pair of every lane: the operations and their order are those of the scalar walk
        // (AddBinPair in range_histogram.cpp), and they fix the bits.
        auto addPair = [&](const Count* const* at, ptrdiff_t offset) {
            Vector even, odd;
            Lanes::CountPairs(at, offset, even, odd);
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
        for (; i < together; ++i) addPair(pairs, 2 * ptrdiff_t(i));
        // Past the shortest reach: a lane whose reach has ended reads zero counts, and keeps
        // the representative value after its last pair for its lone last bin.
        for (;; ++i) {
            Lanes::ToArray(betas, beta);
            for (int32_t l = 0; l < kCount; ++l)
                if (active[l] && walks[l].pairCount == i) betaLast[l] = betas[l];
            if (i >= to) break;
            const Count* at[kCount];
            for (int32_t l = 0; l < kCount; ++l)
                at[l] = active[l] && i < walks[l].pairCount ? walks[l].pairs + 2 * i
                                                            : kZeroCountPair<Count>;
            addPair(at, 0);
        }
    }
    Lanes::ToArray(W, w);
    Lanes::ToArray(S, sum);
}

// Phase 1 of a row: the row cut into kCount segments of consecutive columns, the last ones
// shorter (or empty) where the columns do not divide, and the build rule's state before each
// segment's first column, from a pass over the centres before it.
template <int32_t kCount>
struct LaneSegments {
    int32_t length;  // steps of the row: the columns of its longest segment
    int32_t begin[kCount], end[kCount];
    RangeInForce range[kCount];  // the build rule's state where the lane stands
};

template <int32_t kCount>
inline LaneSegments<kCount> CutIntoSegments(const float* centres, int32_t columns,
                                            const RangeSmoothFloatScale& scale) {
    LaneSegments<kCount> segments;
    segments.length = columns / kCount + (columns % kCount != 0 ? 1 : 0);
    RangeInForce state{false, 0.0, 0.0};
    int32_t column = 0;
    for (int32_t l = 0; l < kCount; ++l) {
        segments.begin[l] = l * segments.length < columns ? l * segments.length : columns;
        segments.end[l] =
            columns - segments.begin[l] < segments.length ? columns
                                                          : segments.begin[l] + segments.length;
        for (; column < segments.begin[l]; ++column)
            AdvanceRangeInForce(state, double(centres[column]), scale);
        segments.range[l] = state;
    }
    return segments;
}

// What the lanes do at one step: which lanes have an output to compute, their centres and
// where their walks stand.
template <int32_t kCount, class Count>
struct LaneStep {
    bool active[kCount];
    double centres[kCount];
    LaneWalk<Count> walks[kCount];
};

// Phase 2: each lane's column of the step. A centre that is not a finite number gives the
// undefined output and drops the lane's histogram; otherwise the lane builds where the row
// builds (and at its segment's first column, over the range in force there) and plans its walk.
template <HistogramLanes Lanes, class Count, typename Output>
inline void StartLaneStep(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale,
                          const float* windowTop, int64_t size, int32_t step,
                          LaneSegments<Lanes::kCount>& segments,
                          LaneHistogram<Count>* histograms,
                          LaneStep<Lanes::kCount, Count>& lanes) {
    for (int32_t l = 0; l < Lanes::kCount; ++l) {
        const int32_t at = segments.begin[l] + step;
        lanes.active[l] = false;
        lanes.centres[l] = 0.0;
        lanes.walks[l] = LaneWalk<Count>{kZeroCountPair<Count>, 0, 0, 0, -1, 0.0};
        if (at >= segments.end[l]) continue;
        const double c = double(row.centres[at]);
        RangeInForce& range = segments.range[l];
        if (!std::isfinite(c)) {
            row.output[at] = kUndefinedOutput<Output>;
            range.haveHistogram = false;
            continue;
        }
        const bool rebuilds = NeedsRangeBuild(range.haveHistogram, range.lo, range.hi, c, scale.t);
        if (rebuilds) range = RangeInForce{true, c - scale.fourT, c + scale.fourT};
        if (rebuilds || step == 0)
            BuildLaneHistogram<Lanes>(histograms[l], range.lo, range.hi, scale.s, windowTop + at,
                                      row.sourceStep, size);
        lanes.active[l] = true;
        lanes.centres[l] = c;
        lanes.walks[l] = PlanLaneWalk(histograms[l], c, scale);
    }
}

// Phase 3 is WalkLanes above. Phase 4: each active lane's output from its W and S and its lone
// last bin, and whether it slides to its next column: not where that column builds anew or
// has no histogram, since either way the counts slid would not be used. Returns true when
// some lane slides.
template <int32_t kCount, class Count, typename Output>
inline bool FinishLaneStep(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale,
                           const float* windowTop, int32_t step,
                           const LaneSegments<kCount>& segments,
                           const LaneHistogram<Count>* histograms,
                           const LaneStep<kCount, Count>& lanes, const double* W,
                           const double* S, const double* betaLast, bool* slides,
                           const float** leaving) {
    bool anySlides = false;
    for (int32_t l = 0; l < kCount; ++l) {
        slides[l] = false;
        leaving[l] = nullptr;
        if (!lanes.active[l]) continue;
        const int32_t at = segments.begin[l] + step;
        const LaneHistogram<Count>& histogram = histograms[l];
        double w = W[l], s = S[l];
        // The last bin of an odd count, where its weight is above 0.
        if (lanes.walks[l].last >= 0) {
            const double beta = betaLast[l];
            const double x = double(histogram.Counts()[lanes.walks[l].last]) *
                             (1.0 - std::fabs(lanes.centres[l] - beta) * scale.u);
            if (x > 0) {
                w = w + x;
                s = s + beta * x;
            }
        }
        row.output[at] = Output(s / w);
        if (at + 1 < segments.end[l]) {
            const double next = double(row.centres[at + 1]);
            if (std::isfinite(next) &&
                !NeedsRangeBuild(true, histogram.lo, histogram.hi, next, scale.t)) {
                slides[l] = true;
                leaving[l] = windowTop + at;
                anySlides = true;
            }
        }
    }
    return anySlides;
}

// Phase 5: the lanes that slide move one column on, from the prepared block where it serves
// every one of them with its lo of now; otherwise a new block starts here, where every lane
// that slides can read the next kCount steps' columns (not so in a segment's last kCount
// steps), or the lanes slide step by step. Blocks only up to kBlockSlideRadius.
template <HistogramLanes Lanes, class Count>
inline void SlideToNextStep(SlideBlock<Lanes::kCount>& block, bool blockSlides, int32_t step,
                            const LaneSegments<Lanes::kCount>& segments,
                            LaneHistogram<Count>* histograms, Count* laneCounts,
                            const bool* slides, const float* const* leaving,
                            const float* windowTop, double s, ptrdiff_t sourceStep,
                            int64_t size) {
    constexpr int32_t kCount = Lanes::kCount;
    int32_t anySliding = -1;
    for (int32_t l = kCount - 1; l >= 0; --l) anySliding = slides[l] ? l : anySliding;
    bool served = blockSlides && step < block.firstStep + kCount;
    for (int32_t l = 0; l < kCount; ++l)
        if (slides[l] && !(block.serves[l] && block.lo[l] == histograms[l].lo)) served = false;
    if (blockSlides && !served) {
        bool canRead[kCount];
        const float* windows[kCount];
        served = true;
        for (int32_t l = 0; l < kCount; ++l) {
            const int32_t at = segments.begin[l] + step;
            canRead[l] = at + kCount < segments.end[l];
            windows[l] = windowTop + at;
            if (slides[l] && !canRead[l]) served = false;
        }
        if (served)
            PrepareSlideBlock<Lanes>(block, histograms, canRead, anySliding, windows, step, s,
                                     sourceStep, size);
    }
    if (served)
        SlideFromBlock(block, step, histograms, laneCounts, slides, size);
    else
        SlideLanes<Lanes>(histograms, laneCounts, slides, leaving, s, sourceStep, size);
}

// One output row in kCount segments, with counts held as Count; radius 1 to kExactCountRadius
// (range_smooth_float/range_smooth_float_plan.h), the plan's choice. The lanes advance together
// one column of each segment per step: each lane starts its column (phase 2), the lanes walk
// their bins side by side (3), each finishes its output (4), and those whose next column keeps
// the histogram slide to it (5).
template <HistogramLanes Lanes, class Count, typename Output>
void HistogramRowInLanes(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale) {
    constexpr int32_t kCount = Lanes::kCount;
    if (WroteRowWithoutBins(row, scale)) return;
    const int64_t size = 2 * row.radius + 1;
    const float* windowTop = row.centres - ptrdiff_t(row.radius) * row.sourceStep - row.radius;
    LaneSegments<kCount> segments = CutIntoSegments<kCount>(row.centres, row.columns, scale);

    // The counts start at 0 in every lane, so that the changes a lane makes while it does not
    // slide (SlideLanes, SlideFromBlock) never read a count not yet written.
    alignas(64) Count laneCounts[kCount * kLaneSlots];
    for (Count& count : laneCounts) count = 0;
    LaneHistogram<Count> histograms[kCount];
    for (int32_t l = 0; l < kCount; ++l)
        histograms[l] =
            LaneHistogram<Count>{laneCounts + l * kLaneSlots, 0.0, 0.0, kRangeBinCount, -1};
    const bool blockSlides = row.radius <= kBlockSlideRadius;
    SlideBlock<kCount> block;
    block.firstStep = -kCount;  // serves no step
    for (int32_t l = 0; l < kCount; ++l) {
        block.serves[l] = false;
        block.lo[l] = 0.0;
    }
    for (int32_t step = 0; step < segments.length; ++step) {
        LaneStep<kCount, Count> lanes;
        StartLaneStep<Lanes>(row, scale, windowTop, size, step, segments, histograms, lanes);
        double W[kCount], S[kCount], betaLast[kCount];
        WalkLanes<Lanes>(lanes.walks, lanes.active, lanes.centres, scale, W, S, betaLast);
        bool slides[kCount];
        const float* leaving[kCount];
        if (FinishLaneStep(row, scale, windowTop, step, segments, histograms, lanes, W, S,
                           betaLast, slides, leaving))
            SlideToNextStep<Lanes>(block, blockSlides, step, segments, histograms, laneCounts,
                                   slides, leaving, windowTop, scale.s, row.sourceStep, size);
    }
}

}  // namespace
}  // namespace range_smooth_detail
