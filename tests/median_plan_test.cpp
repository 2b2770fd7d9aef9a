// The medians' plans (median/median_plan.h) at and around every switch, on both instruction
// set levels, inputs outside the contract included. Every method gives the same samples, so a
// wrong choice would pass every other test: this table is what holds the switches where they
// were measured. A changed switch constant fails here until the table is updated with the
// measurement that moved it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "base/cpu_dispatch.h"
#include "median/median_plan.h"

namespace {

constexpr int32_t kMinRadius = std::numeric_limits<int32_t>::min();

struct PlanCase {
    int32_t radius, rows, columns;
    Isa isa;
    MedianMethod method;
    const char* path;
};

std::string Describe(const PlanCase& c) {
    return "radius " + std::to_string(c.radius) + ", " + std::to_string(c.rows) + " x " +
           std::to_string(c.columns) + ", " + IsaName(c.isa);
}

// The function the plan hands over is the one of the table entry it names, and a method
// without a table hands over none.
template <typename Function, size_t N>
void ExpectEntry(const CodePath<Function> (&paths)[N], const char* name, Function function,
                 bool planned, const std::string& where) {
    if (!planned) {
        EXPECT_EQ(function, nullptr) << where;
        return;
    }
    for (const CodePath<Function>& path : paths)
        if (std::strcmp(path.name, name) == 0) {
            EXPECT_EQ(function, path.function) << where;
            return;
        }
    ADD_FAILURE() << where << ": no entry named " << name;
}

constexpr Isa kSse2 = Isa::kSse2, kAvx2 = Isa::kAvx2;
using M = MedianMethod;

TEST(MedianPlan, EightBitAtEverySwitch) {
    const PlanCase cases[] = {
        // Outside the contract: nothing, except above radius 127, where the 32-bit counters
        // make their host call and then read nothing.
        {-1, 10, 10, kSse2, M::kNothing, "none"},
        {kMinRadius, 10, 10, kAvx2, M::kNothing, "none"},
        {1, 0, 10, kAvx2, M::kNothing, "none"},
        {1, 10, 0, kSse2, M::kNothing, "none"},
        {127, -5, 10, kAvx2, M::kNothing, "none"},
        {0, 10, -1, kSse2, M::kNothing, "none"},
        {128, 0, 10, kSse2, M::kSlidingHistogram32, "sliding_histogram32"},
        {32768, 10, 10, kAvx2, M::kSlidingHistogram32, "sliding_histogram32"},
        // Radius 0: a copy.
        {0, 10, 10, kSse2, M::kCopy, "copy"},
        {0, 1, 1, kAvx2, M::kCopy, "copy"},
        // The networks at 1 and 2.
        {1, 1, 1, kSse2, M::kNetworks, "sse2"},
        {1, 2048, 2048, kAvx2, M::kNetworks, "avx2"},
        {2, 10, 10, kSse2, M::kNetworks, "sse2"},
        {2, 10, 10, kAvx2, M::kNetworks, "avx2"},
        // The tiles from 3 to 5 on both lane widths, on planes that hold one tile.
        {3, 2, 16, kSse2, M::kSortingTiles, "tiles_sse2"},
        {3, 2, 16, kAvx2, M::kSortingTiles, "tiles_avx2"},
        {5, 3, 16, kSse2, M::kSortingTiles, "tiles_sse2"},
        {5, 2048, 2048, kAvx2, M::kSortingTiles, "tiles_avx2"},
        {6, 2048, 2048, kSse2, M::kColumnHistograms, "column_histograms_sse2"},
        {6, 2048, 2048, kAvx2, M::kColumnHistograms, "column_histograms_avx2"},
        // Planes smaller than a tile: fewer rows than its height (2 to radius 4, 3 at 5) or
        // fewer columns than one SSE2 vector.
        {3, 1, 100, kAvx2, M::kColumnHistograms, "column_histograms_avx2"},
        {4, 1, 100, kSse2, M::kColumnHistograms, "column_histograms_sse2"},
        {5, 2, 100, kAvx2, M::kColumnHistograms, "column_histograms_avx2"},
        {3, 100, 15, kSse2, M::kColumnHistograms, "column_histograms_sse2"},
        {5, 100, 15, kAvx2, M::kColumnHistograms, "column_histograms_avx2"},
        // The column histograms to 127, the 32-bit counters above.
        {127, 10, 10, kSse2, M::kColumnHistograms, "column_histograms_sse2"},
        {127, 10, 10, kAvx2, M::kColumnHistograms, "column_histograms_avx2"},
        {128, 10, 10, kAvx2, M::kSlidingHistogram32, "sliding_histogram32"},
        {32767, 1, 1, kSse2, M::kSlidingHistogram32, "sliding_histogram32"},
    };
    for (const PlanCase& c : cases) {
        const Median8Plan plan = PlanMedian8(c.radius, c.rows, c.columns, c.isa);
        const std::string where = Describe(c);
        EXPECT_EQ(MedianMethodName(plan.method), std::string(MedianMethodName(c.method)))
            << where;
        EXPECT_STREQ(plan.pathName, c.path) << where;
        ExpectEntry(kMedian8NetworkPaths, plan.pathName, plan.networks,
                    plan.method == M::kNetworks, where);
        ExpectEntry(kMedian8SortingTilePaths, plan.pathName, plan.tiles,
                    plan.method == M::kSortingTiles, where);
        ExpectEntry(kMedian8ColumnHistogramPaths, plan.pathName, plan.columnHistograms,
                    plan.method == M::kColumnHistograms, where);
    }
}

TEST(MedianPlan, SixteenBitAtEverySwitch) {
    const PlanCase cases[] = {
        // Outside the contract: nothing, at every radius (the 16-bit median calls no host
        // routine).
        {-1, 10, 10, kSse2, M::kNothing, "none"},
        {kMinRadius, 10, 10, kAvx2, M::kNothing, "none"},
        {32768, 10, 10, kSse2, M::kNothing, "none"},
        {128, 0, 10, kAvx2, M::kNothing, "none"},
        {3, 10, 0, kSse2, M::kNothing, "none"},
        {0, -1, 10, kAvx2, M::kNothing, "none"},
        // Radius 0: a copy (clamped at 32768).
        {0, 10, 10, kSse2, M::kCopy, "copy"},
        {0, 1, 1, kAvx2, M::kCopy, "copy"},
        // The networks at 1 and 2.
        {1, 1, 1, kSse2, M::kNetworks, "sse2"},
        {2, 2048, 2048, kAvx2, M::kNetworks, "avx2"},
        // The tiles from 3 to 7 on SSE2 lanes, to 9 on AVX2 ones; the banded counts above.
        {3, 3, 8, kSse2, M::kSortingTiles, "tiles16_sse2"},
        {3, 3, 8, kAvx2, M::kSortingTiles, "tiles16_avx2"},
        {7, 2048, 2048, kSse2, M::kSortingTiles, "tiles16_sse2"},
        {8, 2048, 2048, kSse2, M::kCoarseFine, "coarse_fine_sse2"},
        {8, 2048, 2048, kAvx2, M::kSortingTiles, "tiles16_avx2"},
        {9, 2048, 2048, kSse2, M::kCoarseFine, "coarse_fine_sse2"},
        {9, 2048, 2048, kAvx2, M::kSortingTiles, "tiles16_avx2"},
        {9, 2048, 2048, Isa::kAvx2Fma, M::kSortingTiles, "tiles16_avx2"},
        {10, 2048, 2048, kSse2, M::kCoarseFine, "coarse_fine_sse2"},
        {10, 2048, 2048, kAvx2, M::kCoarseFine, "coarse_fine_avx2"},
        // Planes smaller than a tile (heights 3, 2, 3, 5, 6, 5, 4 at radii 3 to 9, or fewer
        // columns than one SSE2 vector): the sliding histogram.
        {3, 2, 100, kSse2, M::kSlidingHistogram16, "sliding_histogram16"},
        {4, 1, 100, kAvx2, M::kSlidingHistogram16, "sliding_histogram16"},
        {4, 2, 100, kAvx2, M::kSortingTiles, "tiles16_avx2"},
        {7, 5, 100, kSse2, M::kSlidingHistogram16, "sliding_histogram16"},
        {7, 6, 100, kSse2, M::kSortingTiles, "tiles16_sse2"},
        {9, 3, 100, kAvx2, M::kSlidingHistogram16, "sliding_histogram16"},
        {9, 4, 100, kAvx2, M::kSortingTiles, "tiles16_avx2"},
        {8, 5, 100, kSse2, M::kCoarseFine, "coarse_fine_sse2"},
        {9, 3, 100, kSse2, M::kCoarseFine, "coarse_fine_sse2"},
        {5, 100, 7, kAvx2, M::kSlidingHistogram16, "sliding_histogram16"},
        {5, 100, 8, kAvx2, M::kSortingTiles, "tiles16_avx2"},
        // The banded counts to 127 at every size, the 32-bit counters above.
        {127, 1, 1, kSse2, M::kCoarseFine, "coarse_fine_sse2"},
        {127, 10, 10, kAvx2, M::kCoarseFine, "coarse_fine_avx2"},
        {128, 10, 10, kSse2, M::kSlidingHistogram32, "sliding_histogram32"},
        {32767, 1, 1, kAvx2, M::kSlidingHistogram32, "sliding_histogram32"},
    };
    for (const PlanCase& c : cases) {
        const Median16Plan plan = PlanMedian16(c.radius, c.rows, c.columns, c.isa);
        const std::string where = Describe(c);
        EXPECT_EQ(MedianMethodName(plan.method), std::string(MedianMethodName(c.method)))
            << where;
        EXPECT_STREQ(plan.pathName, c.path) << where;
        ExpectEntry(kMedian16NetworkPaths, plan.pathName, plan.networks,
                    plan.method == M::kNetworks, where);
        ExpectEntry(kMedian16SortingTilePaths, plan.pathName, plan.tiles,
                    plan.method == M::kSortingTiles, where);
        ExpectEntry(kMedian16CoarseFinePaths, plan.pathName, plan.coarseFine,
                    plan.method == M::kCoarseFine, where);
    }
}

}  // namespace
