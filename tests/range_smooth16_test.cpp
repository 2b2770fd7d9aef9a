// The 16-bit range-weighted smoothing through filter slot 154 of the loaded module, against
// the direct sums of the reference.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/filter_records.h"
#include "tests/routine_entries/plane_traits.h"
#include "tests/support/module_fixture.h"
#include "tests/support/no_access_memory.h"
#include "tests/support/plane_runner.h"
#include "tests/support/planes.h"
#include "tests/support/range_smooth16_tables.h"

namespace {

using host::MakeRangeSmooth16Params;
using host::RangeSmooth16ParamsRecord;
using testing_support::MakeRequest;
using testing_support::Plane;
using testing_support::Random;
using testing_support::Samples;
using testing_support::StoredAs;
using testing_support::WeightTable;
using testing_support::Weights;

constexpr uint16_t kUnwritten = 0xA7A7;  // destination before the call
constexpr uint16_t kCanary = 0xC3C3;     // around the destination and in its padding

struct SmoothCase {
    const char* name;
    int rows, columns, radius;
    Weights weights;
    Samples samples;
    // roundedStrides: one byte more on both strides. An arithmetic shift gives the same rows in
    // both directions (-2n + 1 becomes -n), a division toward zero would not.
    testing_support::PlaneStorage storage = {};
};

void PrintTo(const SmoothCase& c, std::ostream* out) { *out << c.name; }

void ExpectNoHostCalls() {
    for (auto& calls : host::Log().coreCalls) EXPECT_EQ(calls, 0);
    for (auto& calls : host::Log().memoryCalls) EXPECT_EQ(calls, 0);
    EXPECT_EQ(host::Log().unexpectedCalls, 0);
}

// Runs one case through filter slot 154 against the reference's direct sums (plane_runner.h),
// with samples and weight table drawn from the seed, and checks that no host routine ran.
void RunAndCompare(host::HostApplication& host, const SmoothCase& c, uint64_t seed) {
    testing_support::Request request =
        StoredAs(MakeRequest(c.name, c.rows, c.columns, c.radius, c.samples), c.storage);
    request.option = int64_t(c.weights);
    testing_support::ExpectPlaneRoutineMatches(
        host, testing_support::kSmooth16Traits, request, seed,
        {.hostCalls = [](const testing_support::PlaneCallArguments&) { ExpectNoHostCalls(); }});
}

class RangeSmooth16Test : public StartedModuleTest,
                          public ::testing::WithParamInterface<SmoothCase> {};

TEST_P(RangeSmooth16Test, MatchesDirectSumsAndWritesOnlyTheRectangle) {
    const SmoothCase& c = GetParam();
    RunAndCompare(host_, c, 0x5300D000u + uint64_t(c.radius) * 977 + uint64_t(c.columns));
}

const SmoothCase kSmoothCases[] = {
    {"r1_random_weights", 9, 37, 1, Weights::kRandomPositive, Samples::kRandom},
    {"r2_random_weights", 8, 35, 2, Weights::kRandomPositive, Samples::kRandom},
    {"r5_random_weights", 6, 41, 5, Weights::kRandomPositive, Samples::kRandom},
    {"r12_random_weights", 4, 33, 12, Weights::kRandomPositive, Samples::kRandom},
    {"r2_falling_narrow", 8, 40, 2, Weights::kFalling, Samples::kNarrow},
    {"r5_falling_random", 5, 23, 5, Weights::kFalling, Samples::kRandom},
    {"r1_delta", 7, 19, 1, Weights::kDeltaAtZero, Samples::kRandom},
    {"r5_delta_above_full_scale", 5, 17, 5, Weights::kDeltaAtZero, Samples::kAboveFullScale},
    {"r1_equal_narrow", 9, 21, 1, Weights::kEqual, Samples::kNarrow},
    {"r2_equal_extremes", 9, 21, 2, Weights::kEqual, Samples::kExtremes},
    {"r12_equal_random", 3, 18, 12, Weights::kEqual, Samples::kRandom},
    {"r1_not_above_centre", 8, 20, 1, Weights::kNotAboveCentre, Samples::kNarrow},
    {"r2_not_below_centre", 8, 20, 2, Weights::kNotBelowCentre, Samples::kNarrow},
    {"r5_not_above_centre", 4, 34, 5, Weights::kNotAboveCentre, Samples::kRandom},
    {"r2_zeros", 6, 22, 2, Weights::kZeros, Samples::kRandom},
    {"r1_some_negative", 9, 33, 1, Weights::kSomeNegative, Samples::kRandom},
    {"r5_some_negative", 5, 33, 5, Weights::kSomeNegative, Samples::kNarrow},
    {"r2_above_full_scale", 8, 36, 2, Weights::kRandomPositive, Samples::kAboveFullScale},
    {"r5_above_full_scale_equal", 5, 20, 5, Weights::kEqual, Samples::kAboveFullScale},
    {"r2_margin_distinct", 7, 26, 2, Weights::kEqual, Samples::kMarginDistinct},
    {"r5_margin_distinct", 7, 26, 5, Weights::kFalling, Samples::kMarginDistinct},
    {"r1_one_row", 1, 50, 1, Weights::kRandomPositive, Samples::kRandom},
    {"r2_one_column", 9, 1, 2, Weights::kRandomPositive, Samples::kRandom},
    {"r2_columns15", 4, 15, 2, Weights::kFalling, Samples::kRandom},
    {"r2_columns16", 4, 16, 2, Weights::kFalling, Samples::kRandom},
    {"r2_columns17", 4, 17, 2, Weights::kFalling, Samples::kRandom},
    {"r1_source_bottom_up", 9, 24, 1, Weights::kRandomPositive, Samples::kRandom, 3, true},
    {"r2_destination_bottom_up", 9, 24, 2, Weights::kRandomPositive, Samples::kRandom, 0, false,
     3, true},
    {"r2_both_bottom_up_odd", 9, 24, 2, Weights::kRandomPositive, Samples::kRandom, 5, true, 1,
     true, true},
    {"r5_odd_strides", 6, 27, 5, Weights::kFalling, Samples::kRandom, 2, false, 3, false, true},
    {"r1_source_bottom_up_odd", 6, 27, 1, Weights::kFalling, Samples::kRandom, 1, true, 2, false,
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RangeSmooth16Test, ::testing::ValuesIn(kSmoothCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Seeded random shapes, radii, tables, contents, strides and directions.
using RangeSmooth16RandomShapesTest = StartedModuleTest;

TEST_F(RangeSmooth16RandomShapesTest, MatchDirectSums) {
    Random random(20261222);
    for (int i = 0; i < 40; ++i) {
        SmoothCase c{"random",
                     int(random.Between(1, 5)),
                     int(random.Between(1, 40)),
                     int(random.Between(1, 6)),
                     Weights(random.Between(0, 7)),
                     Samples(random.Between(0, 4)),
                     int(random.Between(0, 5)),
                     random.Between(0, 1) == 1,
                     int(random.Between(0, 3)),
                     random.Between(0, 1) == 1,
                     random.Between(0, 1) == 1};
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.rows << " x " << c.columns
                                          << ", radius " << c.radius);
        RunAndCompare(host_, c, random.Next());
        if (HasFailure()) return;
    }
}

// One 3 x 3 window, its output checked against a value worked out by hand.
struct WindowCase {
    const char* name;
    uint16_t window[9];  // row by row; the centre is window[4]
    Weights weights;
    uint16_t expected;
    std::vector<std::pair<int, float>> entries = {};  // table entries set after `weights`
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class RangeSmooth16WindowTest : public StartedModuleTest,
                                public ::testing::WithParamInterface<WindowCase> {};

TEST_P(RangeSmooth16WindowTest, GivesTheWorkedOutSample) {
    const WindowCase& c = GetParam();
    Random random(1);
    WeightTable table = MakeWeights(c.weights, random);
    for (const auto& [difference, weight] : c.entries) table.at(difference) = weight;
    const RangeSmooth16ParamsRecord params = MakeRangeSmooth16Params(1, table.zero());
    uint16_t output = kUnwritten;
    host_.filter(host::kSlotSmooth16)(c.window + 4, &output, 1, 1, 6, 2, &params);
    EXPECT_EQ(output, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeSmooth16WindowTest,
    ::testing::Values(
        // Equal weights: the box mean rounded half up.
        WindowCase{"mean_four_ninths_gives_0", {0, 1, 0, 1, 0, 1, 0, 1, 0}, Weights::kEqual, 0},
        WindowCase{"mean_five_ninths_gives_1", {1, 0, 1, 0, 1, 0, 1, 0, 1}, Weights::kEqual, 1},
        WindowCase{"mean_of_exactly_1_5_rounds_up",
                   {1, 2, 1, 2, 1, 2, 1, 2, 2},
                   Weights::kZeros,
                   2,
                   {{0, 5.0f}, {-1, 4.0f}}},
        // One-sided tables: 1..5 are not above the centre 5, 5..9 not below it.
        WindowCase{"not_above_centre", {1, 2, 3, 4, 5, 6, 7, 8, 9}, Weights::kNotAboveCentre, 3},
        WindowCase{"not_below_centre", {1, 2, 3, 4, 5, 6, 7, 8, 9}, Weights::kNotBelowCentre, 7},
        // With weights of 2^52 the weight 1 of a sample is lost in a sum already at 2^52 but
        // not in one that is still 1: rows of the window outer, columns inner give 52, columns
        // outer or a reversed order 53.
        WindowCase{"additions_in_window_rows_then_columns",
                   {0, 0, 0, 100, 100, 100, 5, 5, 5},
                   Weights::kZeros,
                   52,
                   {{100, 1.0f}, {0, 0x1p52f}, {95, 0x1p52f}}},
        WindowCase{"zeros_give_0", {9, 9, 9, 9, 9, 9, 9, 9, 9}, Weights::kZeros, 0},
        WindowCase{"above_full_scale_clamps", {40000, 50000, 60000, 40000, 65535, 40000, 40000,
                   40000, 40000}, Weights::kEqual, 32768},
        WindowCase{"full_scale_stays", {32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768,
                   32768}, Weights::kEqual, 32768},
        // Negative weights: a weight sum of 0 under a non-zero weighted sum is an infinite
        // quotient, and a quotient beyond the 32-bit range converts to -2^31: both give 0.
        WindowCase{"zero_weight_sum_gives_0",
                   {3, 3, 3, 3, 4, 3, 3, 3, 3},
                   Weights::kZeros,
                   0,
                   {{0, 8.0f}, {1, -1.0f}}},
        WindowCase{"quotient_beyond_32_bits_gives_0",
                   {30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 0},
                   Weights::kZeros,
                   0,
                   {{0, 1.0f}, {30000, -7.9999995f}}},  // W = 2^-21, S = 240000
        WindowCase{"negative_quotient_gives_0",
                   {10, 10, 10, 10, 10, 10, 10, 10, 20},
                   Weights::kZeros,
                   0,
                   {{0, 1.0f}, {-10, -5.0f}}}),  // W = 3, S = -20
    [](const auto& info) { return std::string(info.param.name); });

// A table holding only the weight for difference 0 gives back the source exactly.
using RangeSmooth16DeltaTest = StartedModuleTest;

TEST_F(RangeSmooth16DeltaTest, ReproducesTheSource) {
    Random random(99);
    const WeightTable table = MakeWeights(Weights::kDeltaAtZero, random);
    for (int radius : {1, 2, 5, 12}) {
        Plane<uint16_t> source(5, 29, radius, 1, radius % 2 == 0, 0);
        FillSource(source, Samples::kRandom, random);
        std::vector<uint16_t> output(5 * 29, kUnwritten);
        const RangeSmooth16ParamsRecord params = MakeRangeSmooth16Params(radius, table.zero());
        host_.filter(host::kSlotSmooth16)(source.origin(), output.data(), 5, 29,
                                          source.StrideBytes(), 29 * 2, &params);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 29; ++x)
                ASSERT_EQ(output[size_t(y) * 29 + size_t(x)], source.at(y, x))
                    << "radius " << radius << ", row " << y << ", column " << x;
    }
}

// A negative radius empties every window: 0 everywhere, with nothing read. Source and weight
// table lie in memory without access rights.
using RangeSmooth16NegativeRadiusTest = StartedModuleTest;

TEST_F(RangeSmooth16NegativeRadiusTest, WritesZerosAndReadsNothing) {
    void* nowhere = testing_support::NoAccessMemory();
    for (int32_t radius : {-1, -7, INT_MIN}) {
        Plane<uint16_t> destination(4, 13, 1, 3, radius == -7, kCanary);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 13; ++x) destination.at(y, x) = kUnwritten;
        const RangeSmooth16ParamsRecord params =
            MakeRangeSmooth16Params(radius, static_cast<const float*>(nowhere));
        host_.filter(host::kSlotSmooth16)(nowhere, destination.origin(), 4, 13, 100,
                                          destination.StrideBytes(), &params);
        for (int y = -1; y <= 4; ++y)
            for (int x = -1; x < 13 + 1 + 3; ++x) {
                const bool inside = y >= 0 && y < 4 && x >= 0 && x < 13;
                ASSERT_EQ(destination.at(y, x), inside ? 0 : kCanary)
                    << "radius " << radius << " at " << y << ", " << x;
            }
    }
    ExpectNoHostCalls();
}

// Requests with no output sample read and write nothing and call no host routine.
struct EmptyRequest {
    const char* name;
    int32_t rows, columns, radius;
};

void PrintTo(const EmptyRequest& c, std::ostream* out) { *out << c.name; }

class RangeSmooth16EmptyTest : public StartedModuleTest,
                               public ::testing::WithParamInterface<EmptyRequest> {};

TEST_P(RangeSmooth16EmptyTest, ReadsAndWritesNothing) {
    const EmptyRequest& c = GetParam();
    void* nowhere = testing_support::NoAccessMemory();
    const RangeSmooth16ParamsRecord params =
        MakeRangeSmooth16Params(c.radius, static_cast<const float*>(nowhere));
    host_.filter(host::kSlotSmooth16)(nowhere, nowhere, c.rows, c.columns, 100, 100, &params);
    ExpectNoHostCalls();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeSmooth16EmptyTest,
    ::testing::Values(EmptyRequest{"rows0", 0, 5, 2}, EmptyRequest{"rows_negative", -3, 5, 2},
                      EmptyRequest{"columns0", 5, 0, 1},
                      EmptyRequest{"columns_negative", 5, -1, 5},
                      EmptyRequest{"rows0_negative_radius", 0, 5, -2},
                      EmptyRequest{"columns_most_negative", 5, INT_MIN, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Radius 0 hands the request to the host's memory routine 1: rows and the byte count of a row
// as signed 16-bit counts, the strides unchanged. Where nothing is to be copied, source,
// destination and weight table lie in memory without access rights.
struct CopyRequest {
    const char* name;
    int32_t rows, columns, sourceStride, destinationStride;
    std::vector<host::CopyRectangleCall> expected;  // offsets from `nowhere` as addresses
};

void PrintTo(const CopyRequest& c, std::ostream* out) { *out << c.name; }

class RangeSmooth16EmptyCopyTest : public StartedModuleTest,
                                   public ::testing::WithParamInterface<CopyRequest> {};

TEST_P(RangeSmooth16EmptyCopyTest, PassesTheCountsOnAndReadsNothing) {
    const CopyRequest& c = GetParam();
    auto* nowhere = static_cast<uint8_t*>(testing_support::NoAccessMemory());
    const RangeSmooth16ParamsRecord params =
        MakeRangeSmooth16Params(0, reinterpret_cast<const float*>(nowhere));
    host_.filter(host::kSlotSmooth16)(nowhere, nowhere, c.rows, c.columns, c.sourceStride,
                                      c.destinationStride, &params);
    const auto& calls = host::Log().copyRectangleCalls;
    ASSERT_EQ(calls.size(), c.expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        const auto offset = [&](const void* at) { return static_cast<const uint8_t*>(at) - nowhere; };
        EXPECT_EQ(offset(calls[i].source), reinterpret_cast<intptr_t>(c.expected[i].source)) << i;
        EXPECT_EQ(offset(calls[i].destination), reinterpret_cast<intptr_t>(c.expected[i].destination))
            << i;
        EXPECT_EQ(calls[i].rows, c.expected[i].rows) << i;
        EXPECT_EQ(calls[i].bytesPerRow, c.expected[i].bytesPerRow) << i;
        EXPECT_EQ(calls[i].sourceStride, c.sourceStride) << i;
        EXPECT_EQ(calls[i].destinationStride, c.destinationStride) << i;
    }
    EXPECT_EQ(host::Log().memoryCalls[1], int(c.expected.size()));
    for (auto& calls : host::Log().coreCalls) EXPECT_EQ(calls, 0);
}

host::CopyRectangleCall Piece(intptr_t offset, int16_t rows, int16_t bytesPerRow) {
    return {reinterpret_cast<const void*>(offset), reinterpret_cast<void*>(offset), rows,
            bytesPerRow, 0, 0};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeSmooth16EmptyCopyTest,
    ::testing::Values(
        CopyRequest{"rows0_odd_strides", 0, 5, 7, -9, {Piece(0, 0, 10)}},
        CopyRequest{"columns0", 5, 0, 64, 64, {Piece(0, 5, 0)}},
        CopyRequest{"rows_negative_pass_as_0", -4, 3, 64, -64, {Piece(0, 0, 6)}},
        CopyRequest{"columns_negative_pass_as_0", 3, -2, 64, 64, {Piece(0, 3, 0)}},
        CopyRequest{"rows0_row_too_wide_for_16_bits", 0, 16384, 32768, 32768,
                    {Piece(0, 0, 32766), Piece(32766, 0, 2)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A rectangle copied by the host: the destination holds the source's rectangle, padding and
// surroundings keep their canary, and the recorded pieces cover the rectangle exactly once,
// each fitting signed 16-bit counts, a whole number of samples wide, with the strides as given.
struct CopyShape {
    const char* name;
    int rows, columns;
    bool sourceBottomUp, destinationBottomUp;
    size_t pieces;
};

void PrintTo(const CopyShape& c, std::ostream* out) { *out << c.name; }

class RangeSmooth16CopyTest : public StartedModuleTest,
                              public ::testing::WithParamInterface<CopyShape> {};

// Row y of the rectangle whose stored bytes begin at or before `offset` within a row's length.
int RowOfPiece(ptrdiff_t offset, int32_t stride, int rows, int rowBytes, ptrdiff_t* byte) {
    for (int y = 0; y < rows; ++y) {
        const ptrdiff_t within = offset - ptrdiff_t(y) * stride;
        if (within >= 0 && within < rowBytes) {
            *byte = within;
            return y;
        }
    }
    return -1;
}

TEST_P(RangeSmooth16CopyTest, CopiesTheRectangleInPiecesThatCoverItOnce) {
    const CopyShape& c = GetParam();
    Random random(0xC0B1);
    Plane<uint16_t> source(c.rows, c.columns, 0, 3, c.sourceBottomUp, 0);
    FillSource(source, Samples::kAboveFullScale, random);
    // Every 16-bit value is a legal sample: none of the copied ones may equal the canary, or a
    // sample copied onto the surroundings could pass for the canary.
    for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.columns; ++x)
            if (source.at(y, x) == kCanary) source.at(y, x) = uint16_t(kCanary ^ 1);
    Plane<uint16_t> destination(c.rows, c.columns, 1, 2, c.destinationBottomUp, kCanary);
    const RangeSmooth16ParamsRecord params =
        MakeRangeSmooth16Params(0, static_cast<const float*>(testing_support::NoAccessMemory()));
    host_.filter(host::kSlotSmooth16)(source.origin(), destination.origin(), c.rows, c.columns,
                                      source.StrideBytes(), destination.StrideBytes(), &params);

    for (int y = -1; y <= c.rows; ++y)
        for (int x = -1; x < c.columns + 1 + 2; ++x) {
            const bool inside = y >= 0 && y < c.rows && x >= 0 && x < c.columns;
            ASSERT_EQ(destination.at(y, x), inside ? source.at(y, x) : kCanary)
                << "at " << y << ", " << x;
        }

    const auto& calls = host::Log().copyRectangleCalls;
    EXPECT_EQ(calls.size(), c.pieces);
    EXPECT_EQ(host::Log().memoryCalls[1], int(calls.size()));
    const int rowBytes = 2 * c.columns;
    std::vector<uint8_t> covered(size_t(c.rows) * size_t(rowBytes), 0);
    for (const host::CopyRectangleCall& call : calls) {
        EXPECT_EQ(call.sourceStride, source.StrideBytes());
        EXPECT_EQ(call.destinationStride, destination.StrideBytes());
        ASSERT_GT(call.rows, 0);
        ASSERT_GT(call.bytesPerRow, 0);
        ASSERT_EQ(call.bytesPerRow % 2, 0) << "a piece cuts a sample";
        ptrdiff_t firstByte = 0, sourceFirstByte = 0;
        const int firstRow = RowOfPiece(
            static_cast<const uint8_t*>(call.destination) -
                reinterpret_cast<const uint8_t*>(destination.origin()),
            destination.StrideBytes(), c.rows, rowBytes, &firstByte);
        const int sourceFirstRow = RowOfPiece(
            static_cast<const uint8_t*>(call.source) -
                reinterpret_cast<const uint8_t*>(source.origin()),
            source.StrideBytes(), c.rows, rowBytes, &sourceFirstByte);
        ASSERT_GE(firstRow, 0) << "a piece starts outside the rectangle";
        ASSERT_EQ(sourceFirstRow, firstRow);
        ASSERT_EQ(sourceFirstByte, firstByte);
        ASSERT_LE(firstRow + call.rows, c.rows);
        ASSERT_LE(firstByte + call.bytesPerRow, rowBytes);
        for (int y = firstRow; y < firstRow + call.rows; ++y)
            for (ptrdiff_t b = firstByte; b < firstByte + call.bytesPerRow; ++b)
                ASSERT_EQ(covered[size_t(y) * size_t(rowBytes) + size_t(b)]++, 0)
                    << "copied twice: row " << y << ", byte " << b;
    }
    for (size_t i = 0; i < covered.size(); ++i)
        ASSERT_EQ(covered[i], 1) << "never copied: row " << i / size_t(rowBytes) << ", byte "
                                 << i % size_t(rowBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeSmooth16CopyTest,
    ::testing::Values(CopyShape{"one_call", 6, 11, false, false, 1},
                      CopyShape{"one_call_bottom_up", 6, 11, true, false, 1},
                      CopyShape{"largest_single_call", 32767, 2, false, true, 1},
                      CopyShape{"rows_40000", 40000, 3, false, false, 2},
                      CopyShape{"rows_40000_bottom_up", 40000, 3, true, true, 2},
                      CopyShape{"columns_16384", 3, 16384, false, false, 2},
                      CopyShape{"columns_20000", 2, 20000, false, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
