// The sliding two-level histogram shared by the medians.
//
// For every output row the histogram of the (2r + 1) x (2r + 1) window of column 0 is built from
// nothing, then slid one column at a time to the right: each output sample costs one source
// column taken out, one put in and a search of at most all coarse and one block of fine
// counters. Nothing is carried from one row to the next.
//
// Reads, counted in samples from the source pointer: rows -r to rows - 1 + r, columns -r to
// columns - 1 + r. Source column columns + r is never read, since no slide follows the last
// output of a row. Writes one sample per output row and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/plane_ref.h"
#include "median/median_params.h"

namespace median_detail {

// A sample scale: Scale::Sample, kFineCount fine counters and blocks of 2^kBlockShift fine
// counters per coarse counter; Scale::Bin maps a sample to its fine counter.
template <class Scale, typename Counter>
struct MedianHistogram {
    static constexpr int kCoarseCount = ((Scale::kFineCount - 1) >> Scale::kBlockShift) + 1;
    Counter fine[Scale::kFineCount];
    Counter coarse[kCoarseCount];
};

// Where the last search ended: the coarse counter and the fine counter of the last median, and
// how many window samples lie below each. The median of the next window is usually near, so the
// next search starts there instead of at block 0. Both counts are unsigned and may wrap
// mid-slide; at a search they are exact again.
struct SearchStart {
    uint32_t block = 0;
    uint32_t belowBlock = 0;  // samples in blocks 0 .. block - 1
    uint32_t bin = 0;         // a fine counter inside block, or the block's first one
    uint32_t belowBin = 0;    // samples in fine counters 0 .. bin - 1
};

// Counters are unsigned, so a decrement below an increment that follows it wraps and comes back:
// only the counts at the time of a search matter. The same holds for the counts of SearchStart,
// which follow every change below their counters.
template <class Scale, typename Counter>
inline void PutIn(MedianHistogram<Scale, Counter>& histogram, SearchStart& start, uint32_t bin) {
    ++histogram.fine[bin];
    ++histogram.coarse[bin >> Scale::kBlockShift];
    start.belowBlock += (bin >> Scale::kBlockShift) < start.block;
    start.belowBin += bin < start.bin;
}

template <class Scale, typename Counter>
inline void TakeOut(MedianHistogram<Scale, Counter>& histogram, SearchStart& start, uint32_t bin) {
    --histogram.fine[bin];
    --histogram.coarse[bin >> Scale::kBlockShift];
    start.belowBlock -= (bin >> Scale::kBlockShift) < start.block;
    start.belowBin -= bin < start.bin;
}

// The smallest bin whose count of window samples at or below it is greater than target: the
// sample at zero-based position target of the sorted window. A running count that reaches
// target exactly moves on. Each level walks down from where the last search ended while more
// than target samples lie below, then up past every counter that leaves the count at or below
// target: it ends where a walk up from 0 ends, at the smallest counter whose running count
// exceeds target. The fine walk starts from the last median if that lies in the block found,
// else from the block's first counter; either way it stays inside the block. With the
// invariants (every coarse counter the sum of its block, each level summing to the window size,
// which exceeds target) all loops stop inside the histogram.
template <class Scale, typename Counter>
inline uint32_t SearchMedian(const MedianHistogram<Scale, Counter>& histogram,
                             SearchStart& start, uint32_t target) {
    uint32_t block = start.block;
    uint32_t below = start.belowBlock;
    while (below > target) below -= histogram.coarse[--block];
    while (below + histogram.coarse[block] <= target) below += histogram.coarse[block++];
    start.block = block;
    start.belowBlock = below;

    uint32_t bin = start.bin;
    if ((bin >> Scale::kBlockShift) == block) {
        below = start.belowBin;
        while (below > target) below -= histogram.fine[--bin];
    } else {
        bin = block << Scale::kBlockShift;
    }
    while (below + histogram.fine[bin] <= target) below += histogram.fine[bin++];
    start.bin = bin;
    start.belowBin = below;
    return bin;
}

// One output row: window origin at source row i - r, column -r.
template <class Scale, typename Counter>
void MedianRow(const typename Scale::Sample* windowOrigin, ptrdiff_t sourceStep,
               typename Scale::Sample* output, int32_t columns, int32_t radius) {
    using Sample = typename Scale::Sample;
    const int32_t size = 2 * radius + 1;
    const uint32_t target = (uint32_t(size) * uint32_t(size)) >> 1;

    MedianHistogram<Scale, Counter> histogram;
    std::memset(&histogram, 0, sizeof histogram);
    SearchStart start;
    for (int32_t k = 0; k < size; ++k) {
        const Sample* row = windowOrigin + k * sourceStep;
        for (int32_t m = 0; m < size; ++m) PutIn(histogram, start, Scale::Bin(row[m]));
    }

    // Output column j leaves its window's first column (source column j - r) and takes in source
    // column j + r + 1, which lies size columns to the right of it.
    for (int32_t j = 0; j + 1 < columns; ++j) {
        output[j] = Sample(SearchMedian(histogram, start, target));
        const Sample* leaving = windowOrigin + j;
        for (int32_t k = 0; k < size; ++k) {
            const Sample* row = leaving + k * sourceStep;
            TakeOut(histogram, start, Scale::Bin(row[0]));
            PutIn(histogram, start, Scale::Bin(row[size]));
        }
    }
    output[columns - 1] = Sample(SearchMedian(histogram, start, target));
}

// The whole request after the host calls, on planes whose steps are both in samples.
// Out-of-contract requests (a radius outside 0..32767, rows or columns below 1) read and write
// nothing.
template <class Scale, typename Counter>
void MedianPlane(PlaneRef<const typename Scale::Sample> source,
                 PlaneRef<typename Scale::Sample> destination, int32_t rows, int32_t columns,
                 int32_t radius) {
    using Sample = typename Scale::Sample;
    if (radius < 0 || radius > kLargestMedianRadius || rows <= 0 || columns <= 0) return;
    // r * step is formed in 64 bits from the sign-extended values.
    const Sample* windowOrigin = source.origin - ptrdiff_t(radius) * source.step - radius;
    Sample* output = destination.origin;
    for (int32_t i = 0; i < rows; ++i) {
        MedianRow<Scale, Counter>(windowOrigin, source.step, output, columns, radius);
        windowOrigin += source.step;
        output += destination.step;
    }
}

}  // namespace median_detail
