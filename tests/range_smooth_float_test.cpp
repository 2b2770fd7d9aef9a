// The float range smoothing through filter slot 153 of the loaded module, against the literal
// reference: the direct path up to radius 14, the histogram path from 15, the copy at radius 0.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/filter_records.h"
#include "tests/reference/range_smooth_float_reference.h"
#include "tests/routine_entries/plane_traits.h"
#include "tests/support/module_fixture.h"
#include "tests/support/no_access_memory.h"
#include "tests/support/plane_runner.h"
#include "tests/support/planes.h"
#include "tests/support/sample_bits.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using host::MakeRangeSmoothFloatParams;
using host::RangeSmoothFloatParamsRecord;
using testing_support::BitsOf;
using testing_support::MakeRequest;
using testing_support::Plane;
using testing_support::Random;
using testing_support::SameSample;
using testing_support::StoredAs;
using Content = testing_support::FloatContent;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Destination samples before the call and around the rectangle: NaNs of payloads no output
// has, since the routine's own NaNs are the processor's default NaN and no source here holds
// these.
constexpr float kUnwritten = testing_support::FloatOfBits(0xFFFFFFFFu);
constexpr float kCanary = testing_support::FloatOfBits(0x7FC3C3C3u);

double RangeHalfWidth(int64_t threshold) { return (double(threshold) * 2.5) / 255.0; }

struct SmoothCase {
    const char* name;
    int rows, columns, radius;
    int64_t threshold;
    Content content;
    testing_support::PlaneStorage storage = {};
};

void PrintTo(const SmoothCase& c, std::ostream* out) { *out << c.name; }

testing_support::Request SmoothRequest(const SmoothCase& c, int radius) {
    testing_support::Request request =
        StoredAs(MakeRequest(c.name, c.rows, c.columns, radius, c.content), c.storage);
    request.option = c.threshold;
    return request;
}

// The case's source drawn from the seed, as the runner draws it.
Plane<float> MakeSource(const SmoothCase& c, uint64_t seed) {
    return DrawSourcePlane(testing_support::kSmoothFloatTraits, SmoothRequest(c, c.radius), seed);
}

// Runs the case through filter slot 153 at `radius` against the literal reference
// (plane_runner.h), on samples drawn from the seed or given, and checks the host calls: core
// routine 8 once per row, nothing else.
void RunAt(host::HostApplication& host, const SmoothCase& c, int radius, uint64_t seed,
           const testing_support::SampleAt<float>& source) {
    testing_support::ExpectPlaneRoutineMatches(
        host, testing_support::kSmoothFloatTraits, SmoothRequest(c, radius), seed,
        {.source = source, .hostCalls = [&](const testing_support::PlaneCallArguments&) {
             EXPECT_EQ(host::Log().coreCalls[8], c.rows);
             for (int slot = 0; slot < 16; ++slot) {
                 if (slot == 8) continue;
                 EXPECT_EQ(host::Log().coreCalls[slot], 0) << "core routine " << slot;
             }
             for (auto& calls : host::Log().memoryCalls) EXPECT_EQ(calls, 0);
             EXPECT_EQ(host::Log().unexpectedCalls, 0);
         }});
}

void RunAndCompare(host::HostApplication& host, const SmoothCase& c, uint64_t seed) {
    RunAt(host, c, c.radius, seed, {});
}

void RunAndCompare(host::HostApplication& host, const SmoothCase& c, const Plane<float>& source,
                   int radius) {
    RunAt(host, c, radius, 0, testing_support::SamplesOf(source));
}

// The NaN of 0 / 0 in doubles rounded to float: what both paths write where the windows give no
// number.
float ZeroByZero() { return float(testing_support::DefaultNaN<double>()); }

class RangeSmoothFloatTest : public StartedModuleTest,
                             public ::testing::WithParamInterface<SmoothCase> {};

TEST_P(RangeSmoothFloatTest, MatchesLiteralReferenceAndTouchesOnlyTheRectangle) {
    const SmoothCase& c = GetParam();
    RunAndCompare(host_, c, 0xF10A7000u + uint64_t(c.columns) * 977);
}

const SmoothCase kSmoothCases[] = {
    // Direct path.
    {"r1_random", 9, 23, 1, 25, Content::kRandom},
    {"r1_columns1", 6, 1, 1, 25, Content::kRandom},
    {"r2_extremes", 10, 17, 2, 60, Content::kExtremes},
    {"r3_step_2t", 6, 20, 3, 102, Content::kStep},
    {"r4_threshold1", 7, 19, 4, 1, Content::kRandom},
    {"r5_both_bottom_up_odd_strides", 8, 13, 5, 40, Content::kRandom, 3, true, 1, true},
    {"r7_drift", 6, 30, 7, 25, Content::kDrift},
    {"r9_far_away", 5, 17, 9, 1, Content::kFarAway},
    {"r14_random", 5, 21, 14, 25, Content::kRandom},
    {"r14_margin_non_finite", 4, 16, 14, 80, Content::kMarginNotFinite},
    {"r2_threshold0_all_nan", 4, 9, 2, 0, Content::kRandom},
    {"r3_threshold_negative", 5, 9, 3, -40, Content::kRandom},
    {"r2_threshold_largest", 4, 12, 2, INT64_MAX, Content::kExtremes},
    {"r_negative_empty_windows", 4, 7, -1, 25, Content::kRandom},
    {"r_most_negative", 3, 5, INT_MIN, 25, Content::kRandom},
    // Histogram path.
    {"r15_random", 6, 40, 15, 25, Content::kRandom},
    {"r15_drift_rebuilds", 5, 60, 15, 25, Content::kDrift},
    {"r15_steady_no_rebuild", 5, 60, 15, 25, Content::kSteady},
    {"r15_step_2t", 4, 40, 15, 102, Content::kStep},
    {"r15_extremes", 6, 37, 15, 60, Content::kExtremes},
    {"r15_margin_non_finite", 4, 30, 15, 80, Content::kMarginNotFinite},
    {"r15_bin_boundaries", 6, 45, 15, 102, Content::kBinBoundaries},
    {"r15_columns1", 5, 1, 15, 25, Content::kRandom},
    {"r15_rows1", 1, 70, 15, 25, Content::kDrift},
    {"r15_threshold1", 4, 33, 15, 1, Content::kRandom},
    {"r15_far_away_threshold1", 4, 40, 15, 1, Content::kFarAway},
    {"r15_far_away_threshold_largest", 4, 40, 15, INT64_MAX, Content::kFarAway},
    {"r15_extremes_threshold_largest", 4, 40, 15, INT64_MAX, Content::kExtremes},
    {"r15_threshold0_all_nan", 3, 20, 15, 0, Content::kRandom},
    {"r15_threshold_negative_all_nan", 3, 20, 15, -3, Content::kRandom},
    {"r16_random_bottom_up", 5, 35, 16, 255, Content::kRandom, 5, true},
    {"r20_destination_bottom_up", 4, 30, 20, 25, Content::kDrift, 0, false, 3, true},
    {"r30_random", 3, 50, 30, 255, Content::kRandom, 1, true, 0, true},
    {"r30_threshold_large", 3, 40, 30, 5000, Content::kRandom},
};

INSTANTIATE_TEST_SUITE_P(Cases, RangeSmoothFloatTest, ::testing::ValuesIn(kSmoothCases),
                         [](const auto& info) { return std::string(info.param.name); });

using RangeSmoothFloatPlaneTest = StartedModuleTest;

// The last radius summed directly and the first summed over the histogram, on one picture.
TEST_F(RangeSmoothFloatPlaneTest, Radius14And15OnTheSamePicture) {
    const SmoothCase c{"r14_r15", 7, 41, 15, 25, Content::kRandom, 2};
    const Plane<float> source = MakeSource(c, 1415);
    RunAndCompare(host_, c, source, 14);
    RunAndCompare(host_, c, source, 15);
}

// Seeded random shapes, strides, directions, thresholds and contents on both paths.
TEST_F(RangeSmoothFloatPlaneTest, RandomShapesMatchLiteralReference) {
    static const int kRadii[] = {1, 2, 3, 6, 13, 14, 15, 16, 17, 22};
    static const int64_t kThresholds[] = {1, 7, 25, 102, 255, 3000};
    static const Content kContents[] = {
        Content::kRandom,   Content::kDrift,   Content::kSteady,        Content::kStep,
        Content::kExtremes, Content::kFarAway, Content::kBinBoundaries, Content::kMarginNotFinite};
    Random random(20261222);
    for (int i = 0; i < 40; ++i) {
        const SmoothCase c{"random", int(random.Between(1, 5)), int(random.Between(1, 45)),
                           kRadii[random.Between(0, 9)], kThresholds[random.Between(0, 5)],
                           kContents[random.Between(0, 7)], int(random.Between(0, 3)),
                           random.Between(0, 1) == 1, int(random.Between(0, 3)),
                           random.Between(0, 1) == 1};
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.rows << " x " << c.columns
                                          << ", radius " << c.radius << ", threshold "
                                          << c.threshold << ", content " << int(c.content));
        RunAndCompare(host_, c, random.Next());
        if (HasFailure()) return;
    }
}

// A flat picture of one value v, radius r, threshold given: the output at (0, 0).
float FlatOutput(host::HostApplication& host, float value, int radius, int64_t threshold) {
    Plane<float> source(1, 1, radius, 0, false, value);
    float output = kUnwritten;
    const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(radius, threshold);
    host.filter(host::kSlotSmoothFloat)(source.origin(), &output, 1, 1, source.StrideBytes(), 4,
                                        &params);
    return output;
}

// A window of one value c: the direct path gives c, the histogram path its bin's
// representative value c + delta / 2 (for threshold 25, the float nearest 0.5 + delta / 2).
TEST_F(RangeSmoothFloatPlaneTest, UniformWindowGivesItsBinsRepresentativeValue) {
    const double t = RangeHalfWidth(25);
    const double delta = 1.0 / (2048.0 / ((t + t) * 4.0));
    EXPECT_EQ(BitsOf(FlatOutput(host_, 0.5f, 14, 25)), BitsOf(0.5f));
    const float histogram = FlatOutput(host_, 0.5f, 15, 25);
    EXPECT_EQ(BitsOf(histogram), BitsOf(float(0.5 + 0.5 * delta)));
    EXPECT_NE(BitsOf(histogram), BitsOf(0.5f));
}

// Threshold 102 gives t = 1 and bins of 1/256. A row starting at 0.5 builds [-3.5, 4.5]; a
// later centre of 3.5 reaches hi exactly, does not rebuild, and its bins end at 2047. With no
// other value within 1 of it the output is its bin's value, 3.5 + 1/512.
TEST_F(RangeSmoothFloatPlaneTest, CentreReachingTheRangesTopSumsUpToTheLastBin) {
    const SmoothCase c{"reach_hi", 1, 40, 15, 102, Content::kRandom};
    Plane<float> source(1, 40, 15, 0, false, 0.5f);
    source.at(0, 20) = 3.5f;
    RunAndCompare(host_, c, source, 15);
    Plane<float> destination(1, 40, 0, 0, false, kUnwritten);
    const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(15, 102);
    host_.filter(host::kSlotSmoothFloat)(source.origin(), destination.origin(), 1, 40,
                                         source.StrideBytes(), destination.StrideBytes(), &params);
    EXPECT_EQ(BitsOf(destination.at(0, 20)), BitsOf(3.5f + 1.0f / 512));
    EXPECT_EQ(BitsOf(destination.at(0, 0)), BitsOf(0.5f + 1.0f / 512));
}

// Two flat areas 2t apart: nothing across the step gets weight, so each side keeps its value
// (direct path) or its bin's representative value (histogram path, bins of 1/256 at t = 1).
TEST_F(RangeSmoothFloatPlaneTest, StepOfTwiceTheHalfWidthStaysSharp) {
    for (int radius : {3, 14, 15, 21}) {
        SCOPED_TRACE(::testing::Message() << "radius " << radius);
        const SmoothCase c{"step", 3, 50, radius, 102, Content::kStep};
        const Plane<float> source = MakeSource(c, 1);
        Plane<float> destination(3, 50, 0, 0, false, kUnwritten);
        const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(radius, 102);
        Plane<float>& input = const_cast<Plane<float>&>(source);
        host_.filter(host::kSlotSmoothFloat)(input.origin(), destination.origin(), 3, 50,
                                             source.StrideBytes(), destination.StrideBytes(),
                                             &params);
        const float halfBin = radius >= 15 ? 1.0f / 512 : 0.0f;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 50; ++x)
                ASSERT_EQ(BitsOf(destination.at(y, x)),
                          BitsOf((x < 25 ? 0.25f : 2.25f) + halfBin))
                    << y << ", " << x;
    }
}

// Not-a-number and infinite window samples in the margin change nothing.
TEST_F(RangeSmoothFloatPlaneTest, NonFiniteWindowSamplesGetNoWeight) {
    for (int radius : {2, 15}) {
        SCOPED_TRACE(::testing::Message() << "radius " << radius);
        Plane<float> source(2, 30, radius, 0, false, 0.75f);
        Random random(radius);
        for (int y = -radius; y < 2 + radius; ++y)
            for (int x = -radius; x < 30 + radius; ++x)
                if ((y < 0 || y >= 2 || x < 0 || x >= 30) && random.Between(0, 2) == 0)
                    source.at(y, x) = random.Between(0, 1) ? kNaN : -kInfinity;
        Plane<float> destination(2, 30, 0, 0, false, kUnwritten);
        const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(radius, 30);
        host_.filter(host::kSlotSmoothFloat)(source.origin(), destination.origin(), 2, 30,
                                             source.StrideBytes(), destination.StrideBytes(),
                                             &params);
        const float flat = FlatOutput(host_, 0.75f, radius, 30);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ(BitsOf(destination.at(y, x)), BitsOf(flat)) << y << ", " << x;
    }
}

// On the histogram path a centre that is not a finite number gives NaN and the row goes on
// with a histogram built at the next finite centre: the outputs after it are those of a row
// that starts there.
TEST_F(RangeSmoothFloatPlaneTest, NonFiniteCentreGivesNaNAndTheNextCentreBuilds) {
    for (float centre : {kNaN, kInfinity, -kInfinity}) {
        SCOPED_TRACE(::testing::Message() << "centre " << centre);
        const SmoothCase c{"centre", 1, 40, 15, 25, Content::kDrift};
        Plane<float> source = MakeSource(c, 7);
        source.at(0, 12) = centre;
        RunAndCompare(host_, c, source, 15);
        Plane<float> destination(1, 40, 0, 0, false, kUnwritten);
        const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(15, 25);
        host_.filter(host::kSlotSmoothFloat)(source.origin(), destination.origin(), 1, 40,
                                             source.StrideBytes(), destination.StrideBytes(),
                                             &params);
        EXPECT_EQ(BitsOf(destination.at(0, 12)), BitsOf(ZeroByZero()));
        // The same row cut to start at column 13.
        float tail[27];
        host_.filter(host::kSlotSmoothFloat)(&source.at(0, 13), tail, 1, 27,
                                             source.StrideBytes(), 27 * 4, &params);
        for (int x = 13; x < 40; ++x)
            ASSERT_EQ(BitsOf(destination.at(0, x)), BitsOf(tail[x - 13])) << x;
    }
}

// Where no window gives a number, both paths write the same NaN, the one the direct path's
// arithmetic gives, 0 / 0 in doubles: the bits do not change from radius 14 to 15. On x86-64,
// under Linux and Windows alike, that is the negative quiet NaN without payload.
TEST_F(RangeSmoothFloatPlaneTest, UndefinedOutputsAreTheNaNOfZeroByZero) {
    EXPECT_EQ(BitsOf(ZeroByZero()), 0xFFC00000u);
    for (int radius : {14, 15}) {
        SCOPED_TRACE(::testing::Message() << "radius " << radius);
        for (float centre : {kNaN, -kNaN, kInfinity, -kInfinity}) {
            Plane<float> source(1, 3, radius, 0, false, 0.5f);
            source.at(0, 1) = centre;
            float output[3] = {kUnwritten, kUnwritten, kUnwritten};
            const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(radius, 25);
            host_.filter(host::kSlotSmoothFloat)(source.origin(), output, 1, 3,
                                                 source.StrideBytes(), 12, &params);
            EXPECT_EQ(BitsOf(output[1]), BitsOf(ZeroByZero())) << "centre " << centre;
        }
        EXPECT_EQ(BitsOf(FlatOutput(host_, 0.5f, radius, 0)), BitsOf(ZeroByZero()))
            << "threshold 0";
    }
    float output = kUnwritten;
    const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(-1, 25);
    const float centre = 0.5f;
    host_.filter(host::kSlotSmoothFloat)(&centre, &output, 1, 1, 4, 4, &params);
    EXPECT_EQ(BitsOf(output), BitsOf(ZeroByZero())) << "radius -1";
}

// Core routine 8 comes before any sample of its row is read. In its place a routine that, at
// the start of output row i, writes new values into source row i + r, the window row that row i
// is the first to reach. Had the routine read any of it before the call, its outputs would
// differ from the reference's on the finished picture.
Plane<float>* g_rowStartPicture = nullptr;
int g_rowStartRadius = 0, g_rowStartCalls = 0;

intptr_t RewriteRowOnRowStart() {
    Plane<float>& picture = *g_rowStartPicture;
    const int row = g_rowStartCalls++ + g_rowStartRadius;
    for (int x = -g_rowStartRadius; x < picture.columns + g_rowStartRadius; ++x)
        picture.at(row, x) = 0.25f + 0.001f * float((x * 7 + row * 3) % 50);
    return 0;
}

TEST_F(RangeSmoothFloatPlaneTest, RowStartComesBeforeAnySampleOfItsRowIsRead) {
    for (int radius : {2, 15}) {
        SCOPED_TRACE(::testing::Message() << "radius " << radius);
        const int rows = 6, columns = 21;
        Plane<float> source(rows, columns, radius, 0, false, 0.5f);
        g_rowStartPicture = &source;
        g_rowStartRadius = radius;
        g_rowStartCalls = 0;
        const uint64_t countingRoutine = host_.tables[host::kCore][8];
        host_.tables[host::kCore][8] = host::RoutineAddress(&RewriteRowOnRowStart);
        Plane<float> destination(rows, columns, 0, 0, false, kUnwritten);
        const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(radius, 25);
        host_.filter(host::kSlotSmoothFloat)(source.origin(), destination.origin(), rows,
                                             columns, source.StrideBytes(),
                                             destination.StrideBytes(), &params);
        host_.tables[host::kCore][8] = countingRoutine;
        EXPECT_EQ(g_rowStartCalls, rows);
        const std::vector<float> expected = reference::RangeSmoothFloat(
            [&](int y, int x) { return source.at(y, x); }, rows, columns, radius, 25);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                ASSERT_TRUE(SameSample(destination.at(y, x),
                                       expected[size_t(y) * size_t(columns) + size_t(x)]))
                    << y << ", " << x;
    }
}

// Floats between two pages without access rights, either starting right after the first or
// ending right before the second, so that a read or write one sample beyond either end faults.
class GuardedFloats {
  public:
    GuardedFloats(size_t count, bool againstEnd) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = size_t(sysconf(_SC_PAGESIZE));
#endif
        const size_t inner = (count * sizeof(float) + page_ - 1) / page_ * page_;
        bytes_ = inner + 2 * page_;
#if defined(_WIN32)
        base_ = static_cast<char*>(VirtualAlloc(nullptr, bytes_, MEM_RESERVE | MEM_COMMIT,
                                                PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base_, page_, PAGE_NOACCESS, &old);
        VirtualProtect(base_ + page_ + inner, page_, PAGE_NOACCESS, &old);
#else
        base_ = static_cast<char*>(
            mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + page_ + inner, page_, PROT_NONE);
#endif
        data_ = reinterpret_cast<float*>(againstEnd ? base_ + page_ + inner - count * sizeof(float)
                                                    : base_ + page_);
    }
    ~GuardedFloats() {
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, bytes_);
#endif
    }
    GuardedFloats(const GuardedFloats&) = delete;
    GuardedFloats& operator=(const GuardedFloats&) = delete;
    float* data() { return data_; }

  private:
    size_t page_ = 0, bytes_ = 0;
    char* base_ = nullptr;
    float* data_ = nullptr;
};

// The footprint exactly, between guard pages: source rows -r to rows - 1 + r and columns -r to
// columns - 1 + r with no padding, and the destination rectangle, each once against the guard
// before it and once against the guard after it, stored top-down and bottom-up. Odd and even
// widths cover the last single column of the paired direct path.
TEST_F(RangeSmoothFloatPlaneTest, ReadsAndWritesOnlyItsFootprint) {
    for (int radius : {1, 4, 14, 15, 17})
        for (int columns : {1, 6, 7})
            for (bool againstEnd : {false, true})
                for (bool bottomUp : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << "radius " << radius << ", " << columns
                                                      << " columns, against end " << againstEnd
                                                      << ", bottom-up " << bottomUp);
                    const int rows = 3, width = columns + 2 * radius, height = rows + 2 * radius;
                    GuardedFloats source(size_t(width) * size_t(height), againstEnd);
                    GuardedFloats destination(size_t(rows) * size_t(columns), againstEnd);
                    Random random(uint64_t(radius * 100 + columns));
                    for (int i = 0; i < width * height; ++i)
                        source.data()[i] = float(random.Between(0, 1000)) / 1000.0f;
                    // Row y of the footprint (from -radius) is stored at row y + radius, or
                    // counted from the other end when the rows go bottom-up.
                    auto sourceAt = [&](int y, int x) -> float& {
                        const int stored = bottomUp ? height - 1 - (y + radius) : y + radius;
                        return source.data()[size_t(stored) * size_t(width) + size_t(x + radius)];
                    };
                    float* destinationOrigin =
                        destination.data() + (bottomUp ? size_t(rows - 1) * size_t(columns) : 0);
                    const int32_t sourceStride = (bottomUp ? -1 : 1) * width * 4;
                    const int32_t destinationStride = (bottomUp ? -1 : 1) * columns * 4;
                    const RangeSmoothFloatParamsRecord params =
                        MakeRangeSmoothFloatParams(radius, 60);
                    host_.filter(host::kSlotSmoothFloat)(&sourceAt(0, 0), destinationOrigin, rows,
                                                         columns, sourceStride, destinationStride,
                                                         &params);
                    const std::vector<float> expected = reference::RangeSmoothFloat(
                        sourceAt, rows, columns, radius, 60);
                    for (int y = 0; y < rows; ++y)
                        for (int x = 0; x < columns; ++x)
                            ASSERT_TRUE(SameSample(
                                destinationOrigin[ptrdiff_t(y) * (destinationStride / 4) + x],
                                expected[size_t(y) * size_t(columns) + size_t(x)]))
                                << y << ", " << x;
                }
}

// Requests that read and write no sample: source and destination point into memory without
// access rights. Core routine 8 is called once per row all the same, and never for rows <= 0.
struct EmptyRequest {
    const char* name;
    int32_t rows, columns, radius;
    int64_t threshold;
};

void PrintTo(const EmptyRequest& c, std::ostream* out) { *out << c.name; }

class RangeSmoothFloatEmptyTest : public StartedModuleTest,
                                  public ::testing::WithParamInterface<EmptyRequest> {};

TEST_P(RangeSmoothFloatEmptyTest, ReadsAndWritesNoSample) {
    const EmptyRequest& c = GetParam();
    const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(c.radius, c.threshold);
    void* nowhere = testing_support::NoAccessMemory();
    host_.filter(host::kSlotSmoothFloat)(nowhere, nowhere, c.rows, c.columns, 400, 400, &params);
    EXPECT_EQ(host::Log().coreCalls[8], c.rows > 0 ? c.rows : 0);
    for (auto& calls : host::Log().memoryCalls) EXPECT_EQ(calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeSmoothFloatEmptyTest,
    ::testing::Values(EmptyRequest{"rows0_direct", 0, 5, 3, 25},
                      EmptyRequest{"rows0_histogram", 0, 5, 15, 25},
                      EmptyRequest{"rows_negative", -3, 5, 20, 25},
                      EmptyRequest{"columns0_direct", 4, 0, 3, 25},
                      EmptyRequest{"columns0_histogram", 5, 0, 15, 25},
                      EmptyRequest{"columns_negative", 3, -7, 16, 25},
                      EmptyRequest{"columns0_threshold0", 2, 0, 15, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Radius 0: one call of memory routine 1 with the counts narrowed to 16 bits and the strides
// unchanged, and nothing else; rows 0 included.
TEST_F(RangeSmoothFloatPlaneTest, Radius0CopiesThroughTheHost) {
    for (int rows : {5, 0}) {
        SCOPED_TRACE(::testing::Message() << rows << " rows");
        host::ResetHostLog();
        // The planes keep one row even for a request of none, so their addresses are real.
        const SmoothCase c{"copy", rows > 0 ? rows : 1, 9, 0, 25, Content::kExtremes, 1, true};
        Plane<float> source = MakeSource(c, 3);
        Plane<float> destination(c.rows, 9, 0, 2, false, kUnwritten);
        const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(0, 25);
        host_.filter(host::kSlotSmoothFloat)(source.origin(), destination.origin(), rows, 9,
                                             source.StrideBytes(), destination.StrideBytes(),
                                             &params);
        ASSERT_EQ(host::Log().copyRectangleCalls.size(), 1u);
        const host::CopyRectangleCall& call = host::Log().copyRectangleCalls[0];
        EXPECT_EQ(call.source, source.origin());
        EXPECT_EQ(call.destination, destination.origin());
        EXPECT_EQ(call.rows, rows);
        EXPECT_EQ(call.bytesPerRow, 36);
        EXPECT_EQ(call.sourceStride, source.StrideBytes());
        EXPECT_EQ(call.destinationStride, destination.StrideBytes());
        EXPECT_EQ(host::Log().memoryCalls[1], 1);
        for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(host::Log().coreCalls[slot], 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(BitsOf(destination.at(y, x)), BitsOf(source.at(y, x))) << y << ", " << x;
    }
}

// A rectangle of more rows or wider rows than the copy routine's 16-bit counts hold goes in
// several calls, each a whole number of samples wide, that together copy exactly the rectangle.
TEST_F(RangeSmoothFloatPlaneTest, Radius0CopiesLargeRectanglesInPieces) {
    struct Shape {
        int rows, columns;
    };
    for (const Shape shape : {Shape{3, 9000}, Shape{40000, 2}}) {  // 36000 bytes; 40000 rows
        SCOPED_TRACE(::testing::Message() << shape.rows << " x " << shape.columns);
        host::ResetHostLog();
        Plane<float> source(shape.rows, shape.columns, 0, 0, false, 0.0f);
        for (size_t i = 0; i < source.storage.size(); ++i) source.storage[i] = float(i);
        Plane<float> destination(shape.rows, shape.columns, 0, 1, false, kCanary);
        const RangeSmoothFloatParamsRecord params = MakeRangeSmoothFloatParams(0, 25);
        host_.filter(host::kSlotSmoothFloat)(source.origin(), destination.origin(), shape.rows,
                                             shape.columns, source.StrideBytes(),
                                             destination.StrideBytes(), &params);
        EXPECT_GE(host::Log().copyRectangleCalls.size(), 2u);
        for (const host::CopyRectangleCall& call : host::Log().copyRectangleCalls)
            EXPECT_EQ(call.bytesPerRow % 4, 0);
        for (int y = 0; y < shape.rows; ++y) {
            for (int x = 0; x < shape.columns; ++x)
                ASSERT_EQ(BitsOf(destination.at(y, x)), BitsOf(source.at(y, x))) << y << ", " << x;
            ASSERT_EQ(BitsOf(destination.at(y, shape.columns)), BitsOf(kCanary)) << y;
        }
        for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(host::Log().coreCalls[slot], 0);
    }
}

}  // namespace
