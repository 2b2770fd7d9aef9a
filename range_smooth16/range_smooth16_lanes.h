// What the vector strategies of the 16-bit range-weighted smoothing ask of a set of lanes, as
// concepts, and the one piece they share: the columns past their last whole block.
//
// Every strategy is written once over a Lanes type: output columns side by side in double
// vectors, each output in one lane with its own weight sum and weighted sum. A lane adds exactly
// what the plain path adds (SmoothOneSample), in the same order, so every path gives the same
// bits; the several independent pairs of sums only hide the latency of the additions. The SSE2
// and the AVX2 file each instantiate the strategies with their own lanes. Which strategy serves
// which request is the plan's choice (range_smooth16_plan.h):
//   range_smooth16_index_blocks.h   radius 1: blocks of kBlockColumns columns of one row
//   range_smooth16_row_pairs.h      radius 2 to 32: groups of 4 columns of two output rows
//   range_smooth16_source_blocks.h  above 32: blocks read straight from the source
//
// Where the work goes: a window term costs one weight load, its widening to double, two
// additions and one multiplication; on the processors measured the weight loads (into vector
// registers) are what the loops wait on, so everything else is made to cost as few loads and
// instructions as possible.
//
// Everything here sits in an anonymous namespace: the AVX2 file includes this header too, and
// its copies (compiled for AVX2) must never stand in for the baseline ones at link time.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_window.h"

namespace {

// What every strategy uses: double vectors, their arithmetic, and the means of 8 lanes.
//   Doubles       a vector of kDoubleLanes doubles
//   kBlockColumns output columns per block: 4 * kDoubleLanes (two Wides of two Parts each)
//   Zero, Add, Mul, Store (to memory aligned to the vector)
//   FinishEight   FinishSample of 8 lanes whose sums lie in memory (aligned to the vector):
//                 weighted sum over weight sum, +0.5, truncated as cvttsd2si truncates,
//                 clamped to 0..32768, stored as 8 samples
template <class L>
concept SmoothingLanes =
    requires(typename L::Doubles d, double* at, const double* sums, uint16_t* output) {
        { L::kDoubleLanes } -> std::convertible_to<int>;
        { L::kBlockColumns } -> std::convertible_to<int>;
        requires L::kBlockColumns == 4 * L::kDoubleLanes;
        { L::Zero() } -> std::same_as<typename L::Doubles>;
        { L::Add(d, d) } -> std::same_as<typename L::Doubles>;
        { L::Mul(d, d) } -> std::same_as<typename L::Doubles>;
        L::Store(at, d);
        L::FinishEight(sums, sums, output);
    };

// Blocks of kBlockColumns columns of one row (the index blocks and the blocks from the source):
//   Wide          32-bit integer lanes holding half a block's samples
//   Widen         the block's kBlockColumns samples from `samples` on, widened to 32 bits:
//                 the first half of the columns into half[0], the second into half[1]
//   Subtract      32-bit lane-wise a - b
template <class L>
concept BlockLanes = SmoothingLanes<L> &&
                     requires(const uint16_t* samples, typename L::Wide w, typename L::Wide* half) {
                         L::Widen(samples, half);
                         { L::Subtract(w, w) } -> std::same_as<typename L::Wide>;
                     };

// The blocks straight from the source:
//   Part          the lower or upper half of a Wide: the integer lanes of one double vector
//   Lower, Upper  the Parts of a Wide: its lower and its upper lanes, in column order
//   ToDouble      a Part's lanes converted to double
//   LoadWeights   the weights of a Part's differences, converted to double
template <class L>
concept SourceBlockLanes =
    BlockLanes<L> && requires(typename L::Wide w, typename L::Part p, const float* weights) {
        { L::Lower(w) } -> std::same_as<typename L::Part>;
        { L::Upper(w) } -> std::same_as<typename L::Part>;
        { L::ToDouble(p) } -> std::same_as<typename L::Doubles>;
        { L::LoadWeights(weights, p) } -> std::same_as<typename L::Doubles>;
    };

// The radius-1 index blocks:
//   StoreWide     a Wide's lanes to memory, in column order
//   LoadWeightsAt the weights of kDoubleLanes differences read from memory, converted to double
//   LoadDoubles   kDoubleLanes doubles from memory, no alignment needed
//   Broadcast     one double in every lane
template <class L>
concept IndexBlockLanes =
    BlockLanes<L> && requires(typename L::Wide w, int32_t* at, const int32_t* differences,
                              const float* weights, const double* values, double value) {
        L::StoreWide(at, w);
        { L::LoadWeightsAt(weights, differences) } -> std::same_as<typename L::Doubles>;
        { L::LoadDoubles(values) } -> std::same_as<typename L::Doubles>;
        { L::Broadcast(value) } -> std::same_as<typename L::Doubles>;
    };

// The assembly term loops of the ring of row pairs, for lanes that set kRowsInAssembly: a
// source row's terms for both rows of a pair (AddPairRow), for one row (AddOneRow), and for one
// row of two neighbouring groups (AddOneRowOfTwoGroups), the same additions in the same order
// as the compiled loop of AddSourceRow. They take the radius, not the step count, so that the
// count is 2r + 1: odd, as their tails of 1 or 3 steps need (range_smooth16_row_pairs.h).
template <class L>
concept AssemblyRowLanes =
    requires(ptrdiff_t radius, const double* ring, const uintptr_t* lanes,
             typename L::Doubles* sums) {
        L::AddPairRow(radius, ring, lanes, lanes, sums, sums, sums, sums);
        L::AddOneRow(radius, ring, lanes, sums, sums);
        L::AddOneRowOfTwoGroups(radius, ring, lanes, lanes, sums, sums, sums, sums);
    };

// The ring of row pairs:
//   GroupWeights  the weights of a group's 4 lanes, lane j's at the address lanes[j] + e_j,
//                 converted to double, in 4 / kDoubleLanes vectors
//   WidenToDoublesAndNegated  a source row's samples to double and to minus four times the
//                 sample (64-bit integers): the two halves of a ring row
//   LoadDoubles   kDoubleLanes doubles from memory, no alignment needed
//   StoreUnaligned a vector to memory, no alignment needed
//   FinishFour    FinishEight for 4 lanes (any alignment)
//   kRowsInAssembly whether the term loops of AssemblyRowLanes take a source row's terms in
//                 place of the compiled loop of AddSourceRow
template <class L>
concept RowPairLanes =
    SmoothingLanes<L> &&
    requires(const uintptr_t* lanes, int64_t e, typename L::Doubles* weights,
             const uint16_t* samples, ptrdiff_t count, double* at, const double* values,
             typename L::Doubles d, const double* sums, uint16_t* output) {
        { L::kRowsInAssembly } -> std::convertible_to<bool>;
        L::GroupWeights(lanes, e, e, e, e, weights);
        L::WidenToDoublesAndNegated(samples, count, at, at);
        { L::LoadDoubles(values) } -> std::same_as<typename L::Doubles>;
        L::StoreUnaligned(at, d);
        L::FinishFour(sums, sums, output);
    } && (!L::kRowsInAssembly || AssemblyRowLanes<L>);

// The outputs of columns `firstColumn` .. columns - 1 of every row, one by one through the plain
// per-sample sums, which add in the same order: the columns past a strategy's last whole block.
inline void SmoothColumnsOneByOne(const RangeSmooth16Plane& plane, int32_t firstColumn) {
    if (firstColumn >= plane.columns) return;
    for (int32_t row = 0; row < plane.rows; ++row) {
        uint16_t* output = PlaneRow(plane.destination, row);
        for (int32_t column = firstColumn; column < plane.columns; ++column)
            output[column] = SmoothOneSample(plane, row, column);
    }
}

}  // namespace
