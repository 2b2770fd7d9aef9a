// The code paths of the 16-bit range-weighted smoothing, one instance per entry of the module's
// own table and for the twin of its assembly loops (kRangeSmooth16MeasuredPaths), each against
// the direct sums of the reference on the same planes: the module itself takes AVX2 wherever the
// processor has it, so the other paths are reached only from here. Each plane goes to the
// entry's function for the plan's method at its radius, so every test below reaches the index
// blocks, the ring of row pairs or the blocks from the source by its radii.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/plane_ref.h"
#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_measured_paths.h"
#include "range_smooth16/range_smooth16_plan.h"
#include "tests/reference/range_smooth16_reference.h"
#include "tests/support/code_paths.h"
#include "tests/support/planes.h"
#include "tests/support/range_smooth16_tables.h"

namespace {

using testing_support::Plane;
using testing_support::Random;
using testing_support::Samples;
using testing_support::WeightTable;
using testing_support::Weights;

// The path's function for the plan's method at the plane's radius.
RangeSmooth16Kernel StrategyFor(const RangeSmooth16Path& path, const RangeSmooth16Plane& plane) {
    const RangeSmooth16Method method =
        PlanRangeSmooth16(plane.radius, plane.rows, plane.columns, Isa::kSse2).method;
    const RangeSmooth16Kernel kernel = RangeSmooth16StrategyOf(path.function, method);
    EXPECT_NE(kernel, nullptr) << "radius " << plane.radius;
    return kernel;
}

class RangeSmooth16PathTest : public ::testing::TestWithParam<RangeSmooth16Path> {
  protected:
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }

    // Runs the path on one plane and compares with the reference; the destination starts
    // with a value no output has, and its padding must keep its canary.
    // `kernel`: the path's function to run; by default the one for the plan's method.
    void Compare(int rows, int columns, int radius, const WeightTable& table,
                 Samples samples, bool bottomUp, Random& random,
                 RangeSmooth16Kernel kernel = nullptr) {
        Plane<uint16_t> source(rows, columns, radius, int(random.Between(0, 3)), bottomUp, 0);
        testing_support::FillSource(source, samples, random);
        constexpr uint16_t kUnwritten = 0xA7A7, kCanary = 0xC3C3;
        Plane<uint16_t> destination(rows, columns, 0, 2, !bottomUp, kCanary);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) destination.at(y, x) = kUnwritten;
        const RangeSmooth16Plane plane{
            PlaneFromByteStride<const uint16_t>(source.origin(), source.StrideBytes()),
            PlaneFromByteStride(destination.origin(), destination.StrideBytes()), rows, columns,
            radius, table.zero()};
        (kernel != nullptr ? kernel : StrategyFor(GetParam(), plane))(plane);

        const std::vector<uint16_t> expected = reference::RangeSmooth16Direct(
            [&](int y, int x) { return int(source.at(y, x)); },
            [&](int d) { return table.at(d); }, rows, columns, radius);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x)
                ASSERT_EQ(destination.at(y, x), expected[size_t(y) * size_t(columns) + size_t(x)])
                    << rows << " x " << columns << ", radius " << radius << ": row " << y
                    << ", column " << x;
            for (int x = columns; x < columns + 2; ++x)
                ASSERT_EQ(destination.at(y, x), kCanary) << "padding written, row " << y;
        }
    }
};

// Every width from 1 to past four 16-column blocks covers each vector tail of both vector
// paths, at the radii of the end-to-end tests and at every radius whose window is unrolled.
TEST_P(RangeSmooth16PathTest, MatchesDirectSumsAtEveryWidth) {
    Random random(4242);
    const WeightTable positive = MakeWeights(Weights::kRandomPositive, random);
    const WeightTable negative = MakeWeights(Weights::kSomeNegative, random);
    for (int radius : {1, 2, 3, 4, 5}) {
        for (int columns = 1; columns <= 70; ++columns) {
            const bool odd = columns % 2 == 1;
            Compare(int(random.Between(1, 3)), columns, radius, odd ? positive : negative,
                    Samples(random.Between(0, 4)), odd, random);
            if (HasFatalFailure()) return;
        }
    }
}

// The blocks from the source serve any radius; the plan sends only the large ones there. At the
// small radii its vector tails (every width to past four blocks) come cheap.
TEST_P(RangeSmooth16PathTest, BlocksFromSourceMatchAtEveryWidth) {
    Random random(3333);
    const WeightTable table = MakeWeights(Weights::kSomeNegative, random);
    for (int radius : {1, 2})
        for (int columns = 1; columns <= 70; ++columns) {
            Compare(2, columns, radius, table, Samples::kRandom, columns % 2 == 0, random,
                    GetParam().function.blocksFromSource);
            if (HasFatalFailure()) return;
        }
}

TEST_P(RangeSmooth16PathTest, MatchesDirectSumsForEveryTableAtRadius12) {
    Random random(1212);
    for (int kind = 0; kind <= int(Weights::kSomeNegative); ++kind) {
        const WeightTable table = MakeWeights(Weights(kind), random);
        Compare(2, 16 + 8 + 3, 12, table, Samples(kind % 5), kind % 2 == 0, random);
        if (HasFatalFailure()) return;
    }
}

// The vector paths keep the widened source rows of a window in a scratch ring of bounded size:
// the wider the window, the narrower the tiles of columns they cut a row into (from radius 31
// the whole scratch, not 64 KiB of it), and past radius 32 they read the source directly.
// Widths of several tiles and a tail, at radii on either side of those bounds, and a plane
// wider than the widest tile.
TEST_P(RangeSmooth16PathTest, MatchesDirectSumsAcrossColumnTiles) {
    Random random(3232);
    const WeightTable table = MakeWeights(Weights::kRandomPositive, random);
    const struct {
        int rows, columns, radius;
    } kCases[] = {{3, 600, 2}, {3, 530, 6},  {2, 141, 24}, {2, 47, 30},
                  {2, 53, 31}, {2, 157, 32}, {1, 70, 33},  {1, 41, 40}};
    for (const auto& c : kCases) {
        Compare(c.rows, c.columns, c.radius, table, Samples::kRandom, c.radius % 2 == 0, random);
        if (HasFatalFailure()) return;
    }
}

// Every window is rows of 0, 100 and 5 around the centre 100, with weight 1 for 0 and 2^52
// for 100 and 5: the weight of 1 survives only when added before the first 2^52, so the order of
// the additions decides the output (window rows outer, columns inner: 52; columns outer or the
// reverse order: 53), in every lane of every block and in the tail.
TEST_P(RangeSmooth16PathTest, AddsWindowRowsOuterAndColumnsInner) {
    constexpr int kColumns = 16 * 2 + 8 + 3;
    Plane<uint16_t> source(1, kColumns, 1, 0, false, 0);
    for (int x = -1; x <= kColumns; ++x) {
        source.at(-1, x) = 0;
        source.at(0, x) = 100;
        source.at(1, x) = 5;
    }
    WeightTable table;
    table.at(100) = 1.0f;
    table.at(0) = 0x1p52f;
    table.at(95) = 0x1p52f;
    std::vector<uint16_t> output(kColumns, 0xA7A7);
    const RangeSmooth16Plane plane{
        PlaneFromByteStride<const uint16_t>(source.origin(), source.StrideBytes()),
        {output.data(), kColumns}, 1, kColumns, 1, table.zero()};
    StrategyFor(GetParam(), plane)(plane);
    const std::vector<uint16_t> expected = reference::RangeSmooth16Direct(
        [&](int y, int x) { return int(source.at(y, x)); },
        [&](int d) { return table.at(d); }, 1, kColumns, 1);
    EXPECT_EQ(expected, std::vector<uint16_t>(kColumns, 52)) << "the reference's order";
    EXPECT_EQ(output, std::vector<uint16_t>(kColumns, 52));
}

// A plane of two output rows whose windows are uniform rows: samples `top` above the centre
// row, `centre` on it and `bottom` below, so every output of row 0 has the same window; the
// weight table holds `entries` and zeros elsewhere. Row 1 (a pair's second row) has another
// window and is checked against the direct sums alone.
struct UniformRowsCase {
    const char* name;
    uint16_t top, centre, bottom;
    std::vector<std::pair<int, float>> entries;
    uint16_t expected;  // every output of row 0
};

// Runs the path on the case; checks the direct sums against the case's expected row 0 where
// `checkExpected` says so, and the path against the direct sums everywhere.
void ExpectUniformRowsCase(const RangeSmooth16Path& path, const UniformRowsCase& c, int radius,
                           int columns, bool checkExpected) {
    Plane<uint16_t> source(2, columns, radius, 0, false, 0);
    for (int y = -radius; y < 2 + radius; ++y)
        for (int x = -radius; x < columns + radius; ++x)
            source.at(y, x) = y < 0 ? c.top : y == 0 ? c.centre : c.bottom;
    WeightTable table;
    for (const auto& [difference, weight] : c.entries) table.at(difference) = weight;
    std::vector<uint16_t> output(size_t(2) * size_t(columns), 0xA7A7);
    const RangeSmooth16Plane plane{
        PlaneFromByteStride<const uint16_t>(source.origin(), source.StrideBytes()),
        {output.data(), columns}, 2, columns, radius, table.zero()};
    StrategyFor(path, plane)(plane);
    const std::vector<uint16_t> expected = reference::RangeSmooth16Direct(
        [&](int y, int x) { return int(source.at(y, x)); }, [&](int d) { return table.at(d); },
        2, columns, radius);
    if (checkExpected) {
        EXPECT_EQ(std::vector<uint16_t>(expected.begin(), expected.begin() + columns),
                  std::vector<uint16_t>(size_t(columns), c.expected))
            << c.name << ", radius " << radius << ": the reference";
    }
    EXPECT_EQ(output, expected) << c.name << ", radius " << radius << ", " << columns
                                << " columns";
}

// The rounding of the means in every lane: each case's table gives row 0 a mean the conversion
// treats specially at radius 1. A clamp that saturates instead of converting as cvttsd2si does,
// or a pack that saturates signed, shows in one of them. At radius 2 (the means of the pairs of
// output rows) the same planes are checked against the direct sums, at widths whose last group
// of columns is rounded 8 or 4 at a time.
TEST_P(RangeSmooth16PathTest, RoundsEveryLaneAsTheProcessorConverts) {
    const UniformRowsCase kCases[] = {
        {"half_rounds_up", 1, 1, 2, {{0, 1.0f}, {-1, 2.0f}}, 2},         // 18 / 12
        {"not_a_number", 7, 7, 9, {}, 0},                                 // 0 / 0
        {"infinite", 3, 3, 4, {{0, 1.0f}, {-1, -2.0f}}, 0},              // -6 / 0
        {"negative", 10, 10, 20, {{0, 1.0f}, {-10, -1.5f}}, 0},          // -30 / 1.5
        {"beyond_32_bits", 30000, 30000, 0, {{0, 1.0f}, {30000, -2.0f + 0x1p-22f}}, 0},
        {"above_full_scale", 40000, 40000, 40000, {{0, 1.0f}}, 32768},
        {"full_scale", 32768, 32768, 32768, {{0, 1.0f}}, 32768},
    };
    for (int radius : {1, 2})
        for (int columns : {16 * 2 + 8 + 3, 16 * 2 + 8 + 4 + 3})
            for (const auto& c : kCases)
                ExpectUniformRowsCase(GetParam(), c, radius, columns, radius == 1);
}

// The weighted sum's step S + v * w rounds only the addition (the product is exact): each
// case's sums are built so that row 0's exact mean lies on a rounding boundary, and the expected
// output is the same at every radius. In the first four, half the weight is on 65535 and half on
// 0, the mean is exactly 32767.5 and gives 32768; a product rounded anywhere short of its 40 bits
// (the weights have full significands, or are denormal or the largest finite float) lowers S and
// gives 32767, or overflows and gives 0. In the last, the rows above (samples 1, each weight
// `large`) make S so large that the centre row's products (-0.4 each) are lost in its rounding
// one by one, and the rows below (samples 0) bring the mean to exactly 0.5, so 1; a sum that kept
// those products (added them up first, or the exact sum) gives 0.
TEST_P(RangeSmooth16PathTest, WeightedSumsRoundOnlyTheirAdditions) {
    const UniformRowsCase kCases[] = {
        {"full_significand", 65535, 1, 0, {{-65534, 0x1.fffffep0f}, {1, 0x1.fffffep0f}}, 32768},
        {"largest_finite", 65535, 1, 0, {{-65534, 0x1.fffffep127f}, {1, 0x1.fffffep127f}}, 32768},
        {"largest_denormal", 65535, 1, 0, {{-65534, 0x1.fffffcp-127f}, {1, 0x1.fffffcp-127f}},
         32768},
        {"smallest_denormal", 65535, 1, 0, {{-65534, 0x1p-149f}, {1, 0x1p-149f}}, 32768},
    };
    const int columns = 16 * 2 + 8 + 4 + 3;
    for (int radius : {1, 2, 3, 6}) {
        for (const auto& c : kCases) ExpectUniformRowsCase(GetParam(), c, radius, columns, true);
        // S from 2^52 to 2^56, in the lower part of its binade, so that one unit of its last
        // place shows in the mean.
        const float large = radius == 1 ? 0x1.555556p50f : 0x1p49f;
        ExpectUniformRowsCase(
            GetParam(),
            {"large_sum_small_products", 1, 2, 0, {{1, large}, {2, large}, {0, -0.2f}}, 1},
            radius, columns, true);
    }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// The ring of row pairs holds the windows of radii 2 to 32 only, and its assembly term loops
// need at least 5 steps of a window row: a radius the plan never sends there stops the call
// before anything is read or written, instead of summing short windows.
TEST_P(RangeSmooth16PathTest, RowPairRingStopsOutsideItsRadii) {
    if (GetParam().function.rowPairRing == &RangeSmooth16Plain)
        GTEST_SKIP() << "the plain path serves every radius";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int radius : {1, 33}) {
        Plane<uint16_t> source(2, 16, radius, 0, false, 0);
        std::vector<uint16_t> output(2 * 16);
        WeightTable table;
        const RangeSmooth16Plane plane{
            PlaneFromByteStride<const uint16_t>(source.origin(), source.StrideBytes()),
            {output.data(), 16}, 2, 16, radius, table.zero()};
        EXPECT_DEATH(GetParam().function.rowPairRing(plane), "") << "radius " << radius;
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Paths, RangeSmooth16PathTest,
                         ::testing::ValuesIn(kRangeSmooth16MeasuredPaths), PathName());

}  // namespace
