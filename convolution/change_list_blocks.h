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
// across groups; the group rule bounds only one group's partial sums, in any order and at
// every point of the passes over the row. Within that, every sum
// is an exact integer, so the order of the additions changes no bit.
//
// Tail: when the target columns are not a multiple of the block width, the last block is moved
// back to end at the last target column, and the lanes that earlier blocks already covered are
// dropped. It reads only columns that lie within the targets, as every other block does.
//
// Everything here sits in an anonymous namespace: the AVX2 file includes this header too, and
// its copies (compiled for AVX2) must never stand in for the baseline ones at link time.
//
// The lanes a body runs on are a ChangeListLanes type (below).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "convolution/change_list_step.h"
#include "convolution/change_pair_chunks.h"

namespace {

// The lanes of the change-list blocks:
//   Vector          a vector of 16-bit samples, or of 32-bit lane sums;
//   kBlockColumns   output columns per block: the samples one Vector holds (a compile-time
//                   constant, even and above 0);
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
//   Store(lanes, to) the kBlockColumns / 2 lane sums of one vector to `to`, unaligned;
//   LoadSums(from)   the same back, unaligned.
template <class L>
concept ChangeListLanes = requires(typename L::Vector v, typename L::Vector& low,
                                   typename L::Vector& high, const uint16_t* samples,
                                   int32_t changes, int64_t bias, int64_t* accumulators,
                                   int32_t* to, const int32_t* from) {
    typename std::integral_constant<int32_t, L::kBlockColumns>;
    requires L::kBlockColumns > 0 && L::kBlockColumns % 2 == 0;
    { L::Zero() } -> std::same_as<typename L::Vector>;
    { L::Load(samples) } -> std::same_as<typename L::Vector>;
    { L::FlipSign(v) } -> std::same_as<typename L::Vector>;
    L::MultiplyAdd(v, v, changes, low, high);
    L::InColumnOrder(v, v, low, high);
    L::AddWidened(v, bias, accumulators);
    L::Store(v, to);
    { L::LoadSums(from) } -> std::same_as<typename L::Vector>;
};

// One group's lane sums over one block, in column order.
template <ChangeListLanes Lanes>
struct BlockSums {
    typename Lanes::Vector front;  // block columns 0 to kBlockColumns / 2 - 1
    typename Lanes::Vector back;   // block columns kBlockColumns / 2 to kBlockColumns - 1
};

// Adds the products of duoCount duos for the block of columns blockStart on to the 32-bit lane
// sums low and high (in the interleaved order of MultiplyAdd).
template <ChangeListLanes Lanes>
inline void AddDuoProducts(const ChangeDuo* duos, int32_t duoCount, ptrdiff_t blockStart,
                           typename Lanes::Vector& low, typename Lanes::Vector& high) {
    using Vector = typename Lanes::Vector;
    for (int32_t i = 0; i < duoCount; ++i) {
        const ChangeDuo& duo = duos[i];
        const Vector first = Lanes::FlipSign(Lanes::Load(duo.first + blockStart));
        const Vector second = Lanes::FlipSign(Lanes::Load(duo.second + blockStart));
        Lanes::MultiplyAdd(first, second, duo.changes, low, high);
    }
}

// Adds lanes firstNewLane to kBlockColumns - 1 of the block only: the moved-back tail block.
template <ChangeListLanes Lanes>
inline void AddLanesFrom(const BlockSums<Lanes>& sums, int64_t bias, int32_t firstNewLane,
                         int64_t* accumulators) {
    int32_t lanes[Lanes::kBlockColumns];
    Lanes::Store(sums.front, lanes);
    Lanes::Store(sums.back, lanes + Lanes::kBlockColumns / 2);
    for (int32_t lane = firstNewLane; lane < Lanes::kBlockColumns; ++lane)
        accumulators[lane] += int64_t(lanes[lane]) + bias;
}

// One group's finished lane sums of one block (low and high as MultiplyAdd leaves them) into
// the block's accumulators with the group's bias: all lanes of a full block, lanes
// firstNewLane on of the moved-back tail block.
template <ChangeListLanes Lanes>
inline void AddBlockSums(typename Lanes::Vector low, typename Lanes::Vector high, int64_t bias,
                         bool fullBlock, int32_t firstNewLane, int64_t* accumulators) {
    BlockSums<Lanes> ordered;
    Lanes::InColumnOrder(low, high, ordered.front, ordered.back);
    if (fullBlock) {
        Lanes::AddWidened(ordered.front, bias, accumulators);
        Lanes::AddWidened(ordered.back, bias, accumulators + Lanes::kBlockColumns / 2);
    } else {
        AddLanesFrom<Lanes>(ordered, bias, firstNewLane, accumulators);
    }
}

// Duos per pass over the row: each pass streams this many pairs' source runs once, left to
// right, and keeps the group's lane sums of the whole row in `partial` between passes.
constexpr int32_t kDuosPerPass = 32;

// accumulators[1 + x] for target columns x = 0 to targets - 1, targets >= kBlockColumns.
// Blocks of kBlockColumns columns, the last one moved back to end at the last target column.
// A group of up to kDuosPerPass duos is summed block by block; a larger one kDuosPerPass duos
// at a time over all blocks of the row, its 32-bit lane sums kept per block in `partial` (the
// source runs of a pass then stay in the first-level cache from block to block); once the
// group is done they are widened and added to the accumulators with the group's bias.
template <ChangeListLanes Lanes>
inline void ApplyChunk(const DuoChunk& chunk, int32_t targets, int64_t* accumulators) {
    using Vector = typename Lanes::Vector;
    constexpr int32_t kBlockColumns = Lanes::kBlockColumns;
    constexpr int32_t kHalf = kBlockColumns / 2;
    const int32_t fullBlocks = targets / kBlockColumns;
    const int32_t tailStart = targets - kBlockColumns;
    const int32_t blockCount = fullBlocks + (fullBlocks * kBlockColumns == targets ? 0 : 1);
    int32_t partial[kTileColumns + kBlockColumns];  // per block: low lanes, then high lanes
    for (int32_t g = 0; g < chunk.groupCount; ++g) {
        const DuoGroup& group = chunk.groups[g];
        if (group.duoCount <= kDuosPerPass) {
            // One pass: each block's sums go to the accumulators at once.
            for (int32_t block = 0; block < blockCount; ++block) {
                const ptrdiff_t blockStart = block < fullBlocks ? block * kBlockColumns : tailStart;
                Vector low = Lanes::Zero(), high = Lanes::Zero();
                AddDuoProducts<Lanes>(chunk.duos + group.firstDuo, group.duoCount, blockStart,
                                      low, high);
                AddBlockSums<Lanes>(low, high, group.bias, block < fullBlocks,
                                    fullBlocks * kBlockColumns - tailStart,
                                    accumulators + 1 + blockStart);
            }
            continue;
        }
        for (int32_t done = 0; done < group.duoCount; done += kDuosPerPass) {
            const ChangeDuo* duos = chunk.duos + group.firstDuo + done;
            const int32_t duoCount =
                group.duoCount - done < kDuosPerPass ? group.duoCount - done : kDuosPerPass;
            for (int32_t block = 0; block < blockCount; ++block) {
                int32_t* sums = partial + block * kBlockColumns;
                Vector low = done == 0 ? Lanes::Zero() : Lanes::LoadSums(sums);
                Vector high = done == 0 ? Lanes::Zero() : Lanes::LoadSums(sums + kHalf);
                const ptrdiff_t blockStart = block < fullBlocks ? block * kBlockColumns : tailStart;
                AddDuoProducts<Lanes>(duos, duoCount, blockStart, low, high);
                Lanes::Store(low, sums);
                Lanes::Store(high, sums + kHalf);
            }
        }
        for (int32_t block = 0; block < blockCount; ++block) {
            const int32_t* sums = partial + block * kBlockColumns;
            const ptrdiff_t blockStart = block < fullBlocks ? block * kBlockColumns : tailStart;
            AddBlockSums<Lanes>(Lanes::LoadSums(sums), Lanes::LoadSums(sums + kHalf), group.bias,
                                block < fullBlocks, fullBlocks * kBlockColumns - tailStart,
                                accumulators + 1 + blockStart);
        }
    }
}

// The change-list step (change_list_step.h) for rows of at least kBlockColumns target columns
// (columns - 1); narrower rows are each path's own business.
template <ChangeListLanes Lanes>
inline void ApplyChangeListBlocks(const uint16_t* topLeft, ptrdiff_t sourceStride,
                                  int32_t kernelRows, const int16_t* changes, int32_t columns,
                                  int64_t* accumulators) {
    ChangeListWalk walk = StartChangeListWalk(topLeft, sourceStride, kernelRows, changes);
    DuoChunk chunk;
    while (FillDuoChunk(walk, chunk)) ApplyChunk<Lanes>(chunk, columns - 1, accumulators);
}

}  // namespace
