// The 8-bit median by column histograms, written once over a set of count lanes:
// median8_column_histograms.cpp instantiates it for SSE2, median8_column_histograms_avx2.cpp for
// AVX2. Everything here has internal linkage on purpose: each including file compiles its own
// copy for its own instruction set, so no AVX2 code can be merged into the baseline's.
//
// The method. The output is cut into vertical strips. For every source column a strip reads
// there are the counts of the n = 2r + 1 source samples of that column in the current window
// rows; moving one output row down takes one sample out of and puts one into each of them. The
// window's counts then move one column right by adding the column that enters and taking out
// the one that leaves: at the coarse level (16 blocks of 16 values) for every output, at the
// fine level only for the block the search looks into. That block stays in a register while
// the median stays in it; a block the search comes back to is caught up column by column from
// where it was left, or summed anew from the window's columns when that costs less.
//
// Every count is cumulative, so that a search is one comparison of 16 counters with the rank
// and no running sum: a column's coarse counter b counts its samples at or below 16b + 15, its
// fine counter j of block b those from 16b to 16b + j, and the window's counters are the sums
// of its columns'. A sample entering a column adds one to every coarse counter from its block
// on and to every fine counter of its block from its value on: two 16-byte additions of a row
// of the step table. A column holds n <= 255 samples, so 8-bit counters hold its counts; the
// window holds n * n <= 65025, 16-bit ones. Both wrap, and a count is exact whenever it is read.
//
// Why the result is exact. The median of a window is the sample at zero-based position
// target = (n * n) >> 1 of the sorted window: the smallest value whose count of window samples
// at or below it exceeds target. The coarse search finds the first block whose counter exceeds
// target (the last one counts all n * n samples, so there is one); the samples below the block
// are the counter before it (none for block 0), at most target; inside the block the first fine
// counter that exceeds target minus them gives the value. That is exactly the smallest value
// the sliding histogram finds, so every output bit is the same.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/plane_ref.h"
#include "median/median_counter_lanes.h"

namespace {

namespace column_histograms {

// The count lanes: the counters of median_counter_lanes.h, and Widen of sixteen 8-bit counts
// (16-byte aligned) to sixteen 16-bit counters, and FirstReaching, the first lane whose counter
// is at least the other vector's (as unsigned numbers), lane 15 when none is.
template <class L>
concept CountLanes = CounterLanes<L> && requires(const uint8_t* at, typename L::Vector v) {
    { L::Widen(at) } -> std::same_as<typename L::Vector>;
    { L::FirstReaching(v, v) } -> std::same_as<uint32_t>;
};

constexpr int32_t kBlockWidth = 16;
constexpr int32_t kBlocks = 16;
// Source columns a strip holds: 512 x 272 bytes, 136 KiB of the call's stack. Wider strips share
// each strip's border columns (2r of them, counted in both strips) among more outputs, which
// matters most at the largest radii.
constexpr int32_t kStripColumns = 512;

// The cumulative counts (8-bit, see above) of the strip's source columns over the window rows,
// in rows of 16 bytes aligned to 16: the coarse counts column by column, the fine ones block by
// block and, inside a block, column by column. Neighbouring columns mostly hold samples of the
// same blocks, so moving a row down touches few cache lines, and the window's moves and sums
// read each block's columns in order.
struct alignas(16) Strip {
    uint8_t coarse[kStripColumns][kBlockWidth];
    uint8_t fine[kBlocks][kStripColumns][kBlockWidth];
};

// Row k of the step table: 0 in bytes 0 .. k - 1, 1 from byte k on. A sample v adds row v >> 4
// to its column's coarse counts and row v & 15 to its block's fine counts.
struct StepTable {
    alignas(16) uint8_t rows[16][16];
};
constexpr StepTable MakeStepTable() {
    StepTable table{};
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 16; ++j) table.rows[k][j] = uint8_t(j >= k);
    return table;
}
alignas(16) constexpr StepTable kSteps = MakeStepTable();

inline __m128i Load16(const uint8_t* at) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(at));
}
inline void Store16(uint8_t* at, __m128i value) {
    _mm_store_si128(reinterpret_cast<__m128i*>(at), value);
}

// Byte offsets from a sample: value & 0xF0 is that of step row value >> 4, (value & 15) << 4
// that of step row value & 15; FineBlock the offset of block value >> 4 in Strip::fine.
inline uint32_t HighRow(uint32_t value) { return value & 0xF0; }
inline uint32_t LowRow(uint32_t value) { return (value << 4) & 0xF0; }
inline size_t FineBlock(uint32_t value) { return size_t(value & 0xF0) * kStripColumns; }

// Sample `value` enters the window rows of a column: `coarse` points at its coarse counts,
// `fine` at its row of block 0 (FineBlock bytes further on lies its row of the sample's block).
inline void PutIn(uint8_t* coarse, uint8_t* fine, uint32_t value) {
    const uint8_t* const steps = kSteps.rows[0];
    Store16(coarse, _mm_add_epi8(Load16(coarse), Load16(steps + HighRow(value))));
    uint8_t* const block = fine + FineBlock(value);
    Store16(block, _mm_add_epi8(Load16(block), Load16(steps + LowRow(value))));
}

// One row moves down in a column: `leaving` goes out of its window rows, `entering` comes in.
inline void MoveDown(uint8_t* coarse, uint8_t* fine, uint32_t leaving, uint32_t entering) {
    const uint8_t* const steps = kSteps.rows[0];
    Store16(coarse, _mm_add_epi8(_mm_sub_epi8(Load16(coarse), Load16(steps + HighRow(leaving))),
                                 Load16(steps + HighRow(entering))));
    uint8_t* const out = fine + FineBlock(leaving);
    Store16(out, _mm_sub_epi8(Load16(out), Load16(steps + LowRow(leaving))));
    uint8_t* const in = fine + FineBlock(entering);
    Store16(in, _mm_add_epi8(Load16(in), Load16(steps + LowRow(entering))));
}

// The window's counts for one output row of a strip. The fine blocks are kept lazily: block b
// of `fine` is valid for the window of output column at[b]; the block the last search looked
// into is held in a register instead, valid for the last output column.
struct WindowFine {
    uint16_t fine[kBlocks][kBlockWidth];
    int32_t at[kBlocks];
};

// The sum of `count` rows of 16 counts (count at least 1), in four independent running sums so
// that the additions overlap. 16-bit sums wrap, so their order changes nothing.
template <CountLanes Lanes>
inline typename Lanes::Vector SumColumns(const uint8_t (*rows)[kBlockWidth], int32_t count) {
    using Vector = typename Lanes::Vector;
    Vector sum0 = Lanes::Widen(rows[0]);
    Vector sum1 = Lanes::Zero(), sum2 = Lanes::Zero(), sum3 = Lanes::Zero();
    int32_t c = 1;
    for (; c + 4 <= count; c += 4) {
        sum0 = Lanes::Add(sum0, Lanes::Widen(rows[c]));
        sum1 = Lanes::Add(sum1, Lanes::Widen(rows[c + 1]));
        sum2 = Lanes::Add(sum2, Lanes::Widen(rows[c + 2]));
        sum3 = Lanes::Add(sum3, Lanes::Widen(rows[c + 3]));
    }
    for (; c < count; ++c) sum0 = Lanes::Add(sum0, Lanes::Widen(rows[c]));
    return Lanes::Add(Lanes::Add(sum0, sum1), Lanes::Add(sum2, sum3));
}

// Block `block` of the fine counts for the window of output column x (strip columns x .. x +
// size - 1): the columns between the window it was valid for and this one are taken out and
// put in, or, when that costs more (two columns per step against one per column), it is summed
// anew from the window's columns.
template <CountLanes Lanes>
inline typename Lanes::Vector FineBlockAt(const WindowFine& window, const Strip& strip,
                                          int32_t block, int32_t x, int32_t size) {
    using Vector = typename Lanes::Vector;
    const uint8_t(*const columns)[kBlockWidth] = strip.fine[block];
    const int32_t from = window.at[block];
    if (2 * (x - from) >= size) return SumColumns<Lanes>(columns + x, size);
    Vector counts = Lanes::Load(window.fine[block]);
    for (int32_t j = from; j < x; ++j)
        counts = Lanes::Sub(Lanes::Add(counts, Lanes::Widen(columns[j + size])),
                            Lanes::Widen(columns[j]));
    return counts;
}

// One output row of a strip. Strip column j lies r columns left of output column j: output
// column x's window covers strip columns x .. x + 2r.
template <CountLanes Lanes>
void StripRow(const Strip& strip, uint8_t* output, int32_t width, int32_t radius) {
    using Vector = typename Lanes::Vector;
    const int32_t size = 2 * radius + 1;
    const uint32_t target = (uint32_t(size) * uint32_t(size)) >> 1;
    // A counter exceeds target when it reaches target + 1 (at most 32513, a 16-bit lane).
    const Vector least = Lanes::Fill(uint16_t(target + 1));

    Vector coarse = SumColumns<Lanes>(strip.coarse, size);
    WindowFine window;
    // Every fine block is stale: at = -size makes the first search into it sum it anew.
    for (int32_t b = 0; b < kBlocks; ++b) window.at[b] = -size;
    // below[b] is the coarse counter of block b - 1: the window samples under block b.
    uint16_t below[kBlocks + 1];
    below[0] = 0;

    int32_t held = -1;  // the block in `fine`, none yet
    const uint8_t(*heldColumns)[kBlockWidth] = strip.fine[0];
    Vector fine = Lanes::Zero();
    // Output column x, whose window's coarse counts are in `coarse`.
    const auto median = [&](int32_t x) {
        const int32_t block = int32_t(Lanes::FirstReaching(coarse, least));
        Lanes::Store(below + 1, coarse);
        if (block == held) {
            fine = Lanes::Sub(Lanes::Add(fine, Lanes::Widen(heldColumns[x + size - 1])),
                              Lanes::Widen(heldColumns[x - 1]));
        } else {
            if (held >= 0) {
                Lanes::Store(window.fine[held], fine);
                window.at[held] = x - 1;
            }
            fine = FineBlockAt<Lanes>(window, strip, block, x, size);
            held = block;
            heldColumns = strip.fine[block];
        }
        const Vector rank = Lanes::Sub(least, Lanes::Fill(below[block]));
        output[x] = uint8_t(block * kBlockWidth + int32_t(Lanes::FirstReaching(fine, rank)));
    };
    median(0);
    for (int32_t x = 1; x < width; ++x) {
        coarse = Lanes::Sub(Lanes::Add(coarse, Lanes::Widen(strip.coarse[x + size - 1])),
                            Lanes::Widen(strip.coarse[x - 1]));
        median(x);
    }
}

// One strip of output columns [0, width) starting at `source` / `destination`; steps in samples.
template <CountLanes Lanes>
void MedianStrip(Strip& strip, const uint8_t* source, ptrdiff_t sourceStep, uint8_t* destination,
                 ptrdiff_t destinationStep, int32_t rows, int32_t width, int32_t radius) {
    const int32_t stripColumns = width + 2 * radius;
    const uint8_t* firstColumn = source - radius;
    std::memset(strip.coarse, 0, size_t(stripColumns) * kBlockWidth);
    for (int32_t b = 0; b < kBlocks; ++b)
        std::memset(strip.fine[b], 0, size_t(stripColumns) * kBlockWidth);
    // The fine counts as one run of bytes, so that a column's rows of every block are reached
    // from its row of block 0.
    uint8_t* const fine = reinterpret_cast<uint8_t*>(&strip.fine);
    for (int32_t k = -radius; k <= radius; ++k) {
        const uint8_t* row = firstColumn + k * sourceStep;
        for (int32_t c = 0; c < stripColumns; ++c)
            PutIn(strip.coarse[c], fine + c * kBlockWidth, row[c]);
    }
    for (int32_t i = 0; i < rows; ++i) {
        if (i > 0) {
            // Source row i - 1 - r leaves every column's window rows, row i + r enters.
            const uint8_t* leaving = firstColumn + (i - 1 - radius) * sourceStep;
            const uint8_t* entering = firstColumn + (i + radius) * sourceStep;
            for (int32_t c = 0; c < stripColumns; ++c)
                MoveDown(strip.coarse[c], fine + c * kBlockWidth, leaving[c], entering[c]);
        }
        StripRow<Lanes>(strip, destination + i * destinationStep, width, radius);
    }
}

// The whole plane, strip by strip: rows and columns at least 1, 1 <= radius <= 127.
template <CountLanes Lanes>
void MedianPlane(PlaneRef<const uint8_t> source, PlaneRef<uint8_t> destination, int32_t rows,
                 int32_t columns, int32_t radius) {
    Strip strip;
    const int32_t widest = kStripColumns - 2 * radius;
    for (int32_t x = 0; x < columns; x += widest) {
        const int32_t width = columns - x < widest ? columns - x : widest;
        MedianStrip<Lanes>(strip, source.origin + x, source.step, destination.origin + x,
                           destination.step, rows, width, radius);
    }
}

}  // namespace column_histograms

}  // namespace
