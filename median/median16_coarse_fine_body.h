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
// Why the result is exact. The median of a window is the sample at zero-based position
// target = (n * n) >> 1 of the sorted window: the smallest value whose count of window samples
// at or below it exceeds target. Every counter is exact when it is read (16-bit counts hold
// 255 x 255 samples; a decrement that comes before its increment wraps and comes back). A
// non-decreasing map commutes with the median, so the block of the median is the smallest block
// whose running count exceeds target, and the samples below that block number `below`; inside
// the block the median is the smallest value whose running count there exceeds target - below.
// Both searches find exactly the sliding histogram's smallest value, so every output bit is the
// same.
//
// The fine counts. A full fine histogram per lane would take 32769 x 16 counters, far beyond
// the stack; the band holds 32 fine blocks instead, block c in slot c mod 32, each with its
// counts per value and per group of 16 values (the fine search walks the groups, then the values
// of one group). A slot is kept up to date by the same column moves while its block stays there;
// when a search needs a block no slot holds, that block and its neighbours are counted anew from
// the band's current window columns. Medians change slowly along a row, so counting anew is rare
// where it is costly (large radii) and cheap where it is frequent (small ones).
//
// Scratch: about 153 KiB on the stack of the call (the fine slots 128 KiB of it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/plane_ref.h"

namespace {

namespace coarse_fine {

constexpr int32_t kLanes = 16;  // output rows per band, one counter lane each
constexpr int32_t kFineShift = 7;
constexpr int32_t kFineWidth = 1 << kFineShift;
constexpr int32_t kBlocks = (32768 >> kFineShift) + 1;  // the last block holds 32768 alone
constexpr int32_t kGroupShift = 4;
constexpr int32_t kGroups = kFineWidth >> kGroupShift;
constexpr int32_t kSlots = 32;                          // fine blocks held at once, a power of 2
constexpr int32_t kLargestRadius = 127;                 // 16-bit counters count 255 x 255
constexpr int32_t kBandRowsMax = 2 * kLargestRadius + kLanes;

// Counts are stored as plain arrays of 16 lanes and moved with unaligned loads and stores: no
// vector type lives in memory, so no stack alignment beyond the platform's is ever assumed.
struct BandCounts {
    uint16_t coarse[kBlocks][kLanes];
    uint16_t fine[kSlots][kFineWidth][kLanes];
    // The fine counts summed by groups of 16 values, for a shorter fine search.
    uint16_t group[kSlots][kGroups][kLanes];
    int32_t held[kSlots];      // the block a slot holds, or -1
    // weight[m][b] is 1 when lane b's window holds band row m (source row i - r + m).
    uint16_t weight[kBandRowsMax][kLanes];
    uint16_t idle[kLanes];  // 0xFFFF in the lanes past the band's last row
};

// Samples above 32768 count as 32768.
inline uint32_t BinOf(uint16_t value) { return value < 32768 ? value : 32768; }

// One sample of band row m (weight w) put in (kPut) or taken out of every count that holds it.
// `below` counts, per lane, the samples in blocks under `start`.
template <class Lanes, bool kPut>
inline void Count(BandCounts& counts, uint32_t bin, typename Lanes::Vector w,
                  typename Lanes::Vector& below, uint32_t start) {
    const uint32_t block = bin >> kFineShift;
    uint16_t* coarse = counts.coarse[block];
    const uint32_t slot = block & (kSlots - 1);
    const typename Lanes::Vector under = Lanes::And(w, Lanes::Fill(uint16_t(0u - (block < start))));
    if constexpr (kPut) {
        Lanes::Store(coarse, Lanes::Add(Lanes::Load(coarse), w));
        below = Lanes::Add(below, under);
    } else {
        Lanes::Store(coarse, Lanes::Sub(Lanes::Load(coarse), w));
        below = Lanes::Sub(below, under);
    }
    if (counts.held[slot] != int32_t(block)) return;
    uint16_t* fine = counts.fine[slot][bin & (kFineWidth - 1)];
    uint16_t* group = counts.group[slot][(bin & (kFineWidth - 1)) >> kGroupShift];
    if constexpr (kPut) {
        Lanes::Store(fine, Lanes::Add(Lanes::Load(fine), w));
        Lanes::Store(group, Lanes::Add(Lanes::Load(group), w));
    } else {
        Lanes::Store(fine, Lanes::Sub(Lanes::Load(fine), w));
        Lanes::Store(group, Lanes::Sub(Lanes::Load(group), w));
    }
}

// Counts the fine blocks around `block` that no slot holds anew into their slots, from the
// windows of output column j: band rows 0 .. bandRows - 1, source columns j - r .. j + r
// (`first` points at column j - r of band row 0). One pass over the windows costs the same for
// one block or several, and a median that moves into a block is likely to move on into the
// next: the blocks kAround below to kAround above it are counted together (8 measured best from
// radius 3 to 127 on the bench scene). They lie in distinct slots; a block some slot still holds
// up to date is left as it is.
template <class Lanes>
void HoldBlocks(BandCounts& counts, uint32_t block, const uint16_t* first, ptrdiff_t step,
                int32_t bandRows, int32_t size) {
    constexpr uint32_t kAround = 8;
    const uint32_t low = block < kAround ? 0 : block - kAround;
    const uint32_t high = block + kAround < uint32_t(kBlocks) ? block + kAround : kBlocks - 1;
    uint32_t fresh = 0;  // the slots counted anew, one bit each
    for (uint32_t b = low; b <= high; ++b) {
        const uint32_t slot = b & (kSlots - 1);
        if (counts.held[slot] == int32_t(b)) continue;
        std::memset(counts.fine[slot], 0, sizeof counts.fine[slot]);
        std::memset(counts.group[slot], 0, sizeof counts.group[slot]);
        counts.held[slot] = int32_t(b);
        fresh |= 1u << slot;
    }
    const auto put = [&](uint32_t bin, typename Lanes::Vector w) {
        const uint32_t slot = (bin >> kFineShift) & (kSlots - 1);
        if (((fresh >> slot) & 1) == 0) return;
        uint16_t* fine = counts.fine[slot][bin & (kFineWidth - 1)];
        uint16_t* group = counts.group[slot][(bin & (kFineWidth - 1)) >> kGroupShift];
        Lanes::Store(fine, Lanes::Add(Lanes::Load(fine), w));
        Lanes::Store(group, Lanes::Add(Lanes::Load(group), w));
    };
    const int32_t vectors = size / kLanes;
    for (int32_t m = 0; m < bandRows; ++m) {
        const uint16_t* row = first + m * step;
        const typename Lanes::Vector w = Lanes::Load(counts.weight[m]);
        // Sixteen samples at a time are tested against the blocks low .. high; only the ones
        // inside are counted one by one.
        for (int32_t v = 0; v < vectors; ++v) {
            uint32_t inside = Lanes::InBlocks(row + v * kLanes, uint16_t(low), uint16_t(high - low));
            while (inside != 0) {
                const int32_t lane = __builtin_ctz(inside) >> 1;
                inside &= inside - 1;
                inside &= inside - 1;  // two mask bits per sample
                put(BinOf(row[v * kLanes + lane]), w);
            }
        }
        for (int32_t x = vectors * kLanes; x < size; ++x) {
            const uint32_t bin = BinOf(row[x]);
            if ((bin >> kFineShift) >= low && (bin >> kFineShift) <= high) put(bin, w);
        }
    }
}

// The smallest value of the block whose running count of the lane's window samples in the
// block exceeds `rank`: first the group of values, then the value inside it. `fine` and `group`
// point at the lane's counters of the block's first value and group, kLanes apart.
inline uint32_t FineSearch(const uint16_t* fine, const uint16_t* group, uint32_t rank) {
    uint32_t g = 0, running = 0;
    while (running + group[g * kLanes] <= rank) running += group[g++ * kLanes];
    uint32_t f = g << kGroupShift;
    while (running + fine[f * kLanes] <= rank) running += fine[f++ * kLanes];
    return f;
}

// One band of `lanes` output rows (1 to 16). `top` points at source row i - r, column 0 for the
// band's first output row i; `output` at output row i, column 0.
template <class Lanes>
void MedianBand(BandCounts& counts, const uint16_t* top, ptrdiff_t step, uint16_t* output,
                ptrdiff_t outputStep, int32_t lanes, int32_t columns, int32_t radius) {
    using Vector = typename Lanes::Vector;
    const int32_t size = 2 * radius + 1;
    const int32_t bandRows = size + lanes - 1;
    const uint32_t target = (uint32_t(size) * uint32_t(size)) >> 1;

    for (int32_t m = 0; m < bandRows; ++m)
        for (int32_t b = 0; b < kLanes; ++b)
            counts.weight[m][b] = uint16_t(b < lanes && b <= m && m < b + size);
    for (int32_t b = 0; b < kLanes; ++b) counts.idle[b] = b < lanes ? 0 : 0xFFFF;
    std::memset(counts.coarse, 0, sizeof counts.coarse);
    for (int32_t s = 0; s < kSlots; ++s) counts.held[s] = -1;

    // The windows of output column 0; no slot holds a block yet, and nothing is under block 0.
    Vector below = Lanes::Zero();
    uint32_t start = 0;
    for (int32_t m = 0; m < bandRows; ++m) {
        const uint16_t* row = top + m * step;
        const Vector w = Lanes::Load(counts.weight[m]);
        for (int32_t x = -radius; x <= radius; ++x)
            Count<Lanes, true>(counts, BinOf(row[x]), w, below, start);
    }

    const Vector targets = Lanes::Fill(uint16_t(target));
    const Vector ones = Lanes::Fill(0xFFFF);
    const Vector idle = Lanes::Load(counts.idle);
    uint16_t blockOf[kLanes], belowOf[kLanes];
    for (int32_t j = 0; j < columns; ++j) {
        if (j > 0) {
            // Source column j - 1 - r leaves the windows, column j + r enters them.
            for (int32_t m = 0; m < bandRows; ++m) {
                const uint16_t* row = top + m * step;
                const Vector w = Lanes::Load(counts.weight[m]);
                Count<Lanes, false>(counts, BinOf(row[j - 1 - radius]), w, below, start);
                Count<Lanes, true>(counts, BinOf(row[j + radius]), w, below, start);
            }
        }

        // The coarse search of every lane at once. Down while some lane has more than target
        // samples under `start` (idle lanes count nothing), then up until every lane's running
        // count has passed target; the first block any lane stops at becomes the next start.
        while (Lanes::Mask(Lanes::NotAbove(below, targets)) != 0xFFFFFFFFu)
            below = Lanes::Sub(below, Lanes::Load(counts.coarse[--start]));
        Vector running = below, found = idle, blocks = Lanes::Zero(), belows = Lanes::Zero();
        bool first = true;
        for (uint32_t c = start;; ++c) {
            const Vector next = Lanes::Add(running, Lanes::Load(counts.coarse[c]));
            const Vector now = Lanes::AndNot(Lanes::Or(Lanes::NotAbove(next, targets), found), ones);
            if (Lanes::Mask(now) != 0) {
                if (first) {
                    start = c;
                    below = running;
                    first = false;
                }
                blocks = Lanes::Or(Lanes::AndNot(now, blocks), Lanes::And(now, Lanes::Fill(uint16_t(c))));
                belows = Lanes::Or(Lanes::AndNot(now, belows), Lanes::And(now, running));
                found = Lanes::Or(found, now);
                if (Lanes::Mask(found) == 0xFFFFFFFFu) break;
            }
            running = next;
        }
        Lanes::Store(blockOf, blocks);
        Lanes::Store(belowOf, belows);

        // The fine search of each lane in its block.
        for (int32_t b = 0; b < lanes; ++b) {
            const uint32_t block = blockOf[b];
            const uint32_t slot = block & (kSlots - 1);
            if (counts.held[slot] != int32_t(block))
                HoldBlocks<Lanes>(counts, block, top + j - radius, step, bandRows, size);
            const uint32_t value = FineSearch(&counts.fine[slot][0][b], &counts.group[slot][0][b],
                                              target - belowOf[b]);
            output[b * outputStep + j] = uint16_t((block << kFineShift) + value);
        }
    }
}

// The whole plane, band by band; steps in samples. rows, columns >= 1, 1 <= radius <= 127.
template <class Lanes>
void MedianCoarseFine(PlaneRef<const uint16_t> source, PlaneRef<uint16_t> destination,
                      int32_t rows, int32_t columns, int32_t radius) {
    BandCounts counts;
    for (int32_t i = 0; i < rows; i += kLanes) {
        const int32_t lanes = rows - i < kLanes ? rows - i : kLanes;
        const uint16_t* top = source.origin + (ptrdiff_t(i) - radius) * source.step;
        MedianBand<Lanes>(counts, top, source.step, destination.origin + ptrdiff_t(i) * destination.step,
                          destination.step, lanes, columns, radius);
    }
}

}  // namespace coarse_fine

}  // namespace
