// The vector change-list step, written once for every vector width: blocks of output columns,
// the moved-back tail block, the sums of one group of duos over a block and their addition to
// the accumulators. The SSE2 and the AVX2 files each instantiate it with their own lanes.
//
// For a block of columns, each duo of pairs is one multiply-add per 32-bit lane: the samples
// of both pairs, made signed by subtracting 32768, are interleaved and multiplied with the two
// changes, giving d1 x (s1 - 32768) + d2 x (s2 - 32768) in 32 bits. A group's lane sums stay
// within 32 bits (change_pair_chunks.h), and are then widened to 64 bits and added to the
// accumulators with the group's bias.
//
// Load-bearing: a group's duos are summed in 32-bit lanes and widened once per group, never
// across groups; the group rule bounds only one group's partial sums. Within that, every sum
// is an exact integer, so the order of the additions changes no bit.
//
// Tail: when the target columns are not a multiple of the block width, the last block is moved
// back to end at the last target column, and the lanes that earlier blocks already covered are
// dropped. It reads only columns that lie within the targets, as every other block does.
//
// Everything here sits in an anonymous namespace: the AVX2 file includes this header too, and
// its copies (compiled for AVX2) must never stand in for the baseline ones at link time.
//
// A Lanes type gives:
//   Vector          a vector of 16-bit samples, or of 32-bit lane sums;
//   kBlockColumns   output columns per block: the samples one Vector holds;
//   Zero()          a vector of zeros;
//   Load(samples)   kBlockColumns samples from `samples` on, unaligned;
//   FlipSign(v)     every 16-bit sample s as s - 32768, signed;
//   MultiplyAdd(first, second, changes, low, high)
//                   interleaves the two duo members' samples and adds their products with the
//                   duo's packed changes to the 32-bit lane sums low and high;
//   InColumnOrder(low, high, front, back)
//                   the lane sums in column order: front for block columns 0 to
//                   kBlockColumns / 2 - 1, back for the rest;
//   AddWidened(lanes, bias, accumulators)
//                   accumulators[i] += lane i, sign-extended to 64 bits, + bias, for the
//                   kBlockColumns / 2 lanes of one vector of lane sums;
//   Store(lanes, to) the kBlockColumns / 2 lane sums of one vector to `to`, unaligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convolution/change_pair_chunks.h"

namespace {

// One group's lane sums over one block, in column order.
template <typename Lanes>
struct BlockSums {
    typename Lanes::Vector front;  // block columns 0 to kBlockColumns / 2 - 1
    typename Lanes::Vector back;   // block columns kBlockColumns / 2 to kBlockColumns - 1
};

// The 32-bit lane sums of one group's duos for the block of columns blockStart on.
template <typename Lanes>
inline BlockSums<Lanes> SumGroupBlock(const ChangeDuo* duos, int32_t duoCount,
                                      ptrdiff_t blockStart) {
    using Vector = typename Lanes::Vector;
    Vector low = Lanes::Zero();
    Vector high = Lanes::Zero();
    for (int32_t i = 0; i < duoCount; ++i) {
        const ChangeDuo& duo = duos[i];
        const Vector first = Lanes::FlipSign(Lanes::Load(duo.first + blockStart));
        const Vector second = Lanes::FlipSign(Lanes::Load(duo.second + blockStart));
        Lanes::MultiplyAdd(first, second, duo.changes, low, high);
    }
    BlockSums<Lanes> sums;
    Lanes::InColumnOrder(low, high, sums.front, sums.back);
    return sums;
}

// Adds lanes firstNewLane to kBlockColumns - 1 of the block only: the moved-back tail block.
template <typename Lanes>
inline void AddLanesFrom(const BlockSums<Lanes>& sums, int64_t bias, int32_t firstNewLane,
                         int64_t* accumulators) {
    int32_t lanes[Lanes::kBlockColumns];
    Lanes::Store(sums.front, lanes);
    Lanes::Store(sums.back, lanes + Lanes::kBlockColumns / 2);
    for (int32_t lane = firstNewLane; lane < Lanes::kBlockColumns; ++lane)
        accumulators[lane] += int64_t(lanes[lane]) + bias;
}

// accumulators[1 + x] for target columns x = 0 to targets - 1, targets >= kBlockColumns.
template <typename Lanes>
inline void ApplyChunk(const DuoChunk& chunk, int32_t targets, int64_t* accumulators) {
    constexpr int32_t kBlockColumns = Lanes::kBlockColumns;
    const int32_t fullBlocksEnd = targets - targets % kBlockColumns;
    for (int32_t blockStart = 0; blockStart < fullBlocksEnd; blockStart += kBlockColumns) {
        for (int32_t g = 0; g < chunk.groupCount; ++g) {
            const DuoGroup& group = chunk.groups[g];
            const BlockSums<Lanes> sums =
                SumGroupBlock<Lanes>(chunk.duos + group.firstDuo, group.duoCount, blockStart);
            Lanes::AddWidened(sums.front, group.bias, accumulators + 1 + blockStart);
            Lanes::AddWidened(sums.back, group.bias,
                              accumulators + 1 + blockStart + kBlockColumns / 2);
        }
    }
    if (fullBlocksEnd == targets) return;
    const int32_t tailStart = targets - kBlockColumns;
    for (int32_t g = 0; g < chunk.groupCount; ++g) {
        const DuoGroup& group = chunk.groups[g];
        const BlockSums<Lanes> sums =
            SumGroupBlock<Lanes>(chunk.duos + group.firstDuo, group.duoCount, tailStart);
        AddLanesFrom<Lanes>(sums, group.bias, fullBlocksEnd - tailStart,
                            accumulators + 1 + tailStart);
    }
}

// The change-list step (change_list_step.h) for rows of at least kBlockColumns target columns
// (columns - 1); narrower rows are each path's own business.
template <typename Lanes>
inline void ApplyChangeListBlocks(const uint16_t* topLeft, ptrdiff_t sourceStride,
                                  int32_t kernelRows, const int16_t* changes, int32_t columns,
                                  int64_t* accumulators) {
    ChangeListWalk walk = StartChangeListWalk(topLeft, sourceStride, kernelRows, changes);
    DuoChunk chunk;
    while (FillDuoChunk(walk, chunk)) ApplyChunk<Lanes>(chunk, columns - 1, accumulators);
}

}  // namespace
