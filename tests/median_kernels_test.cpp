// The medians' code paths called by name, each against the sorting reference on the same
// planes: every entry of the comparator networks' tables, one test instance per entry, and the
// two histograms. At radii 1 and 2 the module runs the networks, so the sliding histogram at
// those radii is reached only from here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/plane_ref.h"
#include "median/median16_coarse_fine.h"
#include "median/median16_scale.h"
#include "median/median16_sorting_tiles.h"
#include "median/median8_column_histograms.h"
#include "median/median8_scale.h"
#include "median/median8_sorting_tiles.h"
#include "median/median_histogram.h"
#include "median/median_plan.h"
#include "median/median_small_radius.h"
#include "tests/reference/median_reference.h"
#include "tests/support/code_paths.h"
#include "tests/support/planes.h"

namespace {

using testing_support::Plane;
using testing_support::Random;

template <typename Sample>
PlaneRef<const Sample> SourceOf(Plane<Sample>& plane) {
    return PlaneFromByteStride<const Sample>(plane.origin(), plane.StrideBytes());
}

// The 8-bit planes at the network radii: every width from 1 to 70, which covers each tail of
// the 16-lane and the 32-lane loops and both sides of the AVX2 path's width gate, top-down and
// bottom-up, with ties at the target rank for every third width. check(radius, source,
// expected) sees each; a fatal failure ends the walk.
template <typename Check>
void ForEachNetworkPlane8(Check check) {
    Random random(31337);
    for (int radius : {1, 2})
        for (int columns = 1; columns <= 70; ++columns)
            for (bool bottomUp : {false, true}) {
                const int rows = int(random.Between(1, 4));
                const bool twoValues = columns % 3 == 0;  // ties at the target rank
                Plane<uint8_t> source(rows, columns, radius, int(random.Between(0, 3)),
                                      bottomUp, 0);
                for (uint8_t& sample : source.storage)
                    sample = uint8_t(twoValues ? random.Between(0, 1) : random.Between(0, 255));
                const std::vector<uint8_t> expected = reference::MedianBySorting<uint8_t>(
                    [&](int y, int x) { return source.at(y, x); }, rows, columns, radius);
                check(radius, source, expected);
                if (testing::Test::HasFatalFailure()) return;
            }
}

// The 16-bit planes: 8 and 16 lanes, widths 1 to 40; every third width has random samples,
// ties or samples above full scale, which count as 32768 on every path.
template <typename Check>
void ForEachNetworkPlane16(Check check) {
    Random random(27182);
    for (int radius : {1, 2})
        for (int columns = 1; columns <= 40; ++columns)
            for (bool bottomUp : {false, true}) {
                const int rows = int(random.Between(1, 4));
                const int content = columns % 3;  // random, ties, above full scale
                Plane<uint16_t> source(rows, columns, radius, int(random.Between(0, 3)),
                                       bottomUp, 0);
                for (uint16_t& sample : source.storage)
                    sample = uint16_t(content == 0   ? random.Between(0, 32768)
                                      : content == 1 ? 32767 + random.Between(0, 1)
                                                     : random.Between(0, 65535));
                const std::vector<uint16_t> expected = reference::MedianBySorting<uint16_t>(
                    [&](int y, int x) { return std::min<uint16_t>(source.at(y, x), 32768); },
                    rows, columns, radius);
                check(radius, source, expected);
                if (testing::Test::HasFatalFailure()) return;
            }
}

template <typename Sample>
std::string Describe(int radius, const Plane<Sample>& source) {
    return "radius " + std::to_string(radius) + ", " + std::to_string(source.rows) + " x " +
           std::to_string(source.columns) + ", bottom-up " + std::to_string(source.bottomUp);
}

class Median8NetworkPaths : public testing::TestWithParam<CodePath<Median8NetworkPath>> {
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

TEST_P(Median8NetworkPaths, MatchSortedWindow) {
    const auto path = GetParam().function;
    ForEachNetworkPlane8([path](int radius, Plane<uint8_t>& source,
                                const std::vector<uint8_t>& expected) {
        // Every byte is a legal median: two fills show an output left unwritten.
        for (uint8_t fill : {0x00, 0xFF}) {
            std::vector<uint8_t> output(expected.size(), fill);
            path(radius, SourceOf(source), {output.data(), source.columns}, source.rows,
                 source.columns);
            ASSERT_EQ(output, expected) << Describe(radius, source) << ", fill " << int(fill);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Paths, Median8NetworkPaths, testing::ValuesIn(kMedian8NetworkPaths),
                         PathName());

class Median16NetworkPaths : public testing::TestWithParam<CodePath<Median16NetworkPath>> {
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

TEST_P(Median16NetworkPaths, MatchSortedWindow) {
    const auto path = GetParam().function;
    ForEachNetworkPlane16([path](int radius, Plane<uint16_t>& source,
                                 const std::vector<uint16_t>& expected) {
        std::vector<uint16_t> output(expected.size(), 0xA7A7);  // above any median
        path(radius, SourceOf(source), {output.data(), source.columns}, source.rows,
             source.columns);
        ASSERT_EQ(output, expected) << Describe(radius, source);
    });
}

class Median8SortingTilePaths : public testing::TestWithParam<CodePath<Median8TilePath>> {
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Paths, Median16NetworkPaths, testing::ValuesIn(kMedian16NetworkPaths),
                         PathName());

// The sorting tiles at every radius each path is built for (median_plan.h: 3 to 5 for 8-bit
// samples, 3 to 8 on SSE2 and 3 to 9 on AVX2 lanes for 16-bit ones), on planes that cut their
// tiles, vectors and strips at every place: all widths from 1 to 70 at the smallest, a middle and
// the largest radius (every tail of 8, 16 and 32 lanes, and the planes narrower than a vector,
// which go on to other lanes or methods), a few widths at the others, two widths across a strip
// border, heights from 1 to 9 (none or some rows of a last tile of height 2 to 6 left over), padded
// rows (odd steps) and bottom-up ones. draw(content, random) gives the samples of one of kContents
// kinds, clamp maps a sample to the value the median counts it as. Each plane runs with both output
// fills, so that an output left unwritten shows whatever the samples.
template <typename Sample, typename Path, typename Draw, typename Clamp>
void CheckSortingTiles(Path path, int firstRadius, int lastRadius, int middleRadius,
                       int kContents, Draw draw, Clamp clamp) {
    Random random(60221);
    auto check = [&](int radius, int rows, int columns, int content) {
        const bool bottomUp = (rows + columns) % 2 == 1;
        Plane<Sample> source(rows, columns, radius, int(random.Between(0, 3)), bottomUp, 0);
        for (Sample& sample : source.storage) sample = draw(content, random);
        const std::vector<Sample> expected = reference::MedianBySorting<Sample>(
            [&](int y, int x) { return clamp(source.at(y, x)); }, rows, columns, radius);
        for (Sample fill : {Sample(0), Sample(~Sample(0))}) {
            std::vector<Sample> output(expected.size(), fill);
            path(radius, SourceOf(source), {output.data(), columns}, rows, columns);
            ASSERT_EQ(output, expected) << Describe(radius, source) << ", content " << content
                                        << ", fill " << int(fill);
        }
    };
    for (int radius = firstRadius; radius <= lastRadius; ++radius) {
        const bool everyWidth =
            radius == firstRadius || radius == middleRadius || radius == lastRadius;
        for (int columns = 1; columns <= 70; ++columns) {
            if (!everyWidth && columns % 8 != 0 && columns % 8 != 1 && columns % 8 != 7)
                continue;
            const int rows = int(random.Between(1, 9));
            check(radius, rows, columns, columns % kContents);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    for (int columns : {1025, 1040}) {
        check(firstRadius, 5, columns, 0);
        check(lastRadius, 4, columns, 1);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// 8-bit samples: random, two values (ties at the target rank), both sides of 127/128, uniform.
TEST_P(Median8SortingTilePaths, MatchSortedWindow) {
    CheckSortingTiles<uint8_t>(
        GetParam().function, kMedianSortingTilesFrom, kMedian8SortingTilesTo, 4, 5,
        [](int content, Random& random) {
            return uint8_t(content == 1   ? random.Between(100, 101)
                           : content == 2 ? 127 + random.Between(0, 1)
                           : content == 3 ? 77
                                          : random.Between(0, 255));
        },
        [](uint8_t sample) { return sample; });
}

INSTANTIATE_TEST_SUITE_P(Paths, Median8SortingTilePaths,
                         testing::ValuesIn(kMedian8SortingTilePaths), PathName());

class Median16SortingTilePaths : public testing::TestWithParam<CodePath<Median16TilePath>> {
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

// 16-bit samples: random over the whole range (above 32768 too, counted as 32768), within full
// scale, both sides of 32767/32768 (ties at the target rank), of 127/128, uniform 0, 32768 and
// 65535, and a window half above full scale.
TEST_P(Median16SortingTilePaths, MatchSortedWindow) {
    CheckSortingTiles<uint16_t>(
        GetParam().function, kMedianSortingTilesFrom, Median16SortingTilesTo(GetParam().isa), 7, 8,
        [](int content, Random& random) {
            switch (content) {
                case 1: return uint16_t(32767 + random.Between(0, 1));
                case 2: return uint16_t(127 + random.Between(0, 1));
                case 3: return uint16_t(0);
                case 4: return uint16_t(32768);
                case 5: return uint16_t(65535);
                case 6: return uint16_t(random.Between(0, 1) ? random.Between(32769, 65535)
                                                             : random.Between(32000, 32768));
                case 7: return uint16_t(random.Between(0, 32768));
                default: return uint16_t(random.Between(0, 65535));
            }
        },
        [](uint16_t sample) { return std::min<uint16_t>(sample, 32768); });
}

INSTANTIATE_TEST_SUITE_P(Paths, Median16SortingTilePaths,
                         testing::ValuesIn(kMedian16SortingTilePaths), PathName());

// The sliding histogram on the networks' planes.
TEST(MedianSlidingHistogram, MatchesSortedWindowAtNetworkRadii) {
    ForEachNetworkPlane8([](int radius, Plane<uint8_t>& source,
                            const std::vector<uint8_t>& expected) {
        for (uint8_t fill : {0x00, 0xFF}) {
            std::vector<uint8_t> output(expected.size(), fill);
            median_detail::MedianPlane<Median8Scale, uint16_t>(
                SourceOf(source), {output.data(), source.columns}, source.rows, source.columns,
                radius);
            ASSERT_EQ(output, expected)
                << "8-bit, " << Describe(radius, source) << ", fill " << int(fill);
        }
    });
    ForEachNetworkPlane16([](int radius, Plane<uint16_t>& source,
                             const std::vector<uint16_t>& expected) {
        std::vector<uint16_t> output(expected.size(), 0xA7A7);  // above any median
        median_detail::MedianPlane<Median16Scale, uint16_t>(
            SourceOf(source), {output.data(), source.columns}, source.rows, source.columns,
            radius);
        ASSERT_EQ(output, expected) << "16-bit, " << Describe(radius, source);
    });
}

// The banded coarse and fine counts: bands of 16 output rows, runs of up to 128 columns that
// need at most 31 fine blocks, group sums up to radius 40 (searched lane by lane), the moves'
// sample rows found sixteen columns at a time (one by one in the last columns). Shapes straddle
// the band height, the run length, the group switch (40/41), the sixteen-sample steps of the
// counting anew (windows narrower and wider than 16 samples), the sixteen-column chunks and the
// radii the module switches at (3, 127); contents put samples on both sides of the block
// borders, above full scale, in a few blocks, on a ramp whose medians climb through every block
// along the row (runs of the full length, held blocks given up for new ones), medians scattered
// over many blocks (runs cut short by the block limit), or make every window uniform. The
// output starts above full scale, which no median can be, so an unwritten output shows.
class Median16CoarseFinePaths : public testing::TestWithParam<CodePath<Median16CoarseFinePath>> {
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

enum class Content16 {
    kRandom, kBlockBorders, kSharedSlots, kAboveFullScale, kUniform0, kUniformFull, kRamp,
    kPlateaus
};

// The sample at column x, row y.
uint16_t Draw16(Content16 content, int y, int x, Random& random) {
    static const uint16_t kBorders[] = {127, 128, 32767, 32768};
    switch (content) {
        case Content16::kRamp:  // about 23 values a column, then full scale
            return uint16_t(std::clamp(23 * x + 7 * y + int(random.Between(0, 400)), 0, 32768));
        case Content16::kPlateaus:  // four levels in turn, 150 columns each, sloping down the rows
            return uint16_t(std::clamp(2000 + 6000 * (((x + 200) / 150) % 4) + 40 * y +
                                           int(random.Between(0, 1000)),
                                       0, 32768));
        case Content16::kRandom: return uint16_t(random.Between(0, 32768));
        case Content16::kBlockBorders: return kBorders[random.Between(0, 3)];
        case Content16::kSharedSlots:  // blocks 3, 35 and 67 all map to one slot
            return uint16_t(128 * (3 + 32 * random.Between(0, 2)) + random.Between(0, 127));
        case Content16::kAboveFullScale: return uint16_t(random.Between(0, 65535));
        case Content16::kUniform0: return 0;
        case Content16::kUniformFull: return 32768;
    }
    return 0;
}

TEST_P(Median16CoarseFinePaths, MatchSortedWindow) {
    const auto path = GetParam().function;
    struct Shape {
        int radius, rows, columns;
        Content16 content;
        bool bottomUp;
    } const shapes[] = {
        {3, 1, 1, Content16::kRandom, false},
        {3, 15, 17, Content16::kRandom, true},
        {3, 16, 9, Content16::kBlockBorders, false},
        {3, 17, 23, Content16::kSharedSlots, false},
        {3, 33, 40, Content16::kAboveFullScale, true},
        {4, 31, 5, Content16::kRandom, false},
        {4, 32, 6, Content16::kSharedSlots, true},
        {7, 20, 30, Content16::kBlockBorders, true},
        {7, 15, 40, Content16::kRandom, false},  // a band exactly as tall as its windows
        {12, 18, 21, Content16::kRandom, false},
        {13, 16, 3, Content16::kSharedSlots, false},
        {40, 17, 7, Content16::kAboveFullScale, false},
        {126, 2, 3, Content16::kRandom, true},
        {127, 1, 1, Content16::kBlockBorders, false},
        {127, 3, 4, Content16::kSharedSlots, false},
        {127, 2, 2, Content16::kAboveFullScale, true},
        {127, 2, 3, Content16::kUniform0, false},
        {127, 2, 3, Content16::kUniformFull, true},
        {3, 16, 129, Content16::kBlockBorders, false},
        {10, 16, 257, Content16::kAboveFullScale, true},
        {5, 16, 1000, Content16::kRandom, false},
        {6, 16, 1300, Content16::kPlateaus, false},
        {20, 17, 1300, Content16::kPlateaus, true},
        {20, 16, 600, Content16::kSharedSlots, true},
        {40, 16, 300, Content16::kRandom, false},
        {41, 16, 300, Content16::kRandom, true},
        {40, 17, 1500, Content16::kRamp, false},
        {41, 15, 1000, Content16::kRamp, true},
        {40, 16, 40, Content16::kUniformFull, false},
        {41, 16, 40, Content16::kUniform0, true},
        {40, 16, 260, Content16::kRamp, false},
        {127, 1, 260, Content16::kRamp, true},
    };
    Random random(16016);
    for (const Shape& shape : shapes) {
        Plane<uint16_t> source(shape.rows, shape.columns, shape.radius, int(random.Between(0, 3)),
                               shape.bottomUp, 0);
        for (uint16_t& sample : source.storage) sample = Draw16(shape.content, 0, 0, random);
        if (shape.content == Content16::kRamp || shape.content == Content16::kPlateaus)
            for (int y = -shape.radius; y < shape.rows + shape.radius; ++y)
                for (int x = -shape.radius; x < shape.columns + shape.radius; ++x)
                    source.at(y, x) = Draw16(shape.content, y, x, random);
        const std::vector<uint16_t> expected = reference::MedianBySorting<uint16_t>(
            [&](int y, int x) { return std::min<uint16_t>(source.at(y, x), 32768); }, shape.rows,
            shape.columns, shape.radius);
        std::vector<uint16_t> output(expected.size(), 0xA7A7);
        path(SourceOf(source), {output.data(), shape.columns}, shape.rows, shape.columns,
             shape.radius);
        ASSERT_EQ(output, expected) << Describe(shape.radius, source) << ", content "
                                    << int(shape.content);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Median16CoarseFinePaths,
                         testing::ValuesIn(kMedian16CoarseFinePaths), PathName());

// The column histograms, each path by name: they work in strips of 512 - 2r output columns, so
// widths sit on both sides of one and two strip borders, at every radius from 4 to 12 (the
// module switches from the sorting tiles after radius 5) and at a few up to 127; heights
// from 1 to 9 cut the rows anywhere. The contents move the median between the 16-value blocks
// in every way the lazy fine blocks meet: random samples (the median wanders between two
// blocks), ties on a block border, a ramp that carries it through every block and back (blocks
// left a few columns earlier are caught up), stripes that jump it across the range (blocks
// summed anew), the extreme values only and uniform windows. Padded rows and bottom-up planes
// give odd and negative steps. Every plane runs twice, over outputs filled with 0x00 and 0xFF,
// so that an output left unwritten shows whatever the median there.
class Median8ColumnHistogramPaths
    : public testing::TestWithParam<CodePath<Median8ColumnHistogramPath>> {
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

enum class Content8 { kRandom, kBorderTies, kQuantised, kRamp, kStripes, kExtremes, kUniform };

uint8_t Draw8(Content8 content, Random& random, int y, int x) {
    switch (content) {
        case Content8::kRandom: return uint8_t(random.Between(0, 255));
        case Content8::kBorderTies: return uint8_t(random.Between(15, 16));
        case Content8::kQuantised: return uint8_t(random.Between(0, 3) * 85);
        case Content8::kRamp: {  // up and down through every value, with some noise
            const int phase = (3 * x + y + 1024) % 512;
            return uint8_t(std::clamp((phase < 256 ? phase : 511 - phase) +
                                          int(random.Between(-6, 6)), 0, 255));
        }
        case Content8::kStripes:  // five columns dark, five bright
            return uint8_t(((x + 1024) / 5) % 2 == 0 ? random.Between(0, 20)
                                                     : random.Between(230, 255));
        case Content8::kExtremes: return random.Between(0, 1) == 0 ? 0 : 255;
        case Content8::kUniform: return 255;
    }
    return 0;
}

TEST_P(Median8ColumnHistogramPaths, MatchSortedWindowAcrossStrips) {
    const auto path = GetParam().function;
    Random random(424242);
    auto check = [&](int radius, int rows, int columns, Content8 content, bool bottomUp) {
        Plane<uint8_t> source(rows, columns, radius, int(random.Between(0, 3)), bottomUp, 0);
        for (int y = -radius; y < rows + radius; ++y)
            for (int x = -radius; x < columns + radius; ++x)
                source.at(y, x) = Draw8(content, random, y, x);
        const std::vector<uint8_t> expected = reference::MedianBySorting<uint8_t>(
            [&](int y, int x) { return source.at(y, x); }, rows, columns, radius);
        for (uint8_t fill : {0x00, 0xFF}) {
            std::vector<uint8_t> output(expected.size(), fill);
            path(SourceOf(source), {output.data(), columns}, rows, columns, radius);
            ASSERT_EQ(output, expected) << Describe(radius, source) << ", content "
                                        << int(content) << ", fill " << int(fill);
        }
    };
    struct Shape {
        int radius, rows, columns;
    } const shapes[] = {
        {1, 4, 509},   {1, 3, 510},   {1, 3, 511},  {2, 5, 37},    {3, 6, 505},  {3, 3, 506},
        {3, 3, 507},   {3, 2, 1013},  {4, 9, 1},    {7, 12, 40},   {15, 20, 70}, {40, 3, 431},
        {40, 3, 432},  {40, 2, 433},  {127, 2, 257}, {127, 2, 259}, {127, 1, 517}, {127, 3, 1},
    };
    for (const Shape& shape : shapes)
        for (Content8 content : {Content8::kRandom, Content8::kBorderTies, Content8::kQuantised}) {
            check(shape.radius, shape.rows, shape.columns, content,
                  content == Content8::kBorderTies);
            if (testing::Test::HasFatalFailure()) return;
        }
    const Content8 contents[] = {Content8::kRandom,  Content8::kBorderTies, Content8::kQuantised,
                                 Content8::kRamp,    Content8::kStripes,    Content8::kExtremes,
                                 Content8::kUniform};
    int next = 0;
    for (int radius = 4; radius <= 12; ++radius) {
        const int strip = 512 - 2 * radius;
        for (int columns : {1, 2, 17, 70, strip - 1, strip, strip + 1, 2 * strip + 1}) {
            const Content8 content = contents[next++ % 7];
            check(radius, int(random.Between(1, 9)), columns, content, next % 2 == 0);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    struct Case {
        Shape shape;
        Content8 content;
    } const large[] = {
        {{20, 9, 90}, Content8::kRamp},       {{20, 9, 90}, Content8::kStripes},
        {{20, 9, 90}, Content8::kExtremes},   {{20, 9, 90}, Content8::kUniform},
        {{63, 2, 387}, Content8::kRamp},      {{63, 2, 387}, Content8::kStripes},
        {{100, 1, 313}, Content8::kRamp},     {{100, 1, 313}, Content8::kExtremes},
        {{127, 1, 260}, Content8::kStripes},  {{127, 1, 260}, Content8::kUniform},
        {{127, 2, 259}, Content8::kRamp},
    };
    for (const Case& c : large) {
        check(c.shape.radius, c.shape.rows, c.shape.columns, c.content,
              c.content == Content8::kRamp);
        if (testing::Test::HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Median8ColumnHistogramPaths,
                         testing::ValuesIn(kMedian8ColumnHistogramPaths), PathName());

}  // namespace
