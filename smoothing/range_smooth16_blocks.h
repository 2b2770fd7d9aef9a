// The vector paths of the 16-bit range-weighted smoothing, written once over a set of lanes:
// blocks of output columns side by side in double vectors, each output column in one lane with
// its own weight sum and weighted sum. A lane adds exactly what the plain path adds
// (SmoothOneSample), in the same order, so every path gives the same bits; the block's several
// independent pairs of sums only hide the latency of the additions. The SSE2 and the AVX2 file
// each instantiate the body with their own lanes.
//
// Where the work goes: a window term costs one weight load, its widening to double, two
// additions and one multiplication; besides those, half an index load and a shift or a sign
// extension. The samples are widened to double once per source row, into a ring of the 2r + 1
// rows the current output row reads, so the products take their samples with a plain vector
// load. The weight indices (centre minus sample) are formed a whole vector at a time, into a
// small buffer that the weight loads read two indices at a time. The divisions, rounding and
// clamping of the means are done a vector at a time too. Radii too large for the ring's
// scratch take the blocks straight from the source (SmoothBlockFromSource).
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
//   FinishEight   FinishSample of 8 lanes whose sums lie in memory (aligned to the vector):
//                 weighted sum over weight sum, +0.5, truncated as cvttsd2si truncates,
//                 clamped to 0..32768, stored as 8 samples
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

// The scratch of the ring path, on the stack of the call: the ring of widened rows and two
// buffers of weight indices. kRingDoubles bounds the ring, kRingLargestWindow the window; a
// tile of columns is as wide as the ring allows, at most kTileColumns.
constexpr ptrdiff_t kRingDoubles = 8192;  // 64 KiB
constexpr ptrdiff_t kTileColumns = 256;
constexpr ptrdiff_t kRingLargestWindow = 65;  // radius 32

// The widest whole number of blocks whose ring (2r + 1 rows of the tile and r columns on
// either side) fits the scratch; 0 when not even one block fits.
template <class Lanes>
inline ptrdiff_t RingTileColumns(ptrdiff_t radius) {
    if (2 * radius + 1 > kRingLargestWindow) return 0;
    const ptrdiff_t rowDoubles = kRingDoubles / (2 * radius + 1) - 2 * radius;
    ptrdiff_t columns = rowDoubles < kTileColumns ? rowDoubles : kTileColumns;
    columns -= columns % Lanes::kBlockColumns;
    return columns > 0 ? columns : 0;
}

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
template <class Lanes>
inline void AddWindowRow(const float* weights, const int32_t* differences, const double* ringRow,
                         ptrdiff_t size, typename Lanes::Doubles weightSum[4],
                         typename Lanes::Doubles weightedSum[4]) {
    using Doubles = typename Lanes::Doubles;
    constexpr int kLanes = Lanes::kDoubleLanes;
    for (ptrdiff_t dx = 0; dx < size; ++dx, differences += Lanes::kBlockColumns) {
        for (int vector = 0; vector < 4; ++vector) {
            const Doubles weight = Lanes::LoadWeightsAt(weights, differences + kLanes * vector);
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
template <class Lanes, int kRadius>
inline void SmoothTile(const RangeSmooth16Plane& plane, int32_t tileColumn, int32_t tileWidth,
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
                AddWindowRow<Lanes>(plane.weights, current, windowRing[dy] + block, size,
                                    weightSum, weightedSum);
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
    const int32_t blockEnd = plane.columns - plane.columns % kBlockColumns;
    const ptrdiff_t tileColumns = RingTileColumns<Lanes>(plane.radius);
    if (tileColumns > 0 && blockEnd > 0) {
        double ring[kRingDoubles];
        int32_t differences[2 * kRingLargestWindow * kBlockColumns];
        for (int32_t column = 0; column < blockEnd; column += int32_t(tileColumns)) {
            const int32_t width =
                blockEnd - column < tileColumns ? blockEnd - column : int32_t(tileColumns);
            switch (plane.radius) {
                case 1: SmoothTile<Lanes, 1>(plane, column, width, ring, differences); break;
                case 2: SmoothTile<Lanes, 2>(plane, column, width, ring, differences); break;
                case 3: SmoothTile<Lanes, 3>(plane, column, width, ring, differences); break;
                default: SmoothTile<Lanes, 0>(plane, column, width, ring, differences); break;
            }
        }
    }
    for (int32_t row = 0; row < plane.rows; ++row) {
        uint16_t* output = PlaneRow(plane.destination, row);
        if (tileColumns == 0)
            for (int32_t column = 0; column < blockEnd; column += kBlockColumns)
                SmoothBlockFromSource<Lanes>(plane, row, column, output + column);
        for (int32_t column = blockEnd; column < plane.columns; ++column)
            output[column] = SmoothOneSample(plane, row, column);
    }
}

}  // namespace
