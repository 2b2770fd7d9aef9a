// The 16-bit median through filter slot 71 of the loaded module, against the sorting reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/filter_records.h"
#include "tests/reference/median_reference.h"
#include "tests/support/module_fixture.h"
#include "tests/support/plane_checks.h"
#include "tests/support/planes.h"

namespace {

using host::MakeMedianParams;
using host::MedianParamsRecord;
using testing_support::Plane;
using testing_support::Random;

constexpr uint16_t kFullScale = 32768;

enum class Content {
    kRandom,          // 0..32768
    kTwoValues,       // 0 and 1: ties at the target rank everywhere
    kBlockBorders,    // both sides of the coarse block borders 127/128 and 32767/32768
    kExtremes,        // 0 and 32768
    kMarginDistinct,  // interior 0..999, margin 30000..32768
    kAboveFullScale,  // 0..65535: outside the caller's promise, counts as 32768 above it
    kUniform0,
    kUniformFullScale,
};

uint16_t DrawSample(Content content, bool inMargin, Random& random) {
    static const uint16_t kBorders[] = {127, 128, 255, 256, 32767, 32768};
    switch (content) {
        case Content::kRandom: return uint16_t(random.Between(0, kFullScale));
        case Content::kTwoValues: return uint16_t(random.Between(0, 1));
        case Content::kBlockBorders: return kBorders[random.Between(0, 5)];
        case Content::kExtremes: return random.Between(0, 1) ? kFullScale : 0;
        case Content::kMarginDistinct:
            return uint16_t(inMargin ? random.Between(30000, kFullScale) : random.Between(0, 999));
        case Content::kAboveFullScale: return uint16_t(random.Between(0, 65535));
        case Content::kUniform0: return 0;
        case Content::kUniformFullScale: return kFullScale;
    }
    return 0;
}

struct Median16Case {
    const char* name;
    int rows, columns, radius;
    Content content;
    int sourcePadding = 0;
    bool sourceBottomUp = false;
    int destinationPadding = 2;
    bool destinationBottomUp = false;
    bool oddStrides = false;  // both strides one byte more than the rows lie apart
};

void PrintTo(const Median16Case& c, std::ostream* out) { *out << c.name; }

constexpr uint16_t kUnwritten = 0xA7A7;
constexpr uint16_t kCanary = 0xC3C3;

void RunAndCompare(host::HostApplication& host, const Median16Case& c, uint64_t seed) {
    host::ResetHostLog();
    Plane<uint16_t> source(c.rows, c.columns, c.radius, c.sourcePadding, c.sourceBottomUp, 0);
    Random random(seed);
    for (int y = -c.radius; y < c.rows + c.radius; ++y)
        for (int x = -c.radius; x < c.columns + c.radius; ++x) {
            const bool inMargin = y < 0 || y >= c.rows || x < 0 || x >= c.columns;
            source.at(y, x) = DrawSample(c.content, inMargin, random);
        }
    Plane<uint16_t> destination(c.rows, c.columns, 1, c.destinationPadding,
                                c.destinationBottomUp, kCanary);
    for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.columns; ++x) destination.at(y, x) = kUnwritten;

    // An odd stride is rounded down to whole samples, toward minus infinity: 13 reads rows 12
    // bytes apart and -13 reads them 14 bytes apart.
    const int32_t strideExtra = c.oddStrides ? 1 : 0;
    const MedianParamsRecord params = MakeMedianParams(c.radius);
    host.filter(host::kSlotMedian16)(source.origin(), destination.origin(), c.rows, c.columns,
                                     source.StrideBytes() + strideExtra,
                                     destination.StrideBytes() + strideExtra, &params);

    const std::vector<uint16_t> expected = reference::MedianBySorting<uint16_t>(
        [&](int y, int x) { return std::min(source.at(y, x), kFullScale); }, c.rows, c.columns,
        c.radius);
    testing_support::ExpectPlaneEquals(expected, destination);
    testing_support::ExpectOnlyRectangleWritten(destination, kCanary);

    for (auto& calls : host::Log().coreCalls) EXPECT_EQ(calls, 0);
    for (auto& calls : host::Log().memoryCalls) EXPECT_EQ(calls, 0);
    EXPECT_EQ(host::Log().unexpectedCalls, 0);
}

class Median16Test : public StartedModuleTest,
                     public ::testing::WithParamInterface<Median16Case> {};

TEST_P(Median16Test, MatchesSortedWindowAndCallsNoHostRoutine) {
    const Median16Case& c = GetParam();
    RunAndCompare(host_, c, 0x16EED000u + uint64_t(c.radius) * 131 + uint64_t(c.columns));
}

const Median16Case kMedian16Cases[] = {
    {"r0_random", 7, 9, 0, Content::kRandom},
    {"r0_columns1", 4, 1, 0, Content::kRandom},
    {"r1_random", 16, 23, 1, Content::kRandom},
    {"r1_two_values", 16, 23, 1, Content::kTwoValues},
    {"r1_extremes", 16, 23, 1, Content::kExtremes},
    {"r1_block_borders", 16, 23, 1, Content::kBlockBorders},
    {"r1_columns1", 6, 1, 1, Content::kRandom},
    {"r1_odd_strides_bottom_up", 7, 19, 1, Content::kRandom, 1, true, 1, true, true},
    {"r1_above_full_scale", 7, 19, 1, Content::kAboveFullScale},
    {"r2_random", 11, 17, 2, Content::kRandom},
    {"r2_margin_distinct", 11, 17, 2, Content::kMarginDistinct},
    {"r2_odd_strides_bottom_up", 7, 19, 2, Content::kRandom, 1, true, 1, true, true},
    {"r2_above_full_scale", 7, 19, 2, Content::kAboveFullScale},
    {"r2_columns7", 7, 7, 2, Content::kTwoValues},
    {"r3_rows17_block_borders", 17, 9, 3, Content::kBlockBorders},
    {"r3_odd_strides_bottom_up", 18, 11, 3, Content::kRandom, 1, true, 1, true, true},
    {"r4_rows33_above_full_scale", 33, 5, 4, Content::kAboveFullScale},
    {"r5_random", 9, 21, 5, Content::kRandom},
    {"r5_block_borders", 9, 21, 5, Content::kBlockBorders},
    {"r5_odd_strides", 9, 21, 5, Content::kRandom, 1, false, 1, false, true},
    {"r5_odd_strides_bottom_up", 9, 21, 5, Content::kRandom, 1, true, 1, true, true},
    {"r5_source_bottom_up", 9, 21, 5, Content::kRandom, 3, true},
    {"r5_destination_bottom_up", 9, 21, 5, Content::kRandom, 0, false, 3, true},
    {"r5_above_full_scale", 9, 21, 5, Content::kAboveFullScale},
    {"r12_margin_distinct", 4, 30, 12, Content::kMarginDistinct, 0, true},
    {"r127_random", 3, 6, 127, Content::kRandom},
    {"r127_rows17_two_values", 17, 2, 127, Content::kTwoValues},
    {"r127_uniform0", 2, 3, 127, Content::kUniform0},
    {"r127_uniform_full_scale", 2, 3, 127, Content::kUniformFullScale},
    {"r127_above_full_scale", 2, 3, 127, Content::kAboveFullScale},
    {"r128_random", 3, 6, 128, Content::kRandom},
    {"r128_two_values", 2, 5, 128, Content::kTwoValues, 0, true},
    {"r128_uniform0", 2, 3, 128, Content::kUniform0},
    {"r128_uniform_full_scale", 2, 3, 128, Content::kUniformFullScale},
    {"r128_above_full_scale", 2, 3, 128, Content::kAboveFullScale},
    {"r128_columns1", 2, 1, 128, Content::kBlockBorders},
    {"r300_random", 2, 3, 300, Content::kRandom},
};

INSTANTIATE_TEST_SUITE_P(Cases, Median16Test, ::testing::ValuesIn(kMedian16Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Seeded random shapes, strides, directions and contents at small radii.
using Median16RandomShapesTest = StartedModuleTest;

TEST_F(Median16RandomShapesTest, MatchSortedWindow) {
    Random random(20261223);
    for (int i = 0; i < 40; ++i) {
        Median16Case c{"random", int(random.Between(1, 5)), int(random.Between(1, 40)),
                       int(random.Between(0, 9)), Content(random.Between(0, 5)),
                       int(random.Between(0, 4)), random.Between(0, 1) == 1,
                       int(random.Between(0, 3)), random.Between(0, 1) == 1,
                       random.Between(0, 1) == 1};
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.rows << " x " << c.columns
                                          << ", radius " << c.radius);
        RunAndCompare(host_, c, random.Next());
        if (HasFailure()) return;
    }
}

// The tie rule at radius 1 on the 16-bit scale: the 5th smallest of 9.
using Median16TieTest = StartedModuleTest;

TEST_F(Median16TieTest, TakesTheFifthOfNine) {
    struct {
        uint16_t window[9];
        uint16_t expected;
    } const cases[] = {
        {{0, 0, 0, 0, 32768, 32768, 32768, 32768, 32768}, 32768},
        {{0, 32768, 0, 32768, 0, 32768, 0, 32768, 0}, 0},
        {{127, 128, 127, 128, 127, 128, 127, 128, 128}, 128},
        {{32767, 32768, 32767, 32768, 32767, 32768, 32767, 32768, 32767}, 32767},
    };
    const MedianParamsRecord params = MakeMedianParams(1);
    for (const auto& c : cases) {
        uint16_t output = kUnwritten;
        host_.filter(host::kSlotMedian16)(c.window + 4, &output, 1, 1, 6, 2, &params);
        EXPECT_EQ(output, c.expected) << "window starting " << c.window[0];
    }
}

}  // namespace
