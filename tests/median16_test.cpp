// The 16-bit median through filter slot 71 of the loaded module, against the sorting reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/filter_records.h"
#include "tests/routine_entries/plane_traits.h"
#include "tests/support/module_fixture.h"
#include "tests/support/plane_runner.h"

namespace {

using host::MakeMedianParams;
using host::MedianParamsRecord;
using testing_support::MakeRequest;
using testing_support::Random;
using testing_support::StoredAs;
using Content = testing_support::MedianContent;

// kAboveFullScale draws 0..65535: outside the caller's promise, such a sample counts as 32768.
// roundedStrides passes both strides one byte more than the rows lie apart: 13 reads rows 12
// bytes apart and -13 reads them 14 bytes apart, an arithmetic shift toward minus infinity.
struct Median16Case {
    const char* name;
    // The window is the square of side 2 * radius + 1 around each output sample, so the source
    // also needs a margin of radius samples on all four sides. Radius 0 leaves a window of one
    // sample.
    int rows, columns, radius;
    Content content;
    // A table row fills this through brace elision: the values after the content are the source's
    // number and bottom-up flag, the same pair for the destination, then roundedStrides. A row
    // that ends with the content keeps the defaults.
    testing_support::PlaneStorage storage = {};
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const Median16Case& c, std::ostream* out) { *out << c.name; }

// One case through filter slot 71 against the sorting reference (plane_runner.h); the routine
// calls no host routine.
void RunAndCompare(host::HostApplication& host, const Median16Case& c, uint64_t seed) {
    testing_support::ExpectPlaneRoutineMatches(
        host, testing_support::kMedian16Traits,
        StoredAs(MakeRequest(c.name, c.rows, c.columns, c.radius, c.content), c.storage), seed,
        {.hostCalls = [](const testing_support::PlaneCallArguments&) {
            // EXPECT rather than ASSERT, so one run reports every counter that is not zero.
            for (auto& calls : host::Log().coreCalls) EXPECT_EQ(calls, 0);
            for (auto& calls : host::Log().memoryCalls) EXPECT_EQ(calls, 0);
            // Counted apart from the two arrays above, so zeros there would not reveal such a
            // call.
            EXPECT_EQ(host::Log().unexpectedCalls, 0);
        }});
}

// StartedModuleTest supplies host_ with the module started; WithParamInterface adds GetParam() to
// that existing fixture.
class Median16Test : public StartedModuleTest,
                     public ::testing::WithParamInterface<Median16Case> {};

TEST_P(Median16Test, MatchesSortedWindowAndCallsNoHostRoutine) {
    const Median16Case& c = GetParam();
    // The seed depends on the case's shape, not on its place in the table, so adding or moving
    // rows leaves the samples of the others alone. The factor 131 exceeds the widest case, 130
    // columns, so two different pairs of radius and width never share a seed.
    RunAndCompare(host_, c, 0x16EED000u + uint64_t(c.radius) * 131 + uint64_t(c.columns));
}

const Median16Case kMedian16Cases[] = {
    {"r0_random", 7, 9, 0, Content::kRandom},
    {"r0_columns1", 4, 1, 0, Content::kRandom},
    {"r0_above_full_scale", 7, 19, 0, Content::kAboveFullScale},
    {"r0_block_borders_odd_strides_bottom_up", 9, 37, 0, Content::kBlockBorders, 1, true, 1, true,
     true},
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
    {"r7_rows13_block_borders", 13, 37, 7, Content::kBlockBorders},
    {"r8_rows11_odd_strides_bottom_up", 11, 20, 8, Content::kRandom, 1, true, 1, true, true},
    {"r9_rows9_above_full_scale", 9, 33, 9, Content::kAboveFullScale},
    {"r10_rows6_two_values", 6, 18, 10, Content::kTwoValues},
    {"r12_margin_distinct", 4, 30, 12, Content::kMarginDistinct, 0, true},
    {"r12_columns130_odd_strides", 17, 130, 12, Content::kRandom, 1, false, 1, false, true},
    {"r13_columns130_odd_strides_bottom_up", 17, 130, 13, Content::kBlockBorders, 1, true, 1, true,
     true},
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

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Median16Test, ::testing::ValuesIn(kMedian16Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Seeded random shapes, strides, directions and contents at small radii.
using Median16RandomShapesTest = StartedModuleTest;

TEST_F(Median16RandomShapesTest, MatchSortedWindow) {
    static const Content kContents[] = {Content::kRandom,       Content::kTwoValues,
                                        Content::kBlockBorders, Content::kExtremes,
                                        Content::kMarginDistinct, Content::kAboveFullScale};
    // The fixed seed gives the same 40 cases on every run.
    Random random(20261223);
    for (int i = 0; i < 40; ++i) {
        // Initialisers in braces are evaluated from left to right, so the order of the draws is
        // fixed. Between includes both ends: the 5 must stay the last index of kContents.
        Median16Case c{"random", int(random.Between(1, 5)), int(random.Between(1, 40)),
                       int(random.Between(0, 9)), kContents[random.Between(0, 5)],
                       int(random.Between(0, 4)), random.Between(0, 1) == 1,
                       int(random.Between(0, 3)), random.Between(0, 1) == 1,
                       random.Between(0, 1) == 1};
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.rows << " x " << c.columns
                                          << ", radius " << c.radius);
        // The sample seed comes from the same generator as the shapes, so one draw more or less
        // changes every later case.
        RunAndCompare(host_, c, random.Next());
        // HasFailure also sees the non-fatal EXPECT failures, so the walk ends at the first bad
        // case.
        if (HasFailure()) return;
    }
}

// The tie rule at radius 1 on the 16-bit scale: the 5th smallest of 9.
using Median16TieTest = StartedModuleTest;

TEST_F(Median16TieTest, TakesTheFifthOfNine) {
    // The windows hold four low and five high samples, or the reverse. In the first, ranks 1 to 4
    // are 0 and rank 5 is 32768; in the second, ranks 1 to 5 are 0. Taking rank 4 would fail the
    // first and third cases, taking rank 6 the second and fourth.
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
        uint16_t output = 0xFFFF;  // no median
        // The source pointer is the centre of a 3 x 3 plane. Its stride of 6 bytes is three
        // samples, so the window runs from index 4 - 3 - 1 = 0 to 4 + 3 + 1 = 8, exactly the
        // array.
        host_.filter(host::kSlotMedian16)(c.window + 4, &output, 1, 1, 6, 2, &params);
        EXPECT_EQ(output, c.expected) << "window starting " << c.window[0];
    }
}

}  // namespace
