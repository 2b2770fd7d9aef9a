// The blocks straight from the source: the strategy for radii too large for the ring of row
// pairs (above 32, range_smooth16_plan.h). Each block of kBlockColumns output columns of one row
// reads its window from the source plane itself, the differences formed a vector at a time.
// No scratch beyond the sums, so any radius fits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_lanes.h"

namespace {

// Adds the weights of one half of a block's lanes and their products with the samples to the
// half's two pairs of sums: the lower Part's to [0], the upper Part's to [1]. A product v * w
// is exact in double, so only the additions round.
template <SourceBlockLanes Lanes>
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
template <SourceBlockLanes Lanes>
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

// Outputs column .. column + kBlockColumns - 1 of one row straight from the source. Reads
// source columns column - r to column + kBlockColumns - 1 + r of the rows row - r to row + r.
template <SourceBlockLanes Lanes>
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

// The whole plane: the whole blocks of every row straight from the source, then the columns
// past the last whole block one by one. Any radius of at least 1.
template <SourceBlockLanes Lanes>
inline void SmoothPlaneFromSource(const RangeSmooth16Plane& plane) {
    constexpr int32_t kBlockColumns = Lanes::kBlockColumns;
    const int32_t blocksEnd = plane.columns - plane.columns % kBlockColumns;
    for (int32_t row = 0; row < plane.rows; ++row) {
        uint16_t* output = PlaneRow(plane.destination, row);
        for (int32_t column = 0; column < blocksEnd; column += kBlockColumns)
            SmoothBlockFromSource<Lanes>(plane, row, column, output + column);
    }
    SmoothColumnsOneByOne(plane, blocksEnd);
}

}  // namespace
