// The vector paths of the 16-bit range-weighted smoothing, written once over a set of lanes:
// output columns side by side in double vectors, each output in one lane with its own weight sum
// and weighted sum. A lane adds exactly what the plain path adds (SmoothOneSample), in the same
// order, so every path gives the same bits; the several independent pairs of sums only hide the
// latency of the additions. The SSE2 and the AVX2 file each instantiate the body with their own
// lanes.
//
// Where the work goes: a window term costs one weight load, its widening to double, two
// additions and one multiplication; on the processors measured the weight loads (into vector
// registers) are what the loop waits on, so everything else is made to cost as few loads and
// instructions as possible. Each source row is widened once, into a ring on the stack, both to
// double (the samples of the products) and to minus four times the sample (a byte offset). From
// radius 2 on (SmoothTile) a group of 4 columns of two output rows is summed together: the two
// rows read the same source rows, so they share every sample load, and each lane keeps the
// address of its own centre's weight in a register (weights + centre), so that the weight of a
// window sample is one load whose address is that register plus the ring's offset, without
// forming the difference. Radius 1 keeps blocks of kBlockColumns columns of one row with their
// differences formed a vector at a time (SmoothTileOfIndices), which measures faster there. The
// divisions, rounding and clamping of the means are done a vector at a time. Radii too large for
// the ring take the blocks straight from the source (SmoothBlockFromSource). Lanes that set
// kRowsInAssembly give the terms of a source row (AddSourceRow) as written-out loops:
// AddPairRow for both rows of a pair, AddOneRow for one, AddOneRowOfTwoGroups for one row of
// two neighbouring groups (SumTwoGroups); the AVX2 lanes do, as the compiler's own schedule of
// those steps spilled sums and lane addresses to the stack.
//
// Everything here sits in an anonymous namespace: the AVX2 file includes this header too, and
// its copies (compiled for AVX2) must never stand in for the baseline ones at link time.
//
// A Lanes type gives:
//   Wide          32-bit integer lanes holding half a block's samples
//   Part          the lower or upper half of a Wide: the integer lanes of one double vector
//   Doubles       a vector of kDoubleLanes doubles
//   kDoubleLanes  lanes of Doubles
//   kBlockColumns output columns per block: 4 * kDoubleLanes (two Wides of two Parts each)
//   Widen         the block's kBlockColumns samples from `samples` on, widened to 32 bits:
//                 the first half of the columns into half[0], the second into half[1]
//   Subtract      32-bit lane-wise a - b
//   StoreWide     a Wide's lanes to memory, in column order
//   Lower, Upper  the Parts of a Wide: its lower and its upper lanes, in column order
//   ToDouble      a Part's lanes converted to double
//   LoadWeights   the weights of a Part's differences, converted to double
//   LoadWeightsAt the weights of kDoubleLanes differences read from memory, converted to double
//   LoadDoubles   kDoubleLanes doubles from memory, no alignment needed
//   GroupWeights  the weights of a group's 4 lanes, lane j's at the address lanes[j] + e_j,
//                 converted to double, in 4 / kDoubleLanes vectors
//   WidenRow      samples to double and to minus four times the sample (64-bit integers)
//   Broadcast     one double in every lane
//   StoreUnaligned a vector to memory, no alignment needed
//   FinishFour    FinishEight for 4 lanes (any alignment)
//   FinishEight   FinishSample of 8 lanes whose sums lie in memory (aligned to the vector):
//                 weighted sum over weight sum, +0.5, truncated as cvttsd2si truncates,
//                 clamped to 0..32768, stored as 8 samples
//   Zero, Add, Mul, Store (to memory aligned to the vector)
//   kRowsInAssembly whether AddPairRow, AddOneRow and AddOneRowOfTwoGroups take a source
//                 row's terms in place of the loop of AddSourceRow (the same additions in the
//                 same order)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_window.h"

namespace {

// Adds the weights of one half of a block's lanes and their products with the samples to the
// half's two pairs of sums: the lower Part's to [0], the upper Part's to [1]. A product v * w
// is exact in double, so only the additions round.
template <class Lanes>
inline void AddHalf(const float* weights, typename Lanes::Wide centre, typename Lanes::Wide values,
                    typename Lanes::Doubles weightSum[2], typename Lanes::Doubles weightedSum[2]) {
    using Doubles = typename Lanes::Doubles;
    const typename Lanes::Wide differences = Lanes::Subtract(centre, values);
    const Doubles weightLow = Lanes::LoadWeights(weights, Lanes::Lower(differences));
    const Doubles weightHigh = Lanes::LoadWeights(weights, Lanes::Upper(differences));
    const Doubles valueLow = Lanes::ToDouble(Lanes::Lower(values));
    const Doubles valueHigh = Lanes::ToDouble(Lanes::Upper(values));
    weightSum[0] = Lanes::Add(weightSum[0], weightLow);
    weightSum[1] = Lanes::Add(weightSum[1], weightHigh);
    weightedSum[0] = Lanes::Add(weightedSum[0], Lanes::Mul(valueLow, weightLow));
    weightedSum[1] = Lanes::Add(weightedSum[1], Lanes::Mul(valueHigh, weightHigh));
}

// Writes a block's outputs from its sums, 8 lanes at a time by FinishEight.
template <class Lanes>
inline void WriteBlock(const typename Lanes::Doubles weightSum[4],
                       const typename Lanes::Doubles weightedSum[4], uint16_t* output) {
    constexpr int kBlockColumns = Lanes::kBlockColumns;
    alignas(32) double weightSums[kBlockColumns], weightedSums[kBlockColumns];
    for (int vector = 0; vector < 4; ++vector) {
        Lanes::Store(weightSums + Lanes::kDoubleLanes * vector, weightSum[vector]);
        Lanes::Store(weightedSums + Lanes::kDoubleLanes * vector, weightedSum[vector]);
    }
    for (int column = 0; column < kBlockColumns; column += 8)
        Lanes::FinishEight(weightedSums + column, weightSums + column, output + column);
}

// Outputs column .. column + kBlockColumns - 1 of one row straight from the source, for radii
// too large for the ring. Reads source columns column - r to column + kBlockColumns - 1 + r of
// the rows row - r to row + r.
template <class Lanes>
inline void SmoothBlockFromSource(const RangeSmooth16Plane& plane, int32_t row, int32_t column,
                                  uint16_t* output) {
    using Doubles = typename Lanes::Doubles;
    constexpr int kVectors = Lanes::kBlockColumns / Lanes::kDoubleLanes;
    static_assert(kVectors == 4, "a block is two Wides of two Parts each");

    const ptrdiff_t radius = plane.radius;
    const ptrdiff_t size = 2 * radius + 1;
    const uint16_t* centreRow = PlaneRow(plane.source, row) + column;
    typename Lanes::Wide centre[2];
    Lanes::Widen(centreRow, centre);

    Doubles weightSum[kVectors], weightedSum[kVectors];
    for (int vector = 0; vector < kVectors; ++vector) {
        weightSum[vector] = Lanes::Zero();
        weightedSum[vector] = Lanes::Zero();
    }
    // Window rows outer (top to bottom), window columns inner (left to right): the order of
    // every lane's additions, the same as SmoothOneSample's. It is load-bearing: another order
    // rounds the sums differently.
    const uint16_t* windowRow = centreRow - radius * plane.source.step - radius;
    for (ptrdiff_t rowsLeft = size; rowsLeft > 0; --rowsLeft, windowRow += plane.source.step) {
        for (ptrdiff_t dx = 0; dx < size; ++dx) {
            typename Lanes::Wide values[2];
            Lanes::Widen(windowRow + dx, values);
            AddHalf<Lanes>(plane.weights, centre[0], values[0], weightSum, weightedSum);
            AddHalf<Lanes>(plane.weights, centre[1], values[1], weightSum + 2, weightedSum + 2);
        }
    }
    WriteBlock<Lanes>(weightSum, weightedSum, output);
}

// The scratch of the ring path, on the stack of the call: for each of the 2r + 2 source rows a
// pair of output rows reads, its samples widened to double and negated to 64 bits. kRingBytes
// bounds the ring, kRingLargestWindow the window; a tile of columns is as wide as the ring
// allows, at most kTileColumns.
constexpr ptrdiff_t kRingBytes = 73728;  // 72 KiB: radius 32 still fits one group
constexpr ptrdiff_t kRingHalf = kRingBytes / 16;  // doubles of each half
constexpr ptrdiff_t kTileColumns = 256;
constexpr ptrdiff_t kRingLargestWindow = 65;  // radius 32
constexpr int kGroupColumns = 4;  // output columns of one row summed side by side
// Entries of each half the tiles leave unused past their last row: the assembly term loops
// read the ring up to 4 entries past a row (never using them).
constexpr ptrdiff_t kRingSlack = 4;

// The widest whole number of groups whose ring (2r + 2 rows of the tile and r columns on either
// side, 16 bytes a column) fits `bytes`; 0 when not even one group fits.
inline ptrdiff_t RingTileColumnsIn(ptrdiff_t bytes, ptrdiff_t radius) {
    if (2 * radius + 1 > kRingLargestWindow) return 0;
    const ptrdiff_t rowColumns = (bytes / 16 - kRingSlack) / (2 * radius + 2) - 2 * radius;
    ptrdiff_t columns = rowColumns < kTileColumns ? rowColumns : kTileColumns;
    columns -= columns % kGroupColumns;
    return columns > 0 ? columns : 0;
}

// The tile width of the ring path: as wide as 64 KiB of ring allow (wider tiles measured no
// faster, and at radius 8 the ring of 72 KiB slower), the whole scratch where that is not even
// one group (radii 31 and 32).
inline ptrdiff_t RingTileColumns(ptrdiff_t radius) {
    const ptrdiff_t columns = RingTileColumnsIn(65536, radius);
    return columns > 0 ? columns : RingTileColumnsIn(kRingBytes, radius);
}

// The weight-table addresses of one group's lanes: the table's address plus 4 times the lane's
// centre, as an integer, so that the weight of a window sample v lies at lane + 4 * (-v): the
// ring keeps -v, and the load takes lane and -v as base and index of one address.
// The ring's negated samples, read from the second half of the ring.
struct NegatedAt {
    const double* at;
    int64_t operator[](ptrdiff_t k) const {
        int64_t e;
        std::memcpy(&e, at + k, sizeof e);
        return e;
    }
};

struct GroupBases {
    uintptr_t lane[kGroupColumns];
};

template <class Lanes>
struct GroupSums {
    typename Lanes::Doubles weightSum[kGroupColumns / Lanes::kDoubleLanes];
    typename Lanes::Doubles weightedSum[kGroupColumns / Lanes::kDoubleLanes];
};

inline GroupBases BasesOf(const float* weights, const uint16_t* centres) {
    GroupBases bases;
    for (int j = 0; j < kGroupColumns; ++j)
        bases.lane[j] = reinterpret_cast<uintptr_t>(weights) + 4 * uintptr_t(centres[j]);
    return bases;
}

// One window column's terms of a group (lane j reads the negated sample e_j and the widened
// sample values[j]) added to its sums.
template <class Lanes>
inline void AddTerms(const GroupBases& bases, int64_t e0, int64_t e1, int64_t e2, int64_t e3,
                     const typename Lanes::Doubles* values, GroupSums<Lanes>& sums) {
    constexpr int kVectors = kGroupColumns / Lanes::kDoubleLanes;
    typename Lanes::Doubles weights[kVectors];
    Lanes::GroupWeights(bases.lane, e0, e1, e2, e3, weights);
    for (int k = 0; k < kVectors; ++k) {
        sums.weightSum[k] = Lanes::Add(sums.weightSum[k], weights[k]);
        sums.weightedSum[k] = Lanes::Add(sums.weightedSum[k], Lanes::Mul(values[k], weights[k]));
    }
}

// Window column dx of one source row for the first (kFirst) and the second (kSecond) output row
// of a pair: both read the same samples, each with its own centres.
template <class Lanes, bool kFirst, bool kSecond>
inline void AddColumn(const GroupBases& first, const GroupBases& second, int64_t e0, int64_t e1,
                      int64_t e2, int64_t e3, const double* values, GroupSums<Lanes>& firstSums,
                      GroupSums<Lanes>& secondSums) {
    constexpr int kVectors = kGroupColumns / Lanes::kDoubleLanes;
    typename Lanes::Doubles v[kVectors];
    for (int k = 0; k < kVectors; ++k) v[k] = Lanes::LoadDoubles(values + k * Lanes::kDoubleLanes);
    if (kFirst) AddTerms<Lanes>(first, e0, e1, e2, e3, v, firstSums);
    if (kSecond) AddTerms<Lanes>(second, e0, e1, e2, e3, v, secondSums);
}

// One source row's terms, dx from 0 to 2r (left to right: the order of every lane's additions),
// for a group of one or both output rows of a pair. `values` and `negated` address the ring
// row's entries of the group's first column minus r; lane j at dx reads entry j + dx. The four
// lanes' negated samples move along by one entry a step: four variables in rotation, one
// entry loaded a step.
template <class Lanes, int kRadius, bool kFirst, bool kSecond>
[[gnu::always_inline]] inline void AddSourceRow(ptrdiff_t radius, const double* values,
                                                const GroupBases& first,
                                                const GroupBases& second,
                                                GroupSums<Lanes>& firstSums,
                                                GroupSums<Lanes>& secondSums) {
    const ptrdiff_t size = 2 * (kRadius != 0 ? kRadius : radius) + 1;
    // Lanes with their term loops in assembly take the row there, except at radius 2, where
    // the loop below, unrolled whole at compile time, measured 3 to 4 % faster than the
    // assembly's loop of 4 steps and its tail (this choice changes only the speed).
    if constexpr (Lanes::kRowsInAssembly && kRadius != 2) {
        if constexpr (kFirst && kSecond)
            Lanes::AddPairRow(size, values, first.lane, second.lane, firstSums.weightSum,
                              firstSums.weightedSum, secondSums.weightSum,
                              secondSums.weightedSum);
        else if constexpr (kFirst)
            Lanes::AddOneRow(size, values, first.lane, firstSums.weightSum,
                             firstSums.weightedSum);
        else
            Lanes::AddOneRow(size, values, second.lane, secondSums.weightSum,
                             secondSums.weightedSum);
        return;
    }
    const NegatedAt negated{values + kRingHalf};
    int64_t e0 = negated[0], e1 = negated[1], e2 = negated[2], e3;
    ptrdiff_t dx = 0;
#define QUORVANE_COLUMN(a, b, c, d, at)                                                      \
    AddColumn<Lanes, kFirst, kSecond>(first, second, a, b, c, d, values + (at), firstSums, \
                                      secondSums)
    for (; dx + 4 <= size; dx += 4) {
        e3 = negated[dx + 3];
        QUORVANE_COLUMN(e0, e1, e2, e3, dx);
        e0 = negated[dx + 4];
        QUORVANE_COLUMN(e1, e2, e3, e0, dx + 1);
        e1 = negated[dx + 5];
        QUORVANE_COLUMN(e2, e3, e0, e1, dx + 2);
        e2 = negated[dx + 6];
        QUORVANE_COLUMN(e3, e0, e1, e2, dx + 3);
    }
    const ptrdiff_t left = size - dx;
    if (left >= 1) {
        e3 = negated[dx + 3];
        QUORVANE_COLUMN(e0, e1, e2, e3, dx);
    }
    if (left >= 2) {
        e0 = negated[dx + 4];
        QUORVANE_COLUMN(e1, e2, e3, e0, dx + 1);
    }
    if (left >= 3) {
        e1 = negated[dx + 5];
        QUORVANE_COLUMN(e2, e3, e0, e1, dx + 2);
    }
#undef QUORVANE_COLUMN
}

template <class Lanes>
inline void StoreSums(const GroupSums<Lanes>& sums, double* weightSums, double* weightedSums) {
    for (int k = 0; k < kGroupColumns / Lanes::kDoubleLanes; ++k) {
        Lanes::StoreUnaligned(weightSums + k * Lanes::kDoubleLanes, sums.weightSum[k]);
        Lanes::StoreUnaligned(weightedSums + k * Lanes::kDoubleLanes, sums.weightedSum[k]);
    }
}

template <class Lanes>
inline void ZeroSums(GroupSums<Lanes>& sums) {
    for (int k = 0; k < kGroupColumns / Lanes::kDoubleLanes; ++k) {
        sums.weightSum[k] = Lanes::Zero();
        sums.weightedSum[k] = Lanes::Zero();
    }
}

// The means of `count` outputs (a multiple of 4) from their sums.
template <class Lanes>
inline void FinishRow(const double* weightedSums, const double* weightSums, ptrdiff_t count,
                      uint16_t* output) {
    ptrdiff_t column = 0;
    for (; column + 8 <= count; column += 8)
        Lanes::FinishEight(weightedSums + column, weightSums + column, output + column);
    if (column < count) Lanes::FinishFour(weightedSums + column, weightSums + column, output + column);
}

// Both output rows of a pair for two neighbouring groups (8 columns from `column` of the tile),
// for lanes with their term loops in assembly: the rows that only one output row of the pair
// reads (its window's first and last) go through AddOneRowOfTwoGroups, both groups together;
// the rows both read, group after group, through AddSourceRow. Every lane adds in the order of
// SmoothOneSample: window rows top to bottom, each left to right.
template <class Lanes, int kRadius>
[[gnu::always_inline]] inline void SumTwoGroups(
    const RangeSmooth16Plane& plane, const double* ring, const ptrdiff_t* windowSlot,
    const uint16_t* centres, const uint16_t* nextCentres, int32_t column,
    double* firstWeightSums, double* firstWeightedSums, double* secondWeightSums,
    double* secondWeightedSums) {
    const ptrdiff_t radius = kRadius != 0 ? kRadius : plane.radius;
    const ptrdiff_t size = 2 * radius + 1;
    // Named one by one, not in arrays, so that the compiler keeps the eight sums in registers
    // from one call to the next (in arrays they went through memory, a third slower).
    const GroupBases first = BasesOf(plane.weights, centres);
    const GroupBases firstNext = BasesOf(plane.weights, centres + kGroupColumns);
    const GroupBases second = BasesOf(plane.weights, nextCentres);
    const GroupBases secondNext = BasesOf(plane.weights, nextCentres + kGroupColumns);
    GroupSums<Lanes> firstSums, firstNextSums, secondSums, secondNextSums;
    ZeroSums(firstSums);
    ZeroSums(firstNextSums);
    ZeroSums(secondSums);
    ZeroSums(secondNextSums);
    Lanes::AddOneRowOfTwoGroups(size, ring + windowSlot[0] + column, first.lane, firstNext.lane,
                                firstSums.weightSum, firstSums.weightedSum,
                                firstNextSums.weightSum, firstNextSums.weightedSum);
    for (ptrdiff_t dy = 1; dy < size; ++dy) {
        const double* ringRow = ring + windowSlot[dy] + column;
        AddSourceRow<Lanes, kRadius, true, true>(radius, ringRow, first, second, firstSums,
                                                 secondSums);
        AddSourceRow<Lanes, kRadius, true, true>(radius, ringRow + kGroupColumns, firstNext,
                                                 secondNext, firstNextSums, secondNextSums);
    }
    Lanes::AddOneRowOfTwoGroups(size, ring + windowSlot[size] + column, second.lane,
                                secondNext.lane, secondSums.weightSum, secondSums.weightedSum,
                                secondNextSums.weightSum, secondNextSums.weightedSum);
    StoreSums(firstSums, firstWeightSums, firstWeightedSums);
    StoreSums(firstNextSums, firstWeightSums + kGroupColumns, firstWeightedSums + kGroupColumns);
    StoreSums(secondSums, secondWeightSums, secondWeightedSums);
    StoreSums(secondNextSums, secondWeightSums + kGroupColumns,
              secondWeightedSums + kGroupColumns);
}

// The groups of the plane's columns `tileColumn` .. + `tileWidth` - 1, every row, two output
// rows at a time through the ring: before the pair y, y + 1 the ring holds source rows y - r ..
// y + r + 1 of the tile's columns and r more on either side; each row is widened once, when the
// pair that first needs it comes. kRadius, when not 0, is the plane's radius known at compile
// time, so that a window row's steps unroll: radii 2 to 5 (at 4 and 5 that measured 3 to 7 %
// faster on the bench scene, from 6 on no faster).
template <class Lanes, int kRadius>
inline void SmoothTile(const RangeSmooth16Plane& plane, int32_t tileColumn, int32_t tileWidth,
                       double* ring) {
    const ptrdiff_t radius = kRadius != 0 ? kRadius : plane.radius;
    const ptrdiff_t size = 2 * radius + 1;
    const ptrdiff_t slots = size + 1;
    const ptrdiff_t ringStep = tileWidth + 2 * radius;
    const auto sourceRow = [&](ptrdiff_t y) {
        return PlaneRow(plane.source, y) + tileColumn - radius;
    };
    const auto slotOf = [&](ptrdiff_t y) { return ((y + radius) % slots) * ringStep; };
    const auto widen = [&](ptrdiff_t y) {
        const ptrdiff_t slot = slotOf(y);
        Lanes::WidenRow(sourceRow(y), ringStep, ring + slot, ring + kRingHalf + slot);
        // The row the next pair widens in its place, asked for now: it arrives while this
        // pair sums its windows (about 4 % faster on the bench scene at radius 2 to 8 than
        // leaving it to the processor's own prefetching; four rows ahead no better). Only rows
        // of the footprint are named; a prefetch changes only the speed.
        if (y + 2 <= plane.rows - 1 + radius) {
            const char* ahead = reinterpret_cast<const char*>(sourceRow(y + 2));
            for (ptrdiff_t at = 0; at < 2 * ringStep; at += 64)
                _mm_prefetch(ahead + at, _MM_HINT_T0);
            _mm_prefetch(ahead + 2 * ringStep - 1, _MM_HINT_T0);
        }
    };

    for (ptrdiff_t y = -radius; y < radius; ++y) widen(y);
    alignas(32) double weightSums[2][kTileColumns], weightedSums[2][kTileColumns];
    ptrdiff_t windowSlot[kRingLargestWindow + 1];
    for (int32_t row = 0; row < plane.rows; row += 2) {
        const bool pair = row + 1 < plane.rows;
        widen(row + radius);
        if (pair) widen(row + radius + 1);
        for (ptrdiff_t dy = 0; dy <= size; ++dy) windowSlot[dy] = slotOf(row - radius + dy);
        const uint16_t* centres = PlaneRow(plane.source, row) + tileColumn;
        const uint16_t* nextCentres = PlaneRow(plane.source, row + 1) + tileColumn;
        for (int32_t group = 0; group < tileWidth;) {
            // Two groups at a time where the lanes can (not at radius 2, where the shared
            // rows take the compiled loop of AddSourceRow and the pairing measured 4 % slower;
            // it changes only the speed).
            if constexpr (Lanes::kRowsInAssembly && kRadius != 2) {
                if (pair && group + 2 * kGroupColumns <= tileWidth) {
                    SumTwoGroups<Lanes, kRadius>(plane, ring, windowSlot, centres + group,
                                                 nextCentres + group, group,
                                                 weightSums[0] + group, weightedSums[0] + group,
                                                 weightSums[1] + group, weightedSums[1] + group);
                    group += 2 * kGroupColumns;
                    continue;
                }
            }
            const GroupBases first = BasesOf(plane.weights, centres + group);
            const GroupBases second = pair ? BasesOf(plane.weights, nextCentres + group) : first;
            GroupSums<Lanes> firstSums, secondSums;
            ZeroSums(firstSums);
            ZeroSums(secondSums);
            // Each output's window rows top to bottom (source row dy is window row dy of the
            // first output and dy - 1 of the second), each window row left to right: the order
            // of every lane's additions, the same as SmoothOneSample's. It is load-bearing:
            // another order rounds the sums differently.
            AddSourceRow<Lanes, kRadius, true, false>(
                radius, ring + windowSlot[0] + group,
                first, second, firstSums, secondSums);
            if (pair) {
                for (ptrdiff_t dy = 1; dy < size; ++dy)
                    AddSourceRow<Lanes, kRadius, true, true>(
                        radius, ring + windowSlot[dy] + group, first, second, firstSums,
                        secondSums);
                AddSourceRow<Lanes, kRadius, false, true>(
                    radius, ring + windowSlot[size] + group, first, second, firstSums,
                    secondSums);
            } else {
                for (ptrdiff_t dy = 1; dy < size; ++dy)
                    AddSourceRow<Lanes, kRadius, true, false>(
                        radius, ring + windowSlot[dy] + group, first, second, firstSums,
                        secondSums);
            }
            StoreSums(firstSums, weightSums[0] + group, weightedSums[0] + group);
            StoreSums(secondSums, weightSums[1] + group, weightedSums[1] + group);
            group += kGroupColumns;
        }
        FinishRow<Lanes>(weightedSums[0], weightSums[0], tileWidth,
                         PlaneRow(plane.destination, row) + tileColumn);
        if (pair)
            FinishRow<Lanes>(weightedSums[1], weightSums[1], tileWidth,
                             PlaneRow(plane.destination, row + 1) + tileColumn);
    }
}

// Radius 1: whole blocks of kBlockColumns output columns of one row, through a ring of the
// three widened source rows (the scratch of the ring path below serves it), with the weight
// indices of a block formed a vector at a time into a small buffer. At this radius it measures
// faster than the pairs of output rows below: a block has twice the sums in flight, and a
// window of 9 terms leaves the pairs little to share.

// The weight indices of one block and one window row: for every dx (0 to 2r) the block's
// kBlockColumns differences centre minus sample, dx-major. `windowRow` addresses the sample
// left of the block's first column by r.
template <class Lanes>
inline void FormDifferences(const typename Lanes::Wide centre[2], const uint16_t* windowRow,
                            ptrdiff_t size, int32_t* differences) {
    constexpr int kHalf = Lanes::kBlockColumns / 2;
    for (ptrdiff_t dx = 0; dx < size; ++dx, differences += Lanes::kBlockColumns) {
        typename Lanes::Wide values[2];
        Lanes::Widen(windowRow + dx, values);
        Lanes::StoreWide(differences, Lanes::Subtract(centre[0], values[0]));
        Lanes::StoreWide(differences + kHalf, Lanes::Subtract(centre[1], values[1]));
    }
}

// Adds one window row's terms to a block's sums, dx from 0 to 2r: the weights by the indices
// FormDifferences wrote, the samples from the ring row (`ringRow` addresses the double of the
// block's first column minus r).
template <class Lanes, bool kCentreRow>
inline void AddWindowRow(const float* weights, const int32_t* differences, const double* ringRow,
                         ptrdiff_t size, typename Lanes::Doubles centreWeight,
                         typename Lanes::Doubles weightSum[4],
                         typename Lanes::Doubles weightedSum[4]) {
    using Doubles = typename Lanes::Doubles;
    constexpr int kLanes = Lanes::kDoubleLanes;
    for (ptrdiff_t dx = 0; dx < size; ++dx, differences += Lanes::kBlockColumns) {
        for (int vector = 0; vector < 4; ++vector) {
            // The window's centre is every lane's own sample: its difference is 0, and its
            // weight the one word every output reads there, loaded once for the whole call.
            const Doubles weight = kCentreRow && 2 * dx + 1 == size
                                       ? centreWeight
                                       : Lanes::LoadWeightsAt(weights, differences + kLanes * vector);
            const Doubles value = Lanes::LoadDoubles(ringRow + dx + kLanes * vector);
            weightSum[vector] = Lanes::Add(weightSum[vector], weight);
            weightedSum[vector] = Lanes::Add(weightedSum[vector], Lanes::Mul(value, weight));
        }
    }
}

// Widens `count` samples of a source row to double.
inline void WidenRow(const uint16_t* samples, ptrdiff_t count, double* into) {
    for (ptrdiff_t x = 0; x < count; ++x) into[x] = double(samples[x]);
}

// The whole blocks of the plane's columns `tileColumn` .. + `tileWidth` - 1, every row, through
// the ring: before output row y the ring holds source rows y - r .. y + r of the tile's
// columns and r more on either side; each row is widened once, when y + r first needs it.
// kRadius, when not 0, is the plane's radius known at compile time, so that the loops over a
// window row unroll.
// Inlined into SmoothPlaneInBlocks by force: called apart (as GCC chose once the AVX2 file
// held two instantiations) it ran about 8 % slower.
template <class Lanes, int kRadius>
[[gnu::always_inline]] inline void SmoothTileOfIndices(const RangeSmooth16Plane& plane,
                                                       int32_t tileColumn, int32_t tileWidth,
                                                       double* ring, int32_t* differences) {
    using Doubles = typename Lanes::Doubles;
    constexpr int kBlockColumns = Lanes::kBlockColumns;
    const ptrdiff_t radius = kRadius != 0 ? kRadius : plane.radius;
    const ptrdiff_t size = 2 * radius + 1;
    const ptrdiff_t ringStep = tileWidth + 2 * radius;
    const ptrdiff_t differenceStep = size * kBlockColumns;
    const auto sourceRow = [&](ptrdiff_t y) {
        return PlaneRow(plane.source, y) + tileColumn - radius;
    };
    const auto ringRow = [&](ptrdiff_t y) { return ring + ((y + radius) % size) * ringStep; };

    for (ptrdiff_t y = -radius; y < radius; ++y) WidenRow(sourceRow(y), ringStep, ringRow(y));
    const Doubles centreWeight = Lanes::Broadcast(double(plane.weights[0]));
    alignas(32) double rowWeightSums[kTileColumns], rowWeightedSums[kTileColumns];
    const uint16_t* windowSource[kRingLargestWindow];
    const double* windowRing[kRingLargestWindow];
    for (int32_t row = 0; row < plane.rows; ++row) {
        WidenRow(sourceRow(row + radius), ringStep, ringRow(row + radius));
        for (ptrdiff_t dy = 0; dy < size; ++dy) {
            windowSource[dy] = sourceRow(row - radius + dy);
            windowRing[dy] = ringRow(row - radius + dy);
        }
        uint16_t* output = PlaneRow(plane.destination, row) + tileColumn;
        const uint16_t* centreRow = PlaneRow(plane.source, row) + tileColumn;
        // The weight indices of each window row are formed one step ahead, into the other
        // buffer: those of a block's next window row, or after its last one those of the next
        // block's first, so that the weight loads never wait on stores just made.
        typename Lanes::Wide centre[2];
        Lanes::Widen(centreRow, centre);
        int32_t* current = differences;
        int32_t* next = differences + differenceStep;
        FormDifferences<Lanes>(centre, windowSource[0], size, current);
        for (int32_t block = 0; block < tileWidth; block += kBlockColumns) {
            Doubles weightSum[4], weightedSum[4];
            for (int vector = 0; vector < 4; ++vector) {
                weightSum[vector] = Lanes::Zero();
                weightedSum[vector] = Lanes::Zero();
            }
            // Window rows outer (top to bottom), window columns inner (left to right): the
            // order of every lane's additions, the same as SmoothOneSample's. It is
            // load-bearing: another order rounds the sums differently.
            for (ptrdiff_t dy = 0; dy < size; ++dy) {
                if (dy + 1 < size) {
                    FormDifferences<Lanes>(centre, windowSource[dy + 1] + block, size, next);
                } else if (block + kBlockColumns < tileWidth) {
                    Lanes::Widen(centreRow + block + kBlockColumns, centre);
                    FormDifferences<Lanes>(centre, windowSource[0] + block + kBlockColumns, size,
                                           next);
                }
                if (dy == radius)
                    AddWindowRow<Lanes, true>(plane.weights, current, windowRing[dy] + block, size,
                                              centreWeight, weightSum, weightedSum);
                else
                    AddWindowRow<Lanes, false>(plane.weights, current, windowRing[dy] + block,
                                               size, centreWeight, weightSum, weightedSum);
                int32_t* const swap = current;
                current = next;
                next = swap;
            }
            for (int vector = 0; vector < 4; ++vector) {
                Lanes::Store(rowWeightSums + block + Lanes::kDoubleLanes * vector,
                             weightSum[vector]);
                Lanes::Store(rowWeightedSums + block + Lanes::kDoubleLanes * vector,
                             weightedSum[vector]);
            }
        }
        // The means of the tile's row, 8 at a time.
        for (int32_t column = 0; column < tileWidth; column += 8)
            Lanes::FinishEight(rowWeightedSums + column, rowWeightSums + column, output + column);
    }
}

// The whole plane: the whole blocks of every row (through the ring, tile after tile of columns,
// where the ring fits the radius; straight from the source otherwise), then the columns past the
// last whole block one by one through the plain per-sample sums, which add in the same order.
template <class Lanes>
inline void SmoothPlaneInBlocks(const RangeSmooth16Plane& plane) {
    constexpr int32_t kBlockColumns = Lanes::kBlockColumns;
    const ptrdiff_t tileColumns = RingTileColumns(plane.radius);
    // Columns from ringEnd on take the plain sums; before it, either the ring path or, for
    // radii too large for the ring, the blocks straight from the source.
    const int32_t step = plane.radius == 1 || tileColumns == 0 ? kBlockColumns : kGroupColumns;
    const int32_t ringEnd = plane.columns - plane.columns % step;
    if (tileColumns > 0 && ringEnd > 0) {
        double ring[2 * kRingHalf];
        int32_t differences[2 * 3 * kBlockColumns];
        for (int32_t column = 0; column < ringEnd; column += int32_t(tileColumns)) {
            const int32_t width =
                ringEnd - column < tileColumns ? ringEnd - column : int32_t(tileColumns);
            switch (plane.radius) {
                case 1: SmoothTileOfIndices<Lanes, 1>(plane, column, width, ring, differences); break;
                case 2: SmoothTile<Lanes, 2>(plane, column, width, ring); break;
                case 3: SmoothTile<Lanes, 3>(plane, column, width, ring); break;
                case 4: SmoothTile<Lanes, 4>(plane, column, width, ring); break;
                case 5: SmoothTile<Lanes, 5>(plane, column, width, ring); break;
                default: SmoothTile<Lanes, 0>(plane, column, width, ring); break;
            }
        }
    }
    for (int32_t row = 0; row < plane.rows; ++row) {
        uint16_t* output = PlaneRow(plane.destination, row);
        if (tileColumns == 0)
            for (int32_t column = 0; column < ringEnd; column += kBlockColumns)
                SmoothBlockFromSource<Lanes>(plane, row, column, output + column);
        for (int32_t column = ringEnd; column < plane.columns; ++column)
            output[column] = SmoothOneSample(plane, row, column);
    }
}

}  // namespace
