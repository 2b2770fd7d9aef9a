// The 16-bit median by banded coarse and fine counts, written once over a set of band lanes:
// median16_coarse_fine.cpp instantiates it for SSE2, median16_coarse_fine_avx2.cpp for AVX2.
//
// Everything here has internal linkage on purpose: each including file compiles its own copy
// for its own instruction set, so no AVX2 code can be merged into the baseline's.
//
// The method. Output rows are taken sixteen at a time, a band. For each output column the band
// keeps, for every one of its rows (a lane), the counts of that row's window: per coarse block
// of 128 values (v >> 7, 257 blocks, the last one the single value 32768) and, for the fine
// blocks a slot holds, per value. All sixteen windows of a band span n + 15 source rows (n =
// 2r + 1) and share all but a few of them, so one source sample updates the counts of all the
// windows that hold it with a single vector addition of a weight vector: 1 in the lanes whose
// window holds the sample's row, 0 in the others. Moving one column right takes the leaving
// column out and puts the entering one in: 2 (n + 15) vector updates serve sixteen outputs,
// about n / 8 per output where the sliding histogram of one window needs 2n.
//
// Two passes over a run of up to kRun columns. The coarse pass moves the coarse counts along
// the run and finds, for every column and lane, the block of the median and the rank of the
// median inside that block; the run ends before the column whose blocks would make more than
// kHeld distinct blocks. The fine pass then knows every block the run needs before it starts:
// it gives each a slot (blocks some slot already holds keep it), counts the blocks no slot held
// from the windows of the run's first column in one pass over them, moves the fine counts
// along the run and finds each median inside its block. A block stays in its slot from run to
// run while no other block needs the slot, so windows are counted anew only when the medians
// reach blocks no slot holds, once per run for all of them.
//
// Each pass first finds, sixteen columns at a time, where the counts of every sample leaving and
// entering the windows lie (the coarse pass: the block, by vector shifts; the fine pass: the
// fine row, through the slots, looked up by byte shuffles on AVX2), so that a move is only a
// load of the weight, two offsets and two vector updates per band row (the scalar work per
// sample between the updates had made the moves take twice as long).
//
// Why the result is exact. The median of a window is the sample at zero-based position
// target = (n * n) >> 1 of the sorted window: the smallest value whose count of window samples
// at or below it exceeds target. Every counter is exact when it is read (16-bit counts hold
// 255 x 255 samples; a decrement that comes before its increment wraps and comes back). A
// non-decreasing map commutes with the median, so the block of the median is the smallest block
// whose running count exceeds target, and the samples below that block number `below`; inside
// the block the median is the smallest value whose running count there exceeds
// rank = target - below. The fine search counts, for each lane, the values of the block whose
// running count is at most rank: running counts do not decrease along the block, so that number
// is exactly the offset of the first value whose running count exceeds rank (the block holds
// one, since its total exceeds rank). The running counts saturate at 65535 instead of wrapping,
// which keeps them non-decreasing and leaves every comparison with rank (at most 32512) as it
// was. Both searches find exactly the sliding histogram's smallest value, so every output bit
// is the same. The fine counts of a slot are exact for its block at the column the fine pass is
// at: counted from that column's windows when the block enters the slot, moved with every
// column since; their sums by groups of 16 values, where kept, likewise. Samples of blocks no
// slot holds go to the sink slot, which nothing reads, so the moves need no branch.
//
// Where the cycles go (bench scene, one thread, AVX2, cycles per output, 2027-01-03, read by
// counters around each phase, which add some 7 in all): at radius 10 about 70 (75 counted): the
// fine moves with the group sums 18, the fine search 21, the coarse moves 8, the counting anew
// 7, the fine rows 5, the coarse search 5, the coarse rows 1.5; at radius 15 about 76: the fine
// moves 23, the fine search 21, the coarse moves 9, the counting anew 8, the fine rows 6, the
// coarse search 4; at radius 30 about 98: the fine moves 34, the fine search 23, the coarse
// moves 15, the counting anew 10, the fine rows 10; at radius 127 about 217: the fine moves 58
// and their rows 26, the coarse moves 43, the counting anew 35, the fine search 28, the coarse
// rows 11. A move takes about 3 (coarse) and 4 (fine) cycles per band row, against the 2 that
// its two 32-byte stores need at one store a cycle, and more with the group sums' two more; the
// fine moves also miss the 128 KiB of slots (two copies of the coarse counts, against
// consecutive rows' updates of one counter, gained nothing). Of the fine moves' updates a fifth
// (radius 10) to two thirds (radius 127) go to the sink. The counting anew is bound by the
// samples inside the fresh blocks, the fine search by the values walked (without the group sums)
// or gathered lane by lane (with them). The group sums cost two more updates per band row and
// cut the fine search to 23 gathered rows: worth it up to radius 40 (AVX2 r40 127 against 128
// cycles per output without them, r45 137 against 136; SSE2 r40 165 against 176, r50 195
// against 196).
//
// Scratch: about 197 KiB on the stack of the call (the fine slots 128 KiB of it, the rows of
// a chunk's samples 17 KiB, the findings of a run 24 KiB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/plane_ref.h"
#include "median/median_counter_lanes.h"

namespace {

namespace coarse_fine {

// The band lanes: the counters of median_counter_lanes.h and, lane by lane, And, Or, AndNot
// (~a & b), NotAbove (all ones where a <= limit as unsigned numbers), AddSaturate (unsigned,
// saturated at 65535) and Equal (all ones where a == b); Mask, two bits per lane, lane 0
// lowest; InBlocks(at, low, span), two bits per sample for the 16 samples at `at` whose block
// (the sample over 128, 256 for every sample from 32768 up) lies in low .. low + span;
// CoarseRows(at, to), for each of the 16 samples at `at`, its block times 16 at `to`;
// FineRows(at, rowOf, slotNear, low, span, sink, to) the fine row of each of them times 16
// (rowOf[block] plus the offset in the block; `sink` for every block outside low .. low + span,
// where rowOf gives `sink`), where rowOf may be read two bytes past its entry for block 256 and
// slotNear[k], for k below kNear, is rowOf[low + k] over 128 (the block's slot) where span is
// below kNear;
// PackInside(at, low, span, skip, to), those of the 16 samples at `at` from the skip-th on whose
// block lies in low .. low + span, clamped at 32768, one after the other at `to` (which has room
// for 16): gives how many; LaneRows(base, rows, count, out), for v below `count` (at most 16),
// out[v] holding in each lane b the counter base[(rows[b] + v) * 16 + b]: each lane's own
// counter rows gathered from a table of 16-lane rows.
template <class L>
concept BandLanes = CounterLanes<L> && requires(const uint16_t* at, uint16_t* to,
                                                const uint8_t* slots, typename L::Vector v,
                                                uint16_t low) {
    { L::And(v, v) } -> std::same_as<typename L::Vector>;
    { L::Or(v, v) } -> std::same_as<typename L::Vector>;
    { L::AndNot(v, v) } -> std::same_as<typename L::Vector>;
    { L::NotAbove(v, v) } -> std::same_as<typename L::Vector>;
    { L::AddSaturate(v, v) } -> std::same_as<typename L::Vector>;
    { L::Equal(v, v) } -> std::same_as<typename L::Vector>;
    { L::Mask(v) } -> std::same_as<uint32_t>;
    { L::InBlocks(at, low, low) } -> std::same_as<uint32_t>;
    L::CoarseRows(at, to);
    L::FineRows(at, at, slots, low, low, low, to);
    { L::PackInside(at, low, low, int32_t(low), to) } -> std::same_as<int32_t>;
    L::LaneRows(at, at, int32_t(low), &v);
};

constexpr int32_t kLanes = 16;  // output rows per band, one counter lane each
constexpr int32_t kFineShift = 7;
constexpr int32_t kFineWidth = 1 << kFineShift;
constexpr int32_t kGroupShift = 4;
constexpr int32_t kGroupWidth = 1 << kGroupShift;
constexpr int32_t kGroups = kFineWidth >> kGroupShift;
constexpr int32_t kBlocks = (32768 >> kFineShift) + 1;  // the last block holds 32768 alone
constexpr int32_t kSlots = 32;                          // fine blocks held at once, and the sink
constexpr int32_t kHeld = kSlots - 1;                   // slots that hold a block
constexpr uint8_t kSink = kSlots - 1;                   // where samples of unheld blocks go
constexpr int32_t kNear = 128;  // blocks from heldLow whose slots counts.slotNear gives
// Columns per run at most: a speed constant, not a bit switch. Fewer runs mean fewer starts at
// which blocks are counted anew: going from 128 to 256 took the counting anew at radius 127
// from 40 to 35 cycles per output (bench scene, AVX2), for 12 KiB more of the stack.
constexpr int32_t kRun = 256;
constexpr int32_t kChunk = 16;  // columns whose coarse rows the coarse pass finds at once
// A column's lanes need at most kLanes blocks, so every run takes at least one column.
static_assert(kHeld >= kLanes);
constexpr int32_t kGroupedRadius = 40;  // groups kept up to this radius (measured, speed only)
constexpr int32_t kLargestRadius = 127;                 // 16-bit counters count 255 x 255
constexpr int32_t kBandRowsMax = 2 * kLargestRadius + kLanes;

// Counts are stored as plain arrays of 16 lanes and moved with unaligned loads and stores: no
// vector type lives in memory, so no stack alignment beyond the platform's is ever assumed.
struct BandCounts {
    uint16_t coarse[kBlocks][kLanes];
    // Slot s holds the counts of values 0 .. 127 of its block in rows s * 128 .. s * 128 + 127.
    uint16_t fine[kSlots * kFineWidth][kLanes];
    // The fine counts summed by groups of 16 values (kept only where the radius is small, see
    // MedianBand), for a shorter fine search.
    uint16_t group[kSlots * kGroups][kLanes];
    // weight[m][b] is 1 when lane b's window holds band row m (source row i - r + m).
    uint16_t weight[kBandRowsMax][kLanes];
    uint16_t idle[kLanes];  // 0xFFFF in the lanes past the band's last row
    // The coarse pass's findings for each column of the run: the block of each lane's median
    // and its rank inside the block.
    uint16_t runBlock[kRun][kLanes];
    uint16_t runRank[kRun][kLanes];
    uint16_t runAbove[kRun][kLanes];  // the samples of the block above the median, plus one
    // For the columns chunk .. chunk + 15 of a pass, per band row m: where the counts of the
    // sample leaving and of the one entering start, in `coarse` for the coarse pass and in
    // `fine` for the fine pass (in counters; a fine row times 16 stays below 65536).
    uint16_t leaving[kBandRowsMax][kChunk];
    uint16_t entering[kBandRowsMax][kChunk];
    // For the columns of the coarse pass's chunk, per lane: how many more of its window's
    // samples lie below the chunk's pivot block than at the column before (wrapping).
    uint16_t belowMoves[kChunk][kLanes];
    uint8_t slotOf[kBlocks];    // the slot holding a block, or kSink
    uint16_t heldLow, heldSpan;  // every held block lies in heldLow .. heldLow + heldSpan
    uint16_t rowOf[kBlocks + 1];  // the first fine row of that slot (one more entry: FineRows
                                  // may read two bytes past the last)
    uint16_t countInto[kBlocks];  // while counting anew: the first row of a fresh block's slot,
                                  // or the sink's
    int16_t held[kHeld];        // the block a slot holds, or -1
    uint32_t usedBy[kHeld];     // the last run that needed the slot's block
    uint32_t neededBy[kBlocks];  // the last run that needs the block
    uint16_t needed[kHeld];     // the blocks the current run needs
    uint8_t slotNear[kNear];    // the slot of block heldLow + k, or kSink (for FineRows)
};

// Samples above 32768 count as 32768.
inline uint32_t BinOf(uint16_t value) { return value < 32768 ? value : 32768; }

template <BandLanes Lanes>
inline void Put(uint16_t* at, typename Lanes::Vector w) {
    Lanes::Store(at, Lanes::Add(Lanes::Load(at), w));
}
template <BandLanes Lanes>
inline void Take(uint16_t* at, typename Lanes::Vector w) {
    Lanes::Store(at, Lanes::Sub(Lanes::Load(at), w));
}

// The coarse state of a band: its counts at one column, and where the last search started.
struct CoarseState {
    int32_t column;   // the column whose windows the coarse counts hold
    uint32_t start;   // the block the next search starts at
};

// The coarse rows of the samples that leave and enter the windows when the coarse pass moves
// to each column of chunk .. chunk + 15: sixteen at a time where all sixteen columns exist,
// one by one otherwise (no sample outside the footprint is read). chunk >= 1.
//
// Also counts.belowMoves for those columns and the block `pivot`: with d[m] = 1 where the sample
// entering band row m lies below the pivot, less 1 where the one leaving it does, lane b's
// window (band rows b .. b + n - 1) gains the sum of d over those rows, which is the difference
// of two prefix sums of d: sixteen columns at a time, one column a vector lane, then turned
// into one vector of lanes per column.
template <BandLanes Lanes>
void FindCoarseRows(BandCounts& counts, const uint16_t* top, ptrdiff_t step, int32_t bandRows,
                    int32_t chunk, int32_t columns, int32_t radius, uint32_t pivot) {
    using Vector = typename Lanes::Vector;
    for (int32_t m = 0; m < bandRows; ++m) {
        const uint16_t* row = top + m * step;
        if (chunk + kChunk <= columns) {
            Lanes::CoarseRows(row + (chunk - 1 - radius), counts.leaving[m]);
            Lanes::CoarseRows(row + (chunk + radius), counts.entering[m]);
            continue;
        }
        for (int32_t c = 0; c < kChunk; ++c) {
            if (chunk + c >= columns) {  // no column: no move, counted as none below the pivot
                counts.leaving[m][c] = counts.entering[m][c] = 0xFFFF;
                continue;
            }
            counts.leaving[m][c] = uint16_t((BinOf(row[chunk + c - 1 - radius]) >> kFineShift) *
                                            kLanes);
            counts.entering[m][c] = uint16_t((BinOf(row[chunk + c + radius]) >> kFineShift) *
                                             kLanes);
        }
    }
    if (pivot == 0) {  // no block below it
        std::memset(counts.belowMoves, 0, sizeof counts.belowMoves);
        return;
    }
    const int32_t size = 2 * radius + 1;
    const Vector limit = Lanes::Fill(uint16_t(pivot * kLanes - 1));
    // prefix[b] holds the prefix sum of d before band row b, prefix[kLanes + b] before row
    // b + n (rows from bandRows on have none: d = 0 there, for the idle lanes).
    uint16_t prefix[2 * kLanes][kChunk];
    Vector sum = Lanes::Zero();
    for (int32_t m = 0; m < size + kLanes; ++m) {
        if (m < kLanes) Lanes::Store(prefix[m], sum);
        if (m >= size) Lanes::Store(prefix[kLanes + m - size], sum);
        if (m < bandRows)
            sum = Lanes::Add(sum, Lanes::Sub(Lanes::NotAbove(Lanes::Load(counts.leaving[m]), limit),
                                             Lanes::NotAbove(Lanes::Load(counts.entering[m]),
                                                             limit)));
    }
    uint16_t gains[kLanes][kChunk];
    for (int32_t b = 0; b < kLanes; ++b)
        Lanes::Store(gains[b],
                     Lanes::Sub(Lanes::Load(prefix[kLanes + b]), Lanes::Load(prefix[b])));
    for (int32_t c = 0; c < kChunk; ++c)
        for (int32_t b = 0; b < kLanes; ++b) counts.belowMoves[c][b] = gains[b][c];
}

// Moves the coarse counts from column j - 1 to column j, the column `c` of the chunk whose
// coarse rows counts.leaving and counts.entering hold. Band rows lanes - 1 .. n - 1 lie in the
// window of every active lane, so they share one weight, kept in a register: loading the
// weight of each row beside its two updates made the moves about a tenth slower (r50, r127).
// A band with more rows than a window has no such rows.
template <BandLanes Lanes>
[[gnu::noinline]] void MoveCoarse(BandCounts& counts, int32_t bandRows, int32_t c) {
    uint16_t* coarse = counts.coarse[0];
    // The active lanes are read from the idle ones rather than passed: one more argument
    // changed how the band's loop was compiled, and its fine search at radius 10 to 15 ran
    // up to 8 % slower on SSE2.
    const uint32_t idle = Lanes::Mask(Lanes::Load(counts.idle));  // two bits per idle lane
    const int32_t lanes = idle == 0 ? kLanes : __builtin_ctz(idle) >> 1;
    int32_t sharedFrom = lanes - 1, sharedTo = bandRows - lanes + 1;
    if (sharedFrom >= sharedTo) sharedFrom = sharedTo = 0;
    for (int32_t m = 0; m < sharedFrom; ++m) {
        const typename Lanes::Vector w = Lanes::Load(counts.weight[m]);
        Take<Lanes>(coarse + counts.leaving[m][c], w);
        Put<Lanes>(coarse + counts.entering[m][c], w);
    }
    const typename Lanes::Vector all = Lanes::Load(counts.weight[sharedFrom]);
    for (int32_t m = sharedFrom; m < sharedTo; ++m) {
        Take<Lanes>(coarse + counts.leaving[m][c], all);
        Put<Lanes>(coarse + counts.entering[m][c], all);
    }
    for (int32_t m = sharedTo; m < bandRows; ++m) {
        const typename Lanes::Vector w = Lanes::Load(counts.weight[m]);
        Take<Lanes>(coarse + counts.leaving[m][c], w);
        Put<Lanes>(coarse + counts.entering[m][c], w);
    }
}

// The samples of each lane's window below block `to`, from those below block `from`.
template <BandLanes Lanes>
inline typename Lanes::Vector BelowAt(const BandCounts& counts, typename Lanes::Vector below,
                                      uint32_t from, uint32_t to) {
    for (uint32_t c = from; c < to; ++c) below = Lanes::Add(below, Lanes::Load(counts.coarse[c]));
    for (uint32_t c = to; c < from; ++c) below = Lanes::Sub(below, Lanes::Load(counts.coarse[c]));
    return below;
}

// The coarse search of every lane at once. The samples under `start` are those under the
// coarse pass's pivot block, which the coarse moves keep, and those between the two (the start
// is where the last column's search stopped, and the pivot where some search of the chunk's
// first column started, so they lie a few blocks apart). Then down while some lane has more
// than target samples under `start` (idle lanes count nothing), then up until every lane's
// running count has passed target; the first block any lane stops at becomes the next start.
// Gives each lane's block and the number of its window's samples below that block and up to
// its end. Summing the blocks under the start from the nearer end instead, every column, had
// it walk some 83 blocks a column on the bench scene.
template <BandLanes Lanes>
inline void CoarseSearch(const BandCounts& counts, uint32_t& start, uint32_t pivot,
                         typename Lanes::Vector pivotBelow, typename Lanes::Vector targets,
                         typename Lanes::Vector idle, typename Lanes::Vector& blocks,
                         typename Lanes::Vector& belows, typename Lanes::Vector& throughs) {
    using Vector = typename Lanes::Vector;
    const Vector ones = Lanes::Fill(0xFFFF);
    Vector below = BelowAt<Lanes>(counts, pivotBelow, pivot, start);
    while (Lanes::Mask(Lanes::NotAbove(below, targets)) != 0xFFFFFFFFu)
        below = Lanes::Sub(below, Lanes::Load(counts.coarse[--start]));
    // Up, without a branch on where each lane stops: a lane is below its median's block while
    // its running count through the block stays at or below target (`under`), so its block is
    // start plus the blocks it was under at; its samples below that block add the counts it
    // was under at, and its samples through the block those at which it was under the block
    // before. Running counts do not decrease, so the blocks every active lane was under at are
    // the first ones, and their number moves the start to the lowest block any lane stops at.
    // Idle lanes, whose counts are 0, are never past, and their blocks are masked to 0.
    const uint32_t activeLanes = ~Lanes::Mask(idle);
    Vector running = below, under = ones, passed = Lanes::Zero();
    belows = below;
    throughs = below;
    uint32_t allUnder = 0;
    for (uint32_t c = start;; ++c) {
        const Vector count = Lanes::Load(counts.coarse[c]);
        throughs = Lanes::Add(throughs, Lanes::And(under, count));
        running = Lanes::Add(running, count);
        under = Lanes::NotAbove(running, targets);
        belows = Lanes::Add(belows, Lanes::And(under, count));
        passed = Lanes::Sub(passed, under);
        const uint32_t stillUnder = Lanes::Mask(under) & activeLanes;
        allUnder += stillUnder == activeLanes;
        if (stillUnder == 0) break;
    }
    blocks = Lanes::AndNot(idle, Lanes::Add(Lanes::Fill(uint16_t(start)), passed));
    start += allUnder;
}

// The fine rows, in counters, of the samples that leave and enter the windows when the fine
// pass moves to each column of chunk .. chunk + 15 below `end`, with the slots as they are now:
// sixteen at a time where all sixteen columns exist, one by one otherwise. chunk >= 1.
template <BandLanes Lanes>
void FindFineRows(BandCounts& counts, const uint16_t* top, ptrdiff_t step, int32_t bandRows,
                  int32_t chunk, int32_t end, int32_t radius) {
    const auto fineAt = [&](uint32_t bin) {
        return uint16_t((counts.rowOf[bin >> kFineShift] + (bin & (kFineWidth - 1))) * kLanes);
    };
    for (int32_t m = 0; m < bandRows; ++m) {
        const uint16_t* row = top + m * step;
        if (chunk + kChunk <= end) {
            Lanes::FineRows(row + (chunk - 1 - radius), counts.rowOf, counts.slotNear,
                            counts.heldLow, counts.heldSpan, kSink * kFineWidth,
                            counts.leaving[m]);
            Lanes::FineRows(row + (chunk + radius), counts.rowOf, counts.slotNear,
                            counts.heldLow, counts.heldSpan, kSink * kFineWidth,
                            counts.entering[m]);
            continue;
        }
        for (int32_t c = 0; chunk + c < end; ++c) {
            counts.leaving[m][c] = fineAt(BinOf(row[chunk + c - 1 - radius]));
            counts.entering[m][c] = fineAt(BinOf(row[chunk + c + radius]));
        }
    }
}

// Moves the fine counts of the held blocks from column j - 1 to column j, the column `c` of the
// chunk whose fine rows counts.leaving and counts.entering hold, and their sums by groups where
// kGrouped. Band rows lanes - 1 .. n - 1 share one weight, kept in a register, as in
// MoveCoarse. The shared rows go in two interleaved halves: neighbouring rows often update the
// same counters (above all the group sums), and each such update waits for the store of the
// one before; the other half's updates fill that wait (1 to 2 % at radius 30 to 127, AVX2).
// The counts wrap and come back, so their order changes no count.
template <BandLanes Lanes, bool kGrouped>
[[gnu::noinline]] void MoveFine(BandCounts& counts, int32_t bandRows, int32_t c) {
    using Vector = typename Lanes::Vector;
    uint16_t* fine = counts.fine[0];
    uint16_t* group = counts.group[0];
    const auto move = [&](int32_t m, Vector w) {
        const uint32_t out = counts.leaving[m][c], in = counts.entering[m][c];
        Take<Lanes>(fine + out, w);
        Put<Lanes>(fine + in, w);
        if constexpr (kGrouped) {  // the group's counters: the fine row over 16, times 16
            Take<Lanes>(group + ((out >> kGroupShift) & ~uint32_t(kLanes - 1)), w);
            Put<Lanes>(group + ((in >> kGroupShift) & ~uint32_t(kLanes - 1)), w);
        }
    };
    const uint32_t idle = Lanes::Mask(Lanes::Load(counts.idle));  // two bits per idle lane
    const int32_t lanes = idle == 0 ? kLanes : __builtin_ctz(idle) >> 1;
    int32_t sharedFrom = lanes - 1, sharedTo = bandRows - lanes + 1;
    if (sharedFrom >= sharedTo) sharedFrom = sharedTo = 0;
    for (int32_t m = 0; m < sharedFrom; ++m) move(m, Lanes::Load(counts.weight[m]));
    const Vector all = Lanes::Load(counts.weight[sharedFrom]);
    const int32_t half = (sharedTo - sharedFrom) / 2;
    for (int32_t m = sharedFrom; m < sharedFrom + half; ++m) {
        move(m, all);
        move(m + half, all);
    }
    if ((sharedTo - sharedFrom) % 2 != 0) move(sharedTo - 1, all);
    for (int32_t m = sharedTo; m < bandRows; ++m) move(m, Lanes::Load(counts.weight[m]));
}

// Gives every block of the run (counts.needed, `neededCount` of them, run `run`) a slot, and
// counts the blocks that had none anew from the windows of column j. A needed block takes a
// slot that is empty or else the one whose block went unneeded longest; with slots to spare,
// the blocks next to a fresh one are counted in the same pass (a median that moves into a
// block is likely to move on into the next), as long as they take only slots no run has needed
// for a while. One pass over the windows costs the same for one block or several.
template <BandLanes Lanes, bool kGrouped>
void HoldBlocks(BandCounts& counts, uint32_t run, int32_t neededCount, const uint16_t* top,
                ptrdiff_t step, int32_t bandRows, int32_t j, int32_t radius) {
    uint32_t freshSlots = 0;
    const auto take = [&](uint32_t block, uint32_t oldest) -> bool {
        int32_t best = -1;
        for (int32_t s = 0; s < kHeld; ++s) {
            if (counts.held[s] < 0) {
                best = s;
                break;
            }
            if (counts.usedBy[s] < oldest && (best < 0 || counts.usedBy[s] < counts.usedBy[best]))
                best = s;
        }
        if (best < 0) return false;
        if (counts.held[best] >= 0) {
            counts.slotOf[counts.held[best]] = kSink;
            counts.rowOf[counts.held[best]] = kSink * kFineWidth;
        }
        counts.held[best] = int16_t(block);
        counts.slotOf[block] = uint8_t(best);
        counts.rowOf[block] = uint16_t(best * kFineWidth);
        counts.countInto[block] = uint16_t(best * kFineWidth);
        std::memset(counts.fine[best * kFineWidth], 0, kFineWidth * sizeof counts.fine[0]);
        freshSlots |= 1u << best;
        return true;
    };
    for (int32_t k = 0; k < neededCount; ++k) {
        const uint32_t block = counts.needed[k];
        const uint8_t slot = counts.slotOf[block];
        if (slot != kSink) counts.usedBy[slot] = run;
    }
    bool fresh = false;
    for (int32_t k = 0; k < neededCount; ++k) {
        const uint32_t block = counts.needed[k];
        if (counts.slotOf[block] != kSink) continue;
        take(block, run);  // always finds one: at most kHeld blocks are needed
        counts.usedBy[counts.slotOf[block]] = run;
        fresh = true;
    }
    if (!fresh) return;
    constexpr int32_t kAround = 4;
    constexpr uint32_t kStale = 2;  // runs a slot must have gone unneeded to take a neighbour
    const uint32_t oldest = run > kStale ? run - kStale : 0;  // 0: only empty slots
    for (int32_t k = 0; k < neededCount; ++k) {
        const int32_t block = counts.needed[k];
        if (((freshSlots >> counts.slotOf[block]) & 1) == 0) continue;
        for (int32_t d = -kAround; d <= kAround; ++d) {
                const int32_t b = block + d;
                if (d == 0 || b < 0 || b >= kBlocks || counts.slotOf[b] != kSink) continue;
                if (!take(uint32_t(b), oldest)) goto counted;
                counts.usedBy[counts.slotOf[b]] = oldest;
            }
    }
counted:
    // The fresh blocks lie in low .. high; sixteen samples at a time are tested against that
    // range, and only the ones inside are counted one by one (into the sink when the block in
    // the range is not fresh).
    uint32_t low = kBlocks, high = 0;
    for (int32_t s = 0; s < kHeld; ++s)
        if ((freshSlots >> s) & 1) {
            const uint32_t block = uint32_t(counts.held[s]);
            low = block < low ? block : low;
            high = block > high ? block : high;
        }
    // Each window row's samples in low .. high are gathered first, sixteen tested at a time,
    // and then counted one after the other: a loop per sixteen samples over the few inside
    // would end at a mispredicted branch nearly every time. A window row wider than 16 samples
    // ends with sixteen that overlap the ones before, the overlap skipped.
    const int32_t size = 2 * radius + 1, vectors = size / kLanes, tail = size % kLanes;
    const uint16_t span = uint16_t(high - low);
    uint16_t inside[2 * kLargestRadius + 1 + kLanes];
    for (int32_t m = 0; m < bandRows; ++m) {
        const uint16_t* row = top + m * step + j - radius;
        int32_t found = 0;
        for (int32_t v = 0; v < vectors; ++v)
            found += Lanes::PackInside(row + v * kLanes, uint16_t(low), span, 0, inside + found);
        if (size > kLanes && tail != 0)
            found += Lanes::PackInside(row + size - kLanes, uint16_t(low), span, kLanes - tail,
                                       inside + found);
        else
            for (int32_t x = vectors * kLanes; x < size; ++x)
                inside[found++] = uint16_t(BinOf(row[x]));
        const typename Lanes::Vector w = Lanes::Load(counts.weight[m]);
        for (int32_t k = 0; k < found; ++k) {
            const uint32_t bin = inside[k];
            Put<Lanes>(counts.fine[counts.countInto[bin >> kFineShift] + (bin & (kFineWidth - 1))],
                       w);
        }
    }
    uint32_t heldLow = kBlocks, heldHigh = 0;
    for (int32_t s = 0; s < kHeld; ++s)
        if (counts.held[s] >= 0) {
            heldLow = uint32_t(counts.held[s]) < heldLow ? uint32_t(counts.held[s]) : heldLow;
            heldHigh = uint32_t(counts.held[s]) > heldHigh ? uint32_t(counts.held[s]) : heldHigh;
        }
    counts.heldLow = uint16_t(heldLow);
    counts.heldSpan = uint16_t(heldHigh - heldLow);
    for (int32_t k = 0; k < kNear; ++k)
        counts.slotNear[k] = heldLow + k <= heldHigh ? counts.slotOf[heldLow + k] : kSink;
    for (int32_t s = 0; s < kHeld; ++s) {
        if (((freshSlots >> s) & 1) == 0) continue;
        counts.countInto[counts.held[s]] = kSink * kFineWidth;
        if constexpr (kGrouped)
            for (int32_t g = 0; g < kGroups; ++g) {
                typename Lanes::Vector sum = Lanes::Zero();
                for (int32_t v = 0; v < kGroupWidth; ++v)
                    sum = Lanes::Add(
                        sum, Lanes::Load(counts.fine[s * kFineWidth + g * kGroupWidth + v]));
                Lanes::Store(counts.group[s * kGroups + g], sum);
            }
    }
}

// The fine search of one column where the group sums are kept: every lane searches its own
// block at once with the others, first its group sums, then the 16 values of its group, each
// level gathered lane by lane (LaneRows) into vectors of the lanes' own counts. The sixteen
// windows of a column have their medians in some 12 distinct groups of 4 or 5 distinct blocks
// on the bench scene, so walking each distinct group's rows for the lanes inside it (as the
// search without groups walks each distinct block) loads about 12 times the counters it uses,
// and took 33 cycles per output at radius 10 and 15 (AVX2) against 21 for this.
//
// Each lane's running count is kept as t = min(65535, 65534 - rank + running): t reaches 65535
// exactly where the running count exceeds rank, and a saturating addition of each count keeps
// it so, without wrapping (a count of 65025 at a single value included). The median's group is
// the number of groups passed before t reaches 65535 (the block's total exceeds rank, so t
// reaches it in the last group if in no earlier one: the last group is never summed), and
// `before` the lane's t before that group; inside the group, the offset is the number of values
// at which t, started again from `before`, stays below 65535. An idle lane, whose counts are 0,
// ends in the last group of whatever slot its block 0 maps to, inside the table, and its result
// is never written.
template <BandLanes Lanes>
inline void FineSearchByGroups(const BandCounts& counts, const uint16_t* blockOf,
                               typename Lanes::Vector blocks, typename Lanes::Vector ranks,
                               uint16_t* medians) {
    using Vector = typename Lanes::Vector;
    const Vector ones = Lanes::Fill(0xFFFF);
    const Vector groupWidth = Lanes::Fill(kGroupWidth);
    // Each lane's rows are worked out lane by lane, never stored lane by lane and then loaded
    // as a vector (that load would wait for all sixteen stores).
    uint16_t firstRow[kLanes], groupRow[kLanes];
    for (int32_t b = 0; b < kLanes; ++b) {
        firstRow[b] = counts.rowOf[blockOf[b]];  // the slot's first fine row
        groupRow[b] = uint16_t(firstRow[b] >> kGroupShift);  // the slot's first group row
    }
    Vector sums[kGroups - 1];
    Lanes::LaneRows(counts.group[0], groupRow, kGroups - 1, sums);
    Vector t = Lanes::Sub(Lanes::Fill(65534), ranks), before = t;
    Vector passed = Lanes::Zero();  // the values of the groups passed
    for (int32_t g = 0; g < kGroups - 1; ++g) {
        t = Lanes::AddSaturate(t, sums[g]);
        const Vector over = Lanes::Equal(t, ones);
        before = Lanes::Or(Lanes::And(over, before), Lanes::AndNot(over, t));
        passed = Lanes::Add(passed, Lanes::AndNot(over, groupWidth));
    }
    uint16_t rows[kLanes];
    Lanes::Store(rows, passed);
    for (int32_t b = 0; b < kLanes; ++b) rows[b] = uint16_t(rows[b] + firstRow[b]);
    // The values in halves of eight, so that the gathered rows stay in registers.
    constexpr int32_t kHalf = kGroupWidth / 2;
    t = before;
    Vector saturated = Lanes::Zero();
    for (int32_t half = 0; half < kGroupWidth; half += kHalf) {
        Vector values[kHalf];
        Lanes::LaneRows(counts.fine[half], rows, kHalf, values);
        for (int32_t v = 0; v < kHalf; ++v) {
            t = Lanes::AddSaturate(t, values[v]);
            saturated = Lanes::Sub(saturated, Lanes::Equal(t, ones));
        }
    }
    // The offset in the block: the groups passed and 16 less the values at which t reached
    // 65535.
    Vector blockStart = blocks;  // times 128, by doublings
    for (int32_t d = 0; d < kFineShift; ++d) blockStart = Lanes::Add(blockStart, blockStart);
    Lanes::Store(medians, Lanes::Sub(Lanes::Add(Lanes::Add(blockStart, passed), groupWidth),
                                     saturated));
}

// The fine search of one column without the group sums: for each distinct block among the
// active lanes, every lane in that block walks the block's values at once with the others,
// with t as in FineSearchByGroups. The values passed before t reaches 65535 are the median's
// offset in its block; the walk stops after the group of 16 values in which the last lane of
// the block got there.
//
// The lanes whose block holds fewer samples above the median than below it walk down from the
// block's top instead, the same way: with `above` the block's samples above the median plus
// one (its total less rank, at least 1), t = min(65535, 65535 - above + count above the value):
// the median is the smallest value whose count above it is less than `above`, so the values
// walked past before t reaches 65535 are 127 less its offset.
//
// Unrolled by eight values only: unrolled further, the compiler may keep the running counts on
// the stack, where each value waits for the store of the one before.
template <BandLanes Lanes>
inline void WalkGroup(typename Lanes::Vector& t, typename Lanes::Vector& passed,
                      const uint16_t* fine, ptrdiff_t step) {
    const typename Lanes::Vector ones = Lanes::Fill(0xFFFF);
#pragma GCC unroll 8
    for (int32_t v = 0; v < kGroupWidth; ++v) {
        t = Lanes::AddSaturate(t, Lanes::Load(fine + v * step));
        passed = Lanes::Sub(passed, Lanes::Equal(t, ones));
    }
}

template <BandLanes Lanes, bool kGrouped>
inline void FineSearch(const BandCounts& counts, const uint16_t* blockOf,
                       typename Lanes::Vector blocks, typename Lanes::Vector ranks,
                       typename Lanes::Vector aboves, uint32_t active, uint16_t* medians) {
    using Vector = typename Lanes::Vector;
    if constexpr (kGrouped) {
        FineSearchByGroups<Lanes>(counts, blockOf, blocks, ranks, medians);
        return;
    }
    const Vector ones = Lanes::Fill(0xFFFF);
    const Vector starts = Lanes::Sub(Lanes::Fill(65534), ranks);
    const Vector downs = Lanes::NotAbove(aboves, ranks);  // the lanes that walk down
    Vector result = Lanes::Zero();
    uint32_t left = active;
    while (left != 0) {
        const uint32_t block = blockOf[__builtin_ctz(left) >> 1];
        const Vector same = Lanes::Equal(blocks, Lanes::Fill(uint16_t(block)));
        left &= ~Lanes::Mask(same);
        const uint32_t slot = counts.slotOf[block];
        const uint16_t* fine = counts.fine[slot * kFineWidth];
        const Vector up = Lanes::AndNot(downs, same), down = Lanes::And(downs, same);
        if ((Lanes::Mask(up) & active) != 0) {
            Vector t = starts, passed = Lanes::Zero();  // passed: the values walked past rank
            int32_t walked = 0;
            while (walked < kFineWidth) {
                WalkGroup<Lanes>(t, passed, fine + walked * kLanes, kLanes);
                walked += kGroupWidth;
                if ((Lanes::Mask(Lanes::AndNot(Lanes::Equal(t, ones), up)) & active) == 0) break;
            }
            // The offset is walked - passed: the values at which t stayed below 65535.
            const Vector value =
                Lanes::Sub(Lanes::Fill(uint16_t((block << kFineShift) + walked)), passed);
            result = Lanes::Or(Lanes::AndNot(up, result), Lanes::And(up, value));
        }
        if ((Lanes::Mask(down) & active) != 0) {
            Vector t = Lanes::Sub(ones, aboves), passed = Lanes::Zero();
            int32_t walked = 0;
            while (walked < kFineWidth) {
                WalkGroup<Lanes>(t, passed, fine + (kFineWidth - 1 - walked) * kLanes, -kLanes);
                walked += kGroupWidth;
                if ((Lanes::Mask(Lanes::AndNot(Lanes::Equal(t, ones), down)) & active) == 0)
                    break;
            }
            // The offset is 127 - (walked - passed).
            const Vector value = Lanes::Add(
                Lanes::Fill(uint16_t((block << kFineShift) + kFineWidth - 1 - walked)), passed);
            result = Lanes::Or(Lanes::AndNot(down, result), Lanes::And(down, value));
        }
    }
    Lanes::Store(medians, result);
}

// One band of `lanes` output rows (1 to 16). `top` points at source row i - r, column 0 for the
// band's first output row i; `output` at output row i, column 0.
template <BandLanes Lanes, bool kGrouped>
void MedianBand(BandCounts& counts, const uint16_t* top, ptrdiff_t step, uint16_t* output,
                ptrdiff_t outputStep, int32_t lanes, int32_t columns, int32_t radius) {
    using Vector = typename Lanes::Vector;
    const int32_t size = 2 * radius + 1;
    const int32_t bandRows = size + lanes - 1;
    const uint32_t target = (uint32_t(size) * uint32_t(size)) >> 1;
    const uint32_t active = lanes == kLanes ? 0xFFFFFFFFu : (1u << (2 * lanes)) - 1;

    for (int32_t m = 0; m < bandRows; ++m)
        for (int32_t b = 0; b < kLanes; ++b)
            counts.weight[m][b] = uint16_t(b < lanes && b <= m && m < b + size);
    for (int32_t b = 0; b < kLanes; ++b) {
        counts.idle[b] = b < lanes ? 0 : 0xFFFF;
    }
    std::memset(counts.coarse, 0, sizeof counts.coarse);
    std::memset(counts.slotOf, kSink, sizeof counts.slotOf);
    for (int32_t b = 0; b < kBlocks; ++b)
        counts.rowOf[b] = counts.countInto[b] = kSink * kFineWidth;
    counts.rowOf[kBlocks] = 0;
    counts.heldLow = counts.heldSpan = 0;  // no block held: the range need only hold them all
    std::memset(counts.slotNear, kSink, sizeof counts.slotNear);
    std::memset(counts.neededBy, 0, sizeof counts.neededBy);
    for (int32_t s = 0; s < kHeld; ++s) {
        counts.held[s] = -1;
        counts.usedBy[s] = 0;
    }

    // The coarse counts of output column 0.
    uint32_t start = 0;
    for (int32_t m = 0; m < bandRows; ++m) {
        const uint16_t* row = top + m * step;
        const Vector w = Lanes::Load(counts.weight[m]);
        for (int32_t x = -radius; x <= radius; ++x)
            Put<Lanes>(counts.coarse[BinOf(row[x]) >> kFineShift], w);
    }

    const Vector targets = Lanes::Fill(uint16_t(target));
    const Vector idle = Lanes::Load(counts.idle);
    uint16_t blockOf[kLanes], medians[kLanes];
    int32_t coarseColumn = 0;  // the column the coarse pass computes next
    int32_t chunk = 0;         // the first column of the chunk in counts.leaving, entering
    uint32_t pivot = 0;        // the coarse pass's pivot block, and the samples below it
    Vector pivotBelow = Lanes::Zero();
    bool pending = false;      // the coarse findings of the column before coarseColumn wait in
    Vector pendingBlocks = Lanes::Zero(), pendingRanks = Lanes::Zero();  // these, for a new run
    Vector pendingAboves = Lanes::Zero();
    uint32_t run = 0;
    for (int32_t runStart = 0; runStart < columns;) {
        // The coarse pass.
        ++run;
        int32_t neededCount = 0, length = 0;
        Vector last = Lanes::Fill(0xFFFF);  // no block: the first column's blocks are all new
        const auto append = [&](Vector blocks, Vector ranks, Vector aboves) -> bool {
            if (Lanes::Mask(Lanes::Or(Lanes::Equal(blocks, last), idle)) != 0xFFFFFFFFu) {
                Lanes::Store(blockOf, blocks);
                uint16_t fresh[kLanes];
                int32_t freshCount = 0;
                for (int32_t b = 0; b < lanes; ++b) {
                    const uint32_t block = blockOf[b];
                    if (counts.neededBy[block] == run) continue;
                    counts.neededBy[block] = run;
                    fresh[freshCount++] = uint16_t(block);
                }
                if (neededCount + freshCount > kHeld) {
                    for (int32_t k = 0; k < freshCount; ++k) counts.neededBy[fresh[k]] = 0;
                    return false;
                }
                for (int32_t k = 0; k < freshCount; ++k) counts.needed[neededCount++] = fresh[k];
                last = blocks;
            }
            Lanes::Store(counts.runBlock[length], blocks);
            Lanes::Store(counts.runRank[length], ranks);
            Lanes::Store(counts.runAbove[length], aboves);
            ++length;
            return true;
        };
        if (pending) {
            append(pendingBlocks, pendingRanks, pendingAboves);  // at most 16 blocks: fits
            pending = false;
        }
        while (length < kRun && coarseColumn < columns) {
            if (coarseColumn > 0) {
                if (chunk == 0 || coarseColumn == chunk + kChunk) {
                    pivotBelow = BelowAt<Lanes>(counts, pivotBelow, pivot, start);
                    pivot = start;
                    chunk = coarseColumn;
                    FindCoarseRows<Lanes>(counts, top, step, bandRows, chunk, columns, radius,
                                          pivot);
                }
                MoveCoarse<Lanes>(counts, bandRows, coarseColumn - chunk);
                pivotBelow = Lanes::AndNot(
                    idle,
                    Lanes::Add(pivotBelow, Lanes::Load(counts.belowMoves[coarseColumn - chunk])));
            }
            Vector blocks, belows, throughs;
            CoarseSearch<Lanes>(counts, start, pivot, pivotBelow, targets, idle, blocks, belows,
                                throughs);
            ++coarseColumn;
            const Vector ranks = Lanes::Sub(targets, belows);
            // Samples of the block above the median, plus one: its total less rank.
            const Vector aboves = Lanes::Sub(throughs, targets);
            if (!append(blocks, ranks, aboves)) {
                pending = true;
                pendingBlocks = blocks;
                pendingRanks = ranks;
                pendingAboves = aboves;
                break;
            }
        }

        // The fine pass over the run's columns. The first move uses the slots the last run
        // left; the chunks of fine rows start after the blocks of this run have their slots.
        int32_t fineChunk = 0;
        for (int32_t k = 0; k < length; ++k) {
            const int32_t j = runStart + k;
            if (j > 0) {
                if (k <= 1 || j == fineChunk + kChunk) {
                    fineChunk = j;
                    FindFineRows<Lanes>(counts, top, step, bandRows, j, k == 0 ? j + 1 : columns,
                                        radius);
                }
                MoveFine<Lanes, kGrouped>(counts, bandRows, j - fineChunk);
            }
            if (k == 0)
                HoldBlocks<Lanes, kGrouped>(counts, run, neededCount, top, step, bandRows, j,
                                            radius);
            const Vector blocks = Lanes::Load(counts.runBlock[k]);
            Lanes::Store(blockOf, blocks);
            FineSearch<Lanes, kGrouped>(counts, blockOf, blocks, Lanes::Load(counts.runRank[k]),
                                        Lanes::Load(counts.runAbove[k]), active, medians);
            for (int32_t b = 0; b < lanes; ++b) output[b * outputStep + j] = medians[b];
        }
        runStart += length;
        chunk = 0;  // the fine pass has overwritten the coarse rows
    }
}

// The whole plane, band by band; steps in samples. rows, columns >= 1, 1 <= radius <= 127.
template <BandLanes Lanes>
void MedianCoarseFine(PlaneRef<const uint16_t> source, PlaneRef<uint16_t> destination,
                      int32_t rows, int32_t columns, int32_t radius) {
    BandCounts counts;
    for (int32_t i = 0; i < rows; i += kLanes) {
        const int32_t lanes = rows - i < kLanes ? rows - i : kLanes;
        const uint16_t* top = source.origin + (ptrdiff_t(i) - radius) * source.step;
        uint16_t* output = destination.origin + ptrdiff_t(i) * destination.step;
        if (radius <= kGroupedRadius)
            MedianBand<Lanes, true>(counts, top, source.step, output, destination.step, lanes,
                                    columns, radius);
        else
            MedianBand<Lanes, false>(counts, top, source.step, output, destination.step, lanes,
                                     columns, radius);
    }
}

}  // namespace coarse_fine

}  // namespace
