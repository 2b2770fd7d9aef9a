// The ring of row pairs: the strategy of radii 2 to 32 (range_smooth16_plan.h). Each source row
// is widened once, into a ring on the stack, both to double (the samples of the products) and to
// minus four times the sample (a byte offset into the weight table). A group of 4 columns of two
// output rows is summed together: the two rows read the same source rows, so they share every
// sample load, and each lane keeps the address of its own centre's weight in a register
// (weights + 4 * centre), so that the weight of a window sample is one load whose address is
// that register plus the ring's offset, without forming the difference. The divisions,
// rounding and clamping of the means are done a vector at a time.
//
// Lanes that set kRowsInAssembly give the terms of a source row (AddSourceRow) as written-out
// loops: AddPairRow for both rows of a pair, AddOneRow for one, AddOneRowOfTwoGroups for one row
// of two neighbouring groups (SumTwoGroups). The AVX2 lanes do (range_smooth16_avx2.cpp says
// why); their compiled twin, the same lanes without the assembly, runs the loop of AddSourceRow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_lanes.h"
#include "range_smooth16/range_smooth16_plan.h"

namespace {

// The scratch of the ring, on the stack of the call: for each of the 2r + 2 source rows a
// pair of output rows reads, its samples widened to double and negated to 64 bits. kRingBytes
// bounds the ring, kRingLargestWindow the window; a tile of columns is as wide as the ring
// allows, at most kRingTileColumns.
constexpr ptrdiff_t kRingBytes = 73728;  // 72 KiB: radius 32 still fits one group
constexpr ptrdiff_t kRingHalf = kRingBytes / 16;  // doubles of each half
constexpr ptrdiff_t kRingTileColumns = 256;
constexpr ptrdiff_t kRingLargestRadius = kRowPairRingLargestRadius;  // the plan's bound
constexpr ptrdiff_t kRingLargestWindow = 2 * kRingLargestRadius + 1;
constexpr int kGroupColumns = 4;  // output columns of one row summed side by side
// Entries of each half the tiles leave unused past their last row: the assembly term loops
// read the ring up to 4 entries past a row (never using them).
constexpr ptrdiff_t kRingSlack = 4;

// The widest whole number of groups whose ring (2r + 2 rows of the tile and r columns on either
// side, 16 bytes a column) fits `bytes`; 0 when not even one group fits.
inline ptrdiff_t RingTileColumnsIn(ptrdiff_t bytes, ptrdiff_t radius) {
    if (2 * radius + 1 > kRingLargestWindow) return 0;
    const ptrdiff_t rowColumns = (bytes / 16 - kRingSlack) / (2 * radius + 2) - 2 * radius;
    ptrdiff_t columns = rowColumns < kRingTileColumns ? rowColumns : kRingTileColumns;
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

// The ring's negated samples, read from the second half of the ring.
struct NegatedAt {
    const double* at;
    int64_t operator[](ptrdiff_t k) const {
        int64_t e;
        std::memcpy(&e, at + k, sizeof e);
        return e;
    }
};

// The weight-table addresses of one group's lanes: the table's address plus 4 times the lane's
// centre, as an integer, so that the weight of a window sample v lies at lane + 4 * (-v): the
// ring keeps -v, and the load takes lane and -v as base and index of one address.
struct GroupBases {
    uintptr_t lane[kGroupColumns];
};

// The sums of one group's 4 lanes.
template <class Lanes>
struct GroupSums {
    typename Lanes::Doubles weightSum[kGroupColumns / Lanes::kDoubleLanes];
    typename Lanes::Doubles weightedSum[kGroupColumns / Lanes::kDoubleLanes];
};

// The bases of the group whose centres start at `centres`.
inline GroupBases BasesOf(const float* weights, const uint16_t* centres) {
    GroupBases bases;
    for (int j = 0; j < kGroupColumns; ++j)
        bases.lane[j] = reinterpret_cast<uintptr_t>(weights) + 4 * uintptr_t(centres[j]);
    return bases;
}

// One window column's terms of a group (lane j reads the negated sample e_j and the widened
// sample values[j]) added to its sums.
template <RowPairLanes Lanes>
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
template <RowPairLanes Lanes, bool kFirst, bool kSecond>
inline void AddColumn(const GroupBases& first, const GroupBases& second, int64_t e0, int64_t e1,
                      int64_t e2, int64_t e3, const double* values, GroupSums<Lanes>& firstSums,
                      GroupSums<Lanes>& secondSums) {
    constexpr int kVectors = kGroupColumns / Lanes::kDoubleLanes;
    typename Lanes::Doubles v[kVectors];
    for (int k = 0; k < kVectors; ++k) v[k] = Lanes::LoadDoubles(values + k * Lanes::kDoubleLanes);
    if (kFirst) AddTerms<Lanes>(first, e0, e1, e2, e3, v, firstSums);
    if (kSecond) AddTerms<Lanes>(second, e0, e1, e2, e3, v, secondSums);
}

// Whether a source row's terms go through the lanes' assembly term loops at compile-time radius
// kRadius (0: a radius known only at run time, 6 to 32). Lanes with their term loops in
// assembly take them everywhere but at radius 2, where the compiled loop of AddSourceRow,
// unrolled whole at compile time, measured 3 to 4 % faster than the assembly's loop of 4 steps
// and its tail. This choice changes only the speed. The loops need at least 5 steps of a window
// row, an odd number (they run 4 steps a round and end in a tail of 1 or 3): they take the
// radius r >= 2 and make the 2r + 1 steps themselves.
template <class Lanes, int kRadius>
constexpr bool kRowsInAssemblyAt = Lanes::kRowsInAssembly && kRadius != 2;

// One source row's terms, dx from 0 to 2r (left to right: the order of every lane's additions),
// for a group of one or both output rows of a pair. `values` and `negated` address the ring
// row's entries of the group's first column minus r; lane j at dx reads entry j + dx. The four
// lanes' negated samples move along by one entry a step: four variables in rotation, one
// entry loaded a step.
template <RowPairLanes Lanes, int kRadius, bool kFirst, bool kSecond>
[[gnu::always_inline]] inline void AddSourceRow(ptrdiff_t radius, const double* values,
                                                const GroupBases& first,
                                                const GroupBases& second,
                                                GroupSums<Lanes>& firstSums,
                                                GroupSums<Lanes>& secondSums) {
    const ptrdiff_t size = 2 * (kRadius != 0 ? kRadius : radius) + 1;
    if constexpr (kRowsInAssemblyAt<Lanes, kRadius>) {
        if constexpr (kFirst && kSecond)
            Lanes::AddPairRow(radius, values, first.lane, second.lane, firstSums.weightSum,
                              firstSums.weightedSum, secondSums.weightSum,
                              secondSums.weightedSum);
        else if constexpr (kFirst)
            Lanes::AddOneRow(radius, values, first.lane, firstSums.weightSum,
                             firstSums.weightedSum);
        else
            Lanes::AddOneRow(radius, values, second.lane, secondSums.weightSum,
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

template <RowPairLanes Lanes>
inline void StoreSums(const GroupSums<Lanes>& sums, double* weightSums, double* weightedSums) {
    for (int k = 0; k < kGroupColumns / Lanes::kDoubleLanes; ++k) {
        Lanes::StoreUnaligned(weightSums + k * Lanes::kDoubleLanes, sums.weightSum[k]);
        Lanes::StoreUnaligned(weightedSums + k * Lanes::kDoubleLanes, sums.weightedSum[k]);
    }
}

template <RowPairLanes Lanes>
inline void ZeroSums(GroupSums<Lanes>& sums) {
    for (int k = 0; k < kGroupColumns / Lanes::kDoubleLanes; ++k) {
        sums.weightSum[k] = Lanes::Zero();
        sums.weightedSum[k] = Lanes::Zero();
    }
}

// The means of `count` outputs (a multiple of 4) from their sums.
template <RowPairLanes Lanes>
inline void FinishRow(const double* weightedSums, const double* weightSums, ptrdiff_t count,
                      uint16_t* output) {
    ptrdiff_t column = 0;
    for (; column + 8 <= count; column += 8)
        Lanes::FinishEight(weightedSums + column, weightSums + column, output + column);
    if (column < count)
        Lanes::FinishFour(weightedSums + column, weightSums + column, output + column);
}

// Both output rows of a pair for two neighbouring groups (8 columns from `column` of the tile),
// for lanes with their term loops in assembly: the rows that only one output row of the pair
// reads (its window's first and last) go through AddOneRowOfTwoGroups, both groups together;
// the rows both read, group after group, through AddSourceRow. Every lane adds in the order of
// SmoothOneSample: window rows top to bottom, each left to right.
template <RowPairLanes Lanes, int kRadius>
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
    Lanes::AddOneRowOfTwoGroups(radius, ring + windowSlot[0] + column, first.lane, firstNext.lane,
                                firstSums.weightSum, firstSums.weightedSum,
                                firstNextSums.weightSum, firstNextSums.weightedSum);
    for (ptrdiff_t dy = 1; dy < size; ++dy) {
        const double* ringRow = ring + windowSlot[dy] + column;
        AddSourceRow<Lanes, kRadius, true, true>(radius, ringRow, first, second, firstSums,
                                                 secondSums);
        AddSourceRow<Lanes, kRadius, true, true>(radius, ringRow + kGroupColumns, firstNext,
                                                 secondNext, firstNextSums, secondNextSums);
    }
    Lanes::AddOneRowOfTwoGroups(radius, ring + windowSlot[size] + column, second.lane,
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
// time, so that a window row's steps unroll (kLargestUnrolledRadius).
template <RowPairLanes Lanes, int kRadius>
inline void SmoothTile(const RangeSmooth16Plane& plane, int32_t tileColumn, int32_t tileWidth,
                       double* ring) {
    static_assert(kRadius == 0 || (kRadius >= 2 && kRadius <= kRingLargestRadius));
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
        Lanes::WidenToDoublesAndNegated(sourceRow(y), ringStep, ring + slot,
                                        ring + kRingHalf + slot);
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
    alignas(32) double weightSums[2][kRingTileColumns], weightedSums[2][kRingTileColumns];
    ptrdiff_t windowSlot[kRingLargestWindow + 1];
    for (int32_t row = 0; row < plane.rows; row += 2) {
        const bool pair = row + 1 < plane.rows;
        widen(row + radius);
        if (pair) widen(row + radius + 1);
        for (ptrdiff_t dy = 0; dy <= size; ++dy) windowSlot[dy] = slotOf(row - radius + dy);
        const uint16_t* centres = PlaneRow(plane.source, row) + tileColumn;
        const uint16_t* nextCentres = PlaneRow(plane.source, row + 1) + tileColumn;
        for (int32_t group = 0; group < tileWidth;) {
            // Two groups at a time where the rows go through the assembly (not at radius 2,
            // where the shared rows take the compiled loop of AddSourceRow and the pairing
            // measured 4 % slower; it changes only the speed).
            if constexpr (kRowsInAssemblyAt<Lanes, kRadius>) {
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

// The radii whose window rows unroll at compile time: 2 to 5 (at 4 and 5 that measured 3 to 7 %
// faster on the bench scene than the loop over a radius known at run time, from 6 on no
// faster). Only the speed depends on it.
constexpr int kLargestUnrolledRadius = 5;

// The whole plane at a radius of 2 to 32: the groups of every row through the ring, tile after
// tile of columns, then the columns past the last whole group one by one.
template <RowPairLanes Lanes>
inline void SmoothPlaneInRowPairs(const RangeSmooth16Plane& plane) {
    static_assert(kLargestUnrolledRadius == 5, "one case below for each unrolled radius");
    // The one run-time form of the assembly loops' precondition (radius at least 2, so at least
    // 5 steps) and of the ring's bound: a radius the plan does not send here stops the call
    // instead of summing short windows or cutting tiles of no columns. Once a call: it costs
    // nothing measurable.
    if (plane.radius < 2 || plane.radius > kRingLargestRadius) __builtin_trap();
    const ptrdiff_t tileColumns = RingTileColumns(plane.radius);
    const int32_t groupsEnd = plane.columns - plane.columns % kGroupColumns;
    if (groupsEnd > 0) {
        double ring[2 * kRingHalf];
        for (int32_t column = 0; column < groupsEnd; column += int32_t(tileColumns)) {
            const int32_t width =
                groupsEnd - column < tileColumns ? groupsEnd - column : int32_t(tileColumns);
            switch (plane.radius) {
                case 2: SmoothTile<Lanes, 2>(plane, column, width, ring); break;
                case 3: SmoothTile<Lanes, 3>(plane, column, width, ring); break;
                case 4: SmoothTile<Lanes, 4>(plane, column, width, ring); break;
                case 5: SmoothTile<Lanes, 5>(plane, column, width, ring); break;
                default: SmoothTile<Lanes, 0>(plane, column, width, ring); break;
            }
        }
    }
    SmoothColumnsOneByOne(plane, groupsEnd);
}

}  // namespace
