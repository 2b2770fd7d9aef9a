// The 8-bit median through filter slot 22 of the loaded module, against the sorting reference,
// and the out-of-range requests that both medians must leave alone.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "host/filter_records.h"
#include "tests/routine_entries/plane_traits.h"
#include "tests/support/module_fixture.h"
#include "tests/support/no_access_memory.h"
#include "tests/support/plane_runner.h"

namespace {

using host::MakeMedianParams;
using host::MedianParamsRecord;
using testing_support::MakeRequest;
using testing_support::Random;
using testing_support::StoredAs;
using Content = testing_support::MedianContent;

// Cases are filled by position in brace lists, so the order of the fields matters. Storage comes
// last with a default so that a case may stop after its content. Any values after the content
// initialise its members through brace elision: source stride setting, source bottom-up,
// destination stride setting, destination bottom-up.
struct MedianCase {
    const char* name;
    int rows, columns, radius;
    Content content;
    testing_support::PlaneStorage storage = {};
};

// Test names carry the case's name; these keep gtest from printing the case as bytes.
void PrintTo(const MedianCase& c, std::ostream* out) { *out << c.name; }

// Runs one case through filter slot 22 against the sorting reference (plane_runner.h), and
// checks the host calls: core routine 0 once, twice above radius 127, nothing else.
void RunAndCompare(host::HostApplication& host, const MedianCase& c, uint64_t seed) {
    testing_support::ExpectPlaneRoutineMatches(
        host, testing_support::kMedian8Traits,
        StoredAs(MakeRequest(c.name, c.rows, c.columns, c.radius, c.content), c.storage), seed,
        {.hostCalls = [&](const testing_support::PlaneCallArguments&) {
            // The limit is between 127 and 128: a radius of 127 expects one call of core routine
            // 0, a radius of 128 expects two. The count does not depend on rows, columns or
            // content.
            EXPECT_EQ(host::Log().coreCalls[0], c.radius > 127 ? 2 : 1);
            for (int slot = 1; slot < 16; ++slot)
                EXPECT_EQ(host::Log().coreCalls[slot], 0) << slot;
            for (auto& calls : host::Log().memoryCalls) EXPECT_EQ(calls, 0);
            EXPECT_EQ(host::Log().unexpectedCalls, 0);
        }});
}

// StartedModuleTest supplies host_. WithParamInterface adds only GetParam, which lets TEST_P run
// on a fixture that already has its own base.
class Median8Test : public StartedModuleTest, public ::testing::WithParamInterface<MedianCase> {};

TEST_P(Median8Test, MatchesSortedWindowAndTouchesOnlyTheRectangle) {
    const MedianCase& c = GetParam();
    // The seed depends on the case alone, so a failing case repeats with the same samples when run
    // by itself. Radius 1 with 23 columns adds 131 + 23 = 154. As the table's widths stay below
    // 131, different pairs of radius and width get different seeds, while cases that differ only
    // in content share one.
    RunAndCompare(host_, c, 0x5EED0000u + uint64_t(c.radius) * 131 + uint64_t(c.columns));
}

// Seeded random shapes, strides, directions and contents at small radii.
using Median8RandomShapesTest = StartedModuleTest;

TEST_F(Median8RandomShapesTest, MatchSortedWindow) {
    // The draw for the content below indexes this array with 0 to 4, so its upper bound has to
    // change together with the number of entries.
    static const Content kContents[] = {Content::kRandom, Content::kTwoValues,
                                        Content::kBlockBorders, Content::kExtremes,
                                        Content::kMarginDistinct};
    // The fixed seed gives the same 60 cases on every run.
    Random random(20261222);
    for (int i = 0; i < 60; ++i) {
        // A braced list evaluates its initialisers from left to right, so the draws reach the
        // fields in a fixed order; arguments of an ordinary function call would not guarantee
        // that. The int casts are needed because braces reject narrowing conversions. Rows and
        // columns start at 1, so no case here is an empty request.
        MedianCase c{"random", int(random.Between(1, 6)), int(random.Between(1, 50)),
                     int(random.Between(0, 12)), kContents[random.Between(0, 4)],
                     int(random.Between(0, 5)), random.Between(0, 1) == 1,
                     int(random.Between(0, 3)), random.Between(0, 1) == 1};
        // Every case of this loop has the same name, so the trace is what identifies the shape
        // that failed.
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.rows << " x " << c.columns
                                          << ", radius " << c.radius);
        // The sample seed comes from the same generator as the shapes. Adding or removing a draw
        // anywhere in the loop therefore changes all later cases.
        RunAndCompare(host_, c, random.Next());
        // HasFailure also counts EXPECT failures, so the loop ends at the first case that differs.
        if (HasFailure()) return;
    }
}

const MedianCase kMedianCases[] = {
    {"r0_random", 7, 9, 0, Content::kRandom},
    {"r0_columns1", 4, 1, 0, Content::kRandom},
    {"r0_wide_both_bottom_up_odd", 6, 70, 0, Content::kExtremes, 3, true, 1, true},
    {"r1_random", 16, 23, 1, Content::kRandom},
    {"r1_two_values", 16, 23, 1, Content::kTwoValues},
    {"r1_block_borders", 16, 23, 1, Content::kBlockBorders},
    {"r1_extremes", 16, 23, 1, Content::kExtremes},
    {"r1_margin_distinct", 9, 11, 1, Content::kMarginDistinct},
    {"r1_rows1", 1, 40, 1, Content::kRandom},
    {"r1_columns15", 5, 15, 1, Content::kRandom},
    {"r1_columns16", 5, 16, 1, Content::kTwoValues},
    {"r1_columns17", 5, 17, 1, Content::kRandom, 1, true},
    {"r1_columns33", 5, 33, 1, Content::kRandom, 0, false, 1, true},
    {"r1_columns1", 6, 1, 1, Content::kRandom},
    {"r1_odd_source_stride", 10, 14, 1, Content::kRandom, 3},
    {"r1_source_bottom_up", 10, 14, 1, Content::kRandom, 0, true},
    {"r1_destination_bottom_up", 10, 14, 1, Content::kRandom, 0, false, 3, true},
    {"r1_both_bottom_up_odd", 10, 14, 1, Content::kRandom, 5, true, 1, true},
    {"r2_random", 11, 17, 2, Content::kRandom},
    {"r2_two_values", 11, 17, 2, Content::kTwoValues},
    {"r2_columns15", 5, 15, 2, Content::kBlockBorders},
    {"r2_columns33_bottom_up", 5, 33, 2, Content::kRandom, 1, true, 1, true},
    {"r2_margin_distinct", 9, 20, 2, Content::kMarginDistinct},
    {"r3_random", 11, 17, 3, Content::kRandom, 1, true},
    {"r7_random", 12, 33, 7, Content::kRandom},
    {"r7_two_values", 12, 33, 7, Content::kTwoValues},
    {"r7_margin_distinct", 12, 33, 7, Content::kMarginDistinct},
    {"r7_columns1", 5, 1, 7, Content::kRandom},
    {"r30_random", 5, 40, 30, Content::kRandom},
    {"r30_margin_distinct", 5, 40, 30, Content::kMarginDistinct, 0, true},
    {"r127_random", 3, 9, 127, Content::kRandom},
    {"r127_two_values", 3, 9, 127, Content::kTwoValues},
    {"r127_uniform0", 2, 5, 127, Content::kUniform0},
    {"r127_uniform77", 2, 5, 127, Content::kUniform77},
    {"r127_uniform255", 2, 5, 127, Content::kUniformFullScale},
    {"r128_random", 3, 9, 128, Content::kRandom},
    {"r128_two_values", 3, 9, 128, Content::kTwoValues, 0, true},
    {"r128_uniform0", 2, 5, 128, Content::kUniform0},
    {"r128_uniform77", 2, 5, 128, Content::kUniform77},
    {"r128_uniform255", 2, 5, 128, Content::kUniformFullScale},
    {"r128_columns1", 2, 1, 128, Content::kRandom},
    {"r300_random", 2, 3, 300, Content::kRandom},
    {"r300_two_values", 2, 3, 300, Content::kTwoValues},
};

// The case name becomes part of the gtest name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Median8Test, ::testing::ValuesIn(kMedianCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The tie rule at radius 1: the 5th smallest of 9.
struct TieCase {
    const char* name;
    // The 3 x 3 window row by row, with the centre at index 4.
    uint8_t window[9];
    uint8_t expected;
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TieCase.
void PrintTo(const TieCase& c, std::ostream* out) { *out << c.name; }

class Median8TieTest : public StartedModuleTest, public ::testing::WithParamInterface<TieCase> {};

TEST_P(Median8TieTest, TakesTheFifthOfNine) {
    const TieCase& c = GetParam();
    const MedianParamsRecord params = MakeMedianParams(1);
    uint8_t output = 0xA7;  // none of the expected medians
    // One output sample with a source stride of 3: starting from index 4, radius 1 reaches offsets
    // -4 to +4, which are exactly the nine elements of the window.
    host_.filter(host::kSlotMedian8)(c.window + 4, &output, 1, 1, 3, 1, &params);
    EXPECT_EQ(output, c.expected);
}

// Four zeros and five ones sort to 0 0 0 0 1 1 1 1 1, whose fifth value is 1. One more zero moves
// the fifth value to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Median8TieTest,
    ::testing::Values(TieCase{"four_zeros_five_ones", {0, 0, 0, 0, 1, 1, 1, 1, 1}, 1},
                      TieCase{"five_zeros_four_ones", {0, 1, 0, 1, 0, 1, 0, 1, 0}, 0},
                      TieCase{"all_255", {255, 255, 255, 255, 255, 255, 255, 255, 255}, 255},
                      TieCase{"all_0", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Requests that read and write nothing, for both medians: source and destination point into
// memory without access rights. The 8-bit median still calls core routine 0 as for rows = 0 at
// that radius; the 16-bit one calls no host routine at all.
struct EmptyRequest {
    const char* name;
    int32_t rows, columns, radius;
    // Expected calls of core routine 0 by the 8-bit median; the 16-bit median is held to zero
    // instead.
    int coreCalls8;
};

void PrintTo(const EmptyRequest& c, std::ostream* out) { *out << c.name; }

class MedianEmptyTest : public StartedModuleTest,
                        public ::testing::WithParamInterface<EmptyRequest> {};

TEST_P(MedianEmptyTest, ReadsAndWritesNothing) {
    const EmptyRequest& c = GetParam();
    const MedianParamsRecord params = MakeMedianParams(c.radius);
    // A read or write through this pointer faults, so no output needs comparing: returning at all
    // shows that the planes were left alone.
    void* nowhere = testing_support::NoAccessMemory();
    for (host::FilterSlot slot : {host::kSlotMedian8, host::kSlotMedian16}) {
        // Both slots run within one test, so without this reset the calls of the 8-bit median
        // would be counted against the 16-bit one.
        host::ResetHostLog();
        host_.filter(slot)(nowhere, nowhere, c.rows, c.columns, 100, 100, &params);
        const int coreCalls0 = slot == host::kSlotMedian8 ? c.coreCalls8 : 0;
        EXPECT_EQ(host::Log().coreCalls[0], coreCalls0) << "slot " << slot;
        for (int core = 1; core < 16; ++core) EXPECT_EQ(host::Log().coreCalls[core], 0);
        for (auto& calls : host::Log().memoryCalls) EXPECT_EQ(calls, 0);
        EXPECT_EQ(host::Log().unexpectedCalls, 0);
    }
}

// The last four cases have a valid 5 x 5 plane, so the radius alone makes them empty. Negative
// radii expect one core call, and radii above 127 expect two even when nothing is filtered. At the
// extremes, negating INT_MIN or computing 2 * INT_MAX + 1 overflows a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Cases, MedianEmptyTest,
    ::testing::Values(EmptyRequest{"rows0", 0, 5, 3, 1}, EmptyRequest{"rows0_r0", 0, 5, 0, 1},
                      EmptyRequest{"rows0_wide", 0, 5, 128, 2},
                      EmptyRequest{"rows_negative", -1, 5, 3, 1},
                      EmptyRequest{"columns0", 5, 0, 3, 1},
                      EmptyRequest{"columns_negative", 5, -4, 200, 2},
                      EmptyRequest{"radius_negative", 5, 5, -1, 1},
                      EmptyRequest{"radius_most_negative", 5, 5, INT_MIN, 1},
                      EmptyRequest{"radius_above_largest", 5, 5, 32768, 2},
                      EmptyRequest{"radius_int_max", 5, 5, INT_MAX, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
