// The vector paths of the 16-bit range-weighted smoothing, written once over a set of lanes:
// blocks of output columns side by side in double vectors, each output column in one lane with
// its own weight sum and weighted sum. A lane adds exactly what the plain path adds
// (SmoothOneSample), in the same order, so every path gives the same bits; the block's several
// independent pairs of sums only hide the latency of the additions. The SSE2 and the AVX2 file
// each instantiate the body with their own lanes.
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
//   Lower, Upper  the Parts of a Wide: its lower and its upper lanes, in column order
//   ToDouble      a Part's lanes converted to double
//   LoadWeights   the weights of a Part's differences, converted to double
//   Zero, Add, Mul, Store (to memory aligned to the vector)
#pragma once

#include <cstddef>
#include <cstdint>

#include "smoothing/range_smooth16_kernels.h"
#include "smoothing/range_smooth16_window.h"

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

// Outputs column .. column + kBlockColumns - 1 of one row. Reads source columns column - r to
// column + kBlockColumns - 1 + r of the rows row - r to row + r.
template <class Lanes>
inline void SmoothBlock(const RangeSmooth16Plane& plane, int32_t row, int32_t column,
                        uint16_t* output) {
    using Doubles = typename Lanes::Doubles;
    constexpr int kBlockColumns = Lanes::kBlockColumns;
    constexpr int kVectors = kBlockColumns / Lanes::kDoubleLanes;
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
    alignas(32) double weightSums[kBlockColumns], weightedSums[kBlockColumns];
    for (int vector = 0; vector < kVectors; ++vector) {
        Lanes::Store(weightSums + Lanes::kDoubleLanes * vector, weightSum[vector]);
        Lanes::Store(weightedSums + Lanes::kDoubleLanes * vector, weightedSum[vector]);
    }
    for (int lane = 0; lane < kBlockColumns; ++lane)
        output[lane] = FinishSample(weightedSums[lane], weightSums[lane]);
}

// The whole plane: each row in whole blocks from column 0, then the columns past the last
// whole block one by one through the plain per-sample sums, which add in the same order.
template <class Lanes>
inline void SmoothPlaneInBlocks(const RangeSmooth16Plane& plane) {
    constexpr int32_t kBlockColumns = Lanes::kBlockColumns;
    const int32_t blockEnd = plane.columns - plane.columns % kBlockColumns;
    for (int32_t row = 0; row < plane.rows; ++row) {
        uint16_t* output = PlaneRow(plane.destination, row);
        for (int32_t column = 0; column < blockEnd; column += kBlockColumns)
            SmoothBlock<Lanes>(plane, row, column, output + column);
        for (int32_t column = blockEnd; column < plane.columns; ++column)
            output[column] = SmoothOneSample(plane, row, column);
    }
}

}  // namespace
