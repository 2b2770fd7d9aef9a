// The radius-1 index blocks: whole blocks of kBlockColumns output columns of one row, through a
// ring of the three widened source rows, with the weight indices of a block formed a vector at
// a time into a small buffer. At radius 1 this measures faster than the ring of row pairs
// (range_smooth16_row_pairs.h): a block has twice the sums in flight, and a window of 9 terms
// leaves the pairs little to share. The plan sends radius 1 here, and only radius 1 is
// instantiated (range_smooth16_plan.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_lanes.h"

namespace {

constexpr int32_t kIndexBlockRadius = 1;
constexpr ptrdiff_t kIndexBlockWindow = 2 * kIndexBlockRadius + 1;
// Output columns of one tile of the ring: wider tiles measured no faster.
constexpr ptrdiff_t kIndexBlockTileColumns = 256;

// The weight indices of one block and one window row: for every dx (0 to 2r) the block's
// kBlockColumns differences centre minus sample, dx-major. `windowRow` addresses the sample
// left of the block's first column by r.
template <IndexBlockLanes Lanes>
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
template <IndexBlockLanes Lanes, bool kCentreRow>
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
            const Doubles weight =
                kCentreRow && 2 * dx + 1 == size
                    ? centreWeight
                    : Lanes::LoadWeightsAt(weights, differences + kLanes * vector);
            const Doubles value = Lanes::LoadDoubles(ringRow + dx + kLanes * vector);
            weightSum[vector] = Lanes::Add(weightSum[vector], weight);
            weightedSum[vector] = Lanes::Add(weightedSum[vector], Lanes::Mul(value, weight));
        }
    }
}

// Widens `count` samples of a source row to double: a row of the ring.
inline void WidenToDoubles(const uint16_t* samples, ptrdiff_t count, double* into) {
    for (ptrdiff_t x = 0; x < count; ++x) into[x] = double(samples[x]);
}

// The whole blocks of the plane's columns `tileColumn` .. + `tileWidth` - 1, every row, through
// the ring: before output row y the ring holds source rows y - r .. y + r of the tile's
// columns and r more on either side; each row is widened once, when y + r first needs it.
// kRadius is the plane's radius, known at compile time, so that the loops over a window row
// unroll.
// Inlined into SmoothPlaneInIndexBlocks by force: called apart (as GCC chose once the AVX2 file
// held two instantiations) it ran about 8 % slower.
template <IndexBlockLanes Lanes, int kRadius>
[[gnu::always_inline]] inline void SmoothTileOfIndices(const RangeSmooth16Plane& plane,
                                                       int32_t tileColumn, int32_t tileWidth,
                                                       double* ring, int32_t* differences) {
    using Doubles = typename Lanes::Doubles;
    constexpr int kBlockColumns = Lanes::kBlockColumns;
    constexpr ptrdiff_t radius = kRadius;
    constexpr ptrdiff_t size = 2 * radius + 1;
    const ptrdiff_t ringStep = tileWidth + 2 * radius;
    const ptrdiff_t differenceStep = size * kBlockColumns;
    const auto sourceRow = [&](ptrdiff_t y) {
        return PlaneRow(plane.source, y) + tileColumn - radius;
    };
    const auto ringRow = [&](ptrdiff_t y) { return ring + ((y + radius) % size) * ringStep; };

    for (ptrdiff_t y = -radius; y < radius; ++y)
        WidenToDoubles(sourceRow(y), ringStep, ringRow(y));
    const Doubles centreWeight = Lanes::Broadcast(double(plane.weights[0]));
    alignas(32) double rowWeightSums[kIndexBlockTileColumns];
    alignas(32) double rowWeightedSums[kIndexBlockTileColumns];
    const uint16_t* windowSource[size];
    const double* windowRing[size];
    for (int32_t row = 0; row < plane.rows; ++row) {
        WidenToDoubles(sourceRow(row + radius), ringStep, ringRow(row + radius));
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

// The whole plane at radius 1 (plane.radius must be 1): the whole blocks of every row through
// the ring, tile after tile of columns, then the columns past the last whole block one by one.
template <IndexBlockLanes Lanes>
inline void SmoothPlaneInIndexBlocks(const RangeSmooth16Plane& plane) {
    constexpr int32_t kBlockColumns = Lanes::kBlockColumns;
    static_assert(kIndexBlockTileColumns % kBlockColumns == 0);
    const int32_t blocksEnd = plane.columns - plane.columns % kBlockColumns;
    if (blocksEnd > 0) {
        double ring[kIndexBlockWindow * (kIndexBlockTileColumns + 2 * kIndexBlockRadius)];
        int32_t differences[2 * kIndexBlockWindow * kBlockColumns];
        for (int32_t column = 0; column < blocksEnd; column += int32_t(kIndexBlockTileColumns)) {
            const int32_t width = blocksEnd - column < kIndexBlockTileColumns
                                      ? blocksEnd - column
                                      : int32_t(kIndexBlockTileColumns);
            SmoothTileOfIndices<Lanes, kIndexBlockRadius>(plane, column, width, ring,
                                                          differences);
        }
    }
    SmoothColumnsOneByOne(plane, blocksEnd);
}

}  // namespace
