// The 8-bit median's code paths called by name, each against the sorting reference on the same
// planes: at radii 1 and 2 the module runs comparator networks, so the sliding histogram at
// those radii is reached only from here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "median/median_small_radius.h"
#include "median/median16_scale.h"
#include "median/median8_column_histograms.h"
#include "median/median8_scale.h"
#include "median/median_histogram.h"
#include "tests/reference/median_reference.h"
#include "tests/support/planes.h"

namespace {

using testing_support::Plane;
using testing_support::Random;

// Every width from 1 to three vector blocks and beyond covers each tail of the 16-lane loop.
TEST(Median8SmallRadiusPaths, NetworksAndHistogramMatchSortedWindow) {
    Random random(31337);
    for (int radius : {1, 2})
    for (int columns = 1; columns <= 70; ++columns) {
        for (bool bottomUp : {false, true}) {
            const int rows = int(random.Between(1, 4));
            const bool twoValues = columns % 3 == 0;  // ties at the target rank
            Plane<uint8_t> source(rows, columns, radius, int(random.Between(0, 3)), bottomUp,
                                  0);
            for (uint8_t& sample : source.storage)
                sample = uint8_t(twoValues ? random.Between(0, 1) : random.Between(0, 255));
            const std::vector<uint8_t> expected = reference::MedianBySorting<uint8_t>(
                [&](int y, int x) { return source.at(y, x); }, rows, columns, radius);

            std::vector<uint8_t> network(expected.size(), 0xA7), histogram(expected.size(), 0x5C);
            Median8Network(VectorPath::kSse2, radius, source.origin(), source.StrideBytes(),
                           network.data(), columns, rows, columns);
            if (FastestVectorPath() == VectorPath::kAvx2) {
                std::vector<uint8_t> wide(expected.size(), 0xA7);
                Median8NetworkAvx2(radius, source.origin(), source.StrideBytes(), wide.data(),
                                   columns, rows, columns);
                ASSERT_EQ(wide, expected) << "AVX2, radius " << radius << ", " << columns
                                          << " columns, bottom-up " << bottomUp;
            }
            median_detail::MedianPlane<Median8Scale, uint16_t>(
                source.origin(), source.StrideBytes(), histogram.data(), columns, rows, columns,
                radius);
            ASSERT_EQ(network, expected) << "radius " << radius << ", " << columns
                                         << " columns, bottom-up " << bottomUp;
            ASSERT_EQ(histogram, expected) << "radius " << radius << ", " << columns
                                           << " columns, bottom-up " << bottomUp;
        }
    }
}

// The 16-bit network has 8 lanes; samples above 32768 count as 32768 in both paths.
TEST(Median16SmallRadiusPaths, NetworksAndHistogramMatchSortedWindow) {
    Random random(27182);
    for (int radius : {1, 2})
    for (int columns = 1; columns <= 40; ++columns) {
        for (bool bottomUp : {false, true}) {
            const int rows = int(random.Between(1, 4));
            const int content = columns % 3;  // random, ties, above full scale
            Plane<uint16_t> source(rows, columns, radius, int(random.Between(0, 3)), bottomUp,
                                   0);
            for (uint16_t& sample : source.storage)
                sample = uint16_t(content == 0   ? random.Between(0, 32768)
                                  : content == 1 ? 32767 + random.Between(0, 1)
                                                 : random.Between(0, 65535));
            const std::vector<uint16_t> expected = reference::MedianBySorting<uint16_t>(
                [&](int y, int x) { return std::min<uint16_t>(source.at(y, x), 32768); }, rows,
                columns, radius);

            std::vector<uint16_t> network(expected.size(), 0xA7), histogram(expected.size(), 0x5C);
            const ptrdiff_t outputStride = ptrdiff_t(columns) * 2;
            Median16Network(VectorPath::kSse2, radius, source.origin(), source.StrideBytes(),
                            network.data(), outputStride, rows, columns);
            if (FastestVectorPath() == VectorPath::kAvx2) {
                std::vector<uint16_t> wide(expected.size(), 0xA7);
                Median16NetworkAvx2(radius, source.origin(), source.StrideBytes(), wide.data(),
                                    outputStride, rows, columns);
                ASSERT_EQ(wide, expected) << "AVX2, radius " << radius << ", " << columns
                                          << " columns, bottom-up " << bottomUp;
            }
            median_detail::MedianPlane<Median16Scale, uint16_t>(
                source.origin(), source.StrideBytes() / 2,
                reinterpret_cast<uint8_t*>(histogram.data()), outputStride, rows, columns,
                radius);
            ASSERT_EQ(network, expected) << "radius " << radius << ", " << columns
                                         << " columns, bottom-up " << bottomUp;
            ASSERT_EQ(histogram, expected) << "radius " << radius << ", " << columns
                                           << " columns, bottom-up " << bottomUp;
        }
    }
}

// The column histograms work in strips of 512 - 2r output columns: widths on both sides of one
// and two strip borders, at the smallest and largest radius they serve and between.
TEST(Median8ColumnHistogramPaths, MatchSortedWindowAcrossStrips) {
    struct Shape {
        int radius, rows, columns;
    } const shapes[] = {
        {1, 4, 509},   {1, 3, 510},   {1, 3, 511},  {2, 5, 37},    {3, 6, 505},  {3, 3, 506},
        {3, 3, 507},   {3, 2, 1013},  {4, 9, 1},    {7, 12, 40},   {15, 20, 70}, {40, 3, 431},
        {40, 3, 432},  {40, 2, 433},  {127, 2, 257}, {127, 2, 259}, {127, 1, 517}, {127, 3, 1},
    };
    Random random(424242);
    for (const Shape& shape : shapes) {
        for (int content = 0; content < 3; ++content) {
            const bool bottomUp = content == 1;
            Plane<uint8_t> source(shape.rows, shape.columns, shape.radius,
                                  int(random.Between(0, 3)), bottomUp, 0);
            for (uint8_t& sample : source.storage)
                sample = uint8_t(content == 0   ? random.Between(0, 255)
                                 : content == 1 ? random.Between(15, 16)  // ties, a block border
                                                : random.Between(0, 3) * 85);
            const std::vector<uint8_t> expected = reference::MedianBySorting<uint8_t>(
                [&](int y, int x) { return source.at(y, x); }, shape.rows, shape.columns,
                shape.radius);
            std::vector<uint8_t> output(expected.size(), 0xA7);
            Median8ColumnHistograms(source.origin(), source.StrideBytes(), output.data(),
                                    shape.columns, shape.rows, shape.columns, shape.radius);
            ASSERT_EQ(output, expected) << "radius " << shape.radius << ", " << shape.rows
                                        << " x " << shape.columns << ", content " << content;
        }
    }
}

}  // namespace
