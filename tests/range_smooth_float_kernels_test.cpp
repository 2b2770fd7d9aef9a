// The float range smoothing's row kernels, by the module's choice and each by its name in the
// tables of code paths, with double outputs: the quotient S / W before its rounding to a float,
// against the literal reference's quotient. The rounding to a float hides almost every slip in
// the order of the additions (a pair not grouped, a representative value formed anew, a build
// one column early); the quotient shows each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/cpu_dispatch.h"
#include "range_smooth_float/range_smooth_float_params.h"
#include "range_smooth_float/range_smooth_float_paths.h"
#include "range_smooth_float/range_smooth_float_plan.h"
#include "tests/reference/range_smooth_float_reference.h"
#include "tests/support/code_paths.h"
#include "tests/support/planes.h"

namespace {

using range_smooth_detail::SmoothFloatRow;
using range_smooth_detail::SmoothFloatRowKernel;
using testing_support::Plane;
using testing_support::Random;
using SmoothFloatPath = CodePath<SmoothFloatRowKernel<double>>;

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Bit for bit, NaNs included: where a quotient is undefined every path writes the NaN of 0 / 0.
bool SameQuotient(double got, double want) { return Bits(got) == Bits(want); }

// A fill no path writes: a quiet NaN with a payload, which no arithmetic here produces.
double UnwrittenQuotient() {
    const uint64_t bits = 0x7FF8DEADBEEF0001u;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Every row of `source` through `kernel`, as the entry runs them (without its host call).
std::vector<double> RowQuotients(SmoothFloatRowKernel<double> kernel, const Plane<float>& source,
                                 int radius, int64_t threshold) {
    std::vector<double> quotients(size_t(source.rows) * size_t(source.columns),
                                  UnwrittenQuotient());
    Plane<float>& input = const_cast<Plane<float>&>(source);
    const ptrdiff_t sourceStep = source.StrideBytes() >> 2;
    const RangeSmoothFloatScale scale = DeriveRangeSmoothFloatScale(threshold);
    for (int row = 0; row < source.rows; ++row)
        kernel(SmoothFloatRow<double>{input.origin() + ptrdiff_t(row) * sourceStep, sourceStep,
                                      quotients.data() + size_t(row) * size_t(source.columns),
                                      source.columns, radius},
               scale);
    return quotients;
}

// The row kernel the module's plan takes for `radius` on this processor.
std::vector<double> ModuleQuotients(const Plane<float>& source, int radius, int64_t threshold) {
    const RangeSmoothFloatPlan plan =
        PlanRangeSmoothFloat(radius, source.rows, source.columns, ProcessorIsa());
    return RowQuotients(
        range_smooth_detail::SmoothFloatRowKernelAt<double>(plan.table, plan.entry), source,
        radius, threshold);
}

std::vector<double> ReferenceQuotients(const Plane<float>& source, int radius,
                                       int64_t threshold) {
    return reference::RangeSmoothFloat<double>([&](int y, int x) { return source.at(y, x); },
                                               source.rows, source.columns, radius, threshold);
}

void ExpectQuotientsMatch(const Plane<float>& source, const std::vector<double>& got,
                          const std::vector<double>& want) {
    int mismatches = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (!SameQuotient(got[i], want[i]) && ++mismatches <= 5)
            ADD_FAILURE() << "row " << i / size_t(source.columns) << ", column "
                          << i % size_t(source.columns) << ": got " << got[i] << ", expected "
                          << want[i] << " (difference " << got[i] - want[i] << ")";
    EXPECT_EQ(mismatches, 0);
}

void ExpectModuleMatchesReference(const Plane<float>& source, int radius, int64_t threshold) {
    ExpectQuotientsMatch(source, ModuleQuotients(source, radius, threshold),
                         ReferenceQuotients(source, radius, threshold));
}

enum class Fill { kRandom, kDrift, kExtremes, kFarAway, kQuarterSteps, kNarrow };

float FillSample(Fill fill, int x, double t, Random& random) {
    const double unit = double(random.Between(0, 1000000)) / 1000000.0;
    switch (fill) {
        case Fill::kRandom: return float(unit);
        case Fill::kDrift: return float(0.1 + 0.35 * t * x + 0.2 * t * unit);
        case Fill::kExtremes: {
            static const float kExtremes[] = {NAN, INFINITY, -INFINITY, 1e-45f, -0.0f, 3e38f};
            return random.Between(0, 4) == 0 ? kExtremes[random.Between(0, 5)] : float(unit);
        }
        case Fill::kFarAway: return float(281474976710656.0 + 8.0 * t * unit);
        case Fill::kQuarterSteps: return float(double(random.Between(0, 24)) * t / 4.0);
        case Fill::kNarrow:  // a few bins around a slow slope, now and then far off or NaN
            if (random.Between(0, 40) == 0) return random.Between(0, 1) ? NAN : float(50 * t);
            return float(1.0 + 0.02 * t * x + 0.05 * t * unit);
    }
    return 0;
}

constexpr Fill kFills[] = {Fill::kRandom,  Fill::kDrift,        Fill::kExtremes,
                           Fill::kFarAway, Fill::kQuarterSteps, Fill::kNarrow};

Plane<float> FilledPlane(int rows, int columns, int radius, bool bottomUp, Fill fill,
                         int64_t threshold, uint64_t seed) {
    Plane<float> plane(rows, columns, radius, int(seed % 3), bottomUp, 0.0f);
    Random random(seed);
    const double t = (double(threshold) * 2.5) / 255.0;
    for (int y = -radius; y < rows + radius; ++y)
        for (int x = -radius; x < columns + radius; ++x)
            plane.at(y, x) = FillSample(fill, x, t, random);
    return plane;
}

// The module's choice of row kernel, around the switch-over and beyond, over every fill and a
// range of thresholds: dyadic half-widths (102: t = 1, 153: t = 1.5), others, the smallest and
// the largest.
TEST(RangeSmoothFloatPaths, QuotientsMatchLiteralReference) {
    static const int kRadii[] = {1, 2, 14, 15, 16, 22, 40, 41};
    static const int64_t kThresholds[] = {1, 25, 102, 153, 255, 3000, INT64_MAX};
    uint64_t seed = 1;
    for (int radius : kRadii)
        for (int64_t threshold : kThresholds)
            for (Fill fill : kFills) {
                ++seed;
                SCOPED_TRACE(::testing::Message() << "radius " << radius << ", threshold "
                                                  << threshold << ", fill " << int(fill));
                const Plane<float> source =
                    FilledPlane(3, 37, radius, seed % 2 == 0, fill, threshold, seed);
                ExpectModuleMatchesReference(source, radius, threshold);
                if (::testing::Test::HasFailure()) return;
            }
}

class RangeSmoothFloatDirectPath : public ::testing::TestWithParam<SmoothFloatPath> {
  protected:
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

// Each direct row kernel at every radius the direct sums serve and every row width from 1 to 9
// (every tail of the quads and pairs), with infinities and NaN in the windows and as centres.
TEST_P(RangeSmoothFloatDirectPath, MatchesLiteralReference) {
    uint64_t seed = 100;
    for (int radius = 1; radius < kHistogramRadiusStart; ++radius)
        for (int columns = 1; columns <= 9; ++columns) {
            ++seed;
            const int64_t threshold = seed % 3 == 0 ? 102 : 37;
            const Fill fill = seed % 2 == 0 ? Fill::kExtremes : Fill::kRandom;
            SCOPED_TRACE(::testing::Message() << "radius " << radius << ", " << columns
                                              << " columns, fill " << int(fill));
            const Plane<float> source =
                FilledPlane(2, columns, radius, seed % 5 == 0, fill, threshold, seed);
            const std::vector<double> got =
                RowQuotients(GetParam().function, source, radius, threshold);
            const std::vector<double> want = ReferenceQuotients(source, radius, threshold);
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_TRUE(SameQuotient(got[i], want[i]))
                    << "output " << i << ": got " << got[i] << ", expected " << want[i];
        }
}

INSTANTIATE_TEST_SUITE_P(Paths, RangeSmoothFloatDirectPath,
                         ::testing::ValuesIn(range_smooth_detail::kSmoothFloatDirectRows<double>),
                         PathName());

class RangeSmoothFloatHistogramPath : public ::testing::TestWithParam<SmoothFloatPath> {
  protected:
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

// Each walk over the bins: every bin of the centre's reach, and only the pairs that can hold a
// sample.
TEST_P(RangeSmoothFloatHistogramPath, MatchesLiteralReference) {
    uint64_t seed = 500;
    for (int radius : {15, 16, 19})
        for (int64_t threshold : {1, 25, 102, 3000})
            for (Fill fill : kFills) {
                ++seed;
                SCOPED_TRACE(::testing::Message() << "radius " << radius << ", threshold "
                                                  << threshold << ", fill " << int(fill));
                const Plane<float> source =
                    FilledPlane(2, 45, radius, seed % 2 == 0, fill, threshold, seed);
                const std::vector<double> got =
                    RowQuotients(GetParam().function, source, radius, threshold);
                const std::vector<double> want = ReferenceQuotients(source, radius, threshold);
                for (size_t i = 0; i < want.size(); ++i)
                    ASSERT_TRUE(SameQuotient(got[i], want[i]))
                        << "output " << i << ": got " << got[i] << ", expected " << want[i];
            }
}

// The columns at which a row of these centres builds its histogram: the first finite centre,
// the first after one that is not finite, and every centre whose reach leaves the range.
std::vector<int> BuildColumns(const std::vector<float>& centres, double t) {
    std::vector<int> builds;
    bool have = false;
    double lo = 0, hi = 0;
    for (int x = 0; x < int(centres.size()); ++x) {
        const double c = centres[size_t(x)];
        if (!std::isfinite(c)) {
            have = false;
        } else if (!have || lo > c - t || c + t > hi) {
            have = true;
            lo = c - 4.0 * t;
            hi = c + 4.0 * t;
            builds.push_back(x);
        }
    }
    return builds;
}

// The first columns of the segments a row of `columns` is cut into for two and for four lanes.
std::vector<int> SegmentStarts(int columns) {
    std::vector<int> starts;
    for (int lanes : {2, 4}) {
        const int length = (columns + lanes - 1) / lanes;
        for (int l = 1; l < lanes; ++l)
            if (l * length < columns) starts.push_back(l * length);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

// Where along the row the centres jump by 5t, so that the histogram builds anew there.
enum class Jumps { kNone, kEveryFewColumns, kOnceInTheRow, kAtSegmentStarts, kNaNAtSegmentStarts,
                   kNaNBeforeSegmentStarts };

// Level of the centre row at column x, in units of t.
double Level(Jumps jumps, int x, int columns) {
    const std::vector<int> starts = SegmentStarts(columns);
    const bool atStart = std::find(starts.begin(), starts.end(), x) != starts.end();
    const bool beforeStart = std::find(starts.begin(), starts.end(), x + 1) != starts.end();
    switch (jumps) {
        case Jumps::kNone: return 0;
        case Jumps::kEveryFewColumns: return 5.0 * ((x / 3) % 2);
        case Jumps::kOnceInTheRow: return x >= columns * 3 / 5 ? 5.0 : 0.0;
        case Jumps::kAtSegmentStarts: {
            int passed = 0;
            for (int start : starts) passed += x >= start ? 1 : 0;
            return 5.0 * (passed % 2);
        }
        case Jumps::kNaNAtSegmentStarts: return atStart ? NAN : 0.0;
        case Jumps::kNaNBeforeSegmentStarts: return beforeStart ? NAN : 0.0;
    }
    return 0;
}

// Each walk over the bins, on rows whose centres make the histogram build in every segment of
// the lanes, in one only, at a segment's first column or never; with a centre that is not a
// number at or just before a segment's first column; over every width from 1 to 40 (segments
// of one column and uneven ones among them) and wide rows, at the radii that matter for the
// slide and the builds, with NaN, infinities and denormals in the windows now and then.
TEST_P(RangeSmoothFloatHistogramPath, MatchesLiteralReferenceWhereverTheRowBuilds) {
    struct Sizes {
        int radius, firstWidth, lastWidth;
    };
    static const Sizes kSizes[] = {{15, 1, 40}, {16, 1, 12}, {30, 33, 37}, {60, 1, 5}, {30, 300, 300},
                                   {60, 257, 257}};
    static const Jumps kJumps[] = {Jumps::kNone,           Jumps::kEveryFewColumns,
                                   Jumps::kOnceInTheRow,   Jumps::kAtSegmentStarts,
                                   Jumps::kNaNAtSegmentStarts, Jumps::kNaNBeforeSegmentStarts};
    static const float kExtremes[] = {NAN, INFINITY, -INFINITY, 1e-45f, -1e-40f};
    uint64_t seed = 900;
    for (const Sizes& sizes : kSizes)
        for (int columns = sizes.firstWidth; columns <= sizes.lastWidth; ++columns)
            for (Jumps jumps : kJumps) {
                ++seed;
                const int64_t threshold = seed % 2 == 0 ? 102 : 37;
                const double t = (double(threshold) * 2.5) / 255.0;
                const bool extremes = seed % 3 == 0;
                SCOPED_TRACE(::testing::Message()
                             << "radius " << sizes.radius << ", " << columns << " columns, jumps "
                             << int(jumps) << ", threshold " << threshold
                             << (extremes ? ", extremes" : ""));
                Plane<float> source(2, columns, sizes.radius, int(seed % 3), seed % 4 == 0, 0.0f);
                Random random(seed);
                for (int y = -sizes.radius; y < 2 + sizes.radius; ++y)
                    for (int x = -sizes.radius; x < columns + sizes.radius; ++x) {
                        const int column = x < 0 ? 0 : x >= columns ? columns - 1 : x;
                        const double unit = double(random.Between(-500000, 500000)) / 1000000.0;
                        float sample = float(0.25 + t * (Level(jumps, column, columns) + unit));
                        if (extremes && y != 0 && y != 1 && random.Between(0, 6) == 0)
                            sample = kExtremes[random.Between(0, 4)];
                        source.at(y, x) = sample;
                    }
                if (jumps == Jumps::kAtSegmentStarts) {  // the case builds where it claims to
                    std::vector<float> centres;
                    for (int x = 0; x < columns; ++x) centres.push_back(source.at(0, x));
                    const std::vector<int> builds = BuildColumns(centres, t);
                    for (int start : SegmentStarts(columns))
                        ASSERT_NE(std::find(builds.begin(), builds.end(), start), builds.end())
                            << "no build at column " << start;
                }
                const std::vector<double> got =
                    RowQuotients(GetParam().function, source, sizes.radius, threshold);
                const std::vector<double> want =
                    ReferenceQuotients(source, sizes.radius, threshold);
                for (size_t i = 0; i < want.size(); ++i)
                    ASSERT_TRUE(SameQuotient(got[i], want[i]))
                        << "output " << i << ": got " << got[i] << ", expected " << want[i];
            }
}

// The two worked cases of the histogram, for each walk, at every position of a short row (so
// in every lane and at every segment's first column): a window of samples all equal to c gives
// c's representative value c + delta/2 (c = 0.5, threshold 25); and with t = 1 (threshold 102)
// a row starting at 0.5 keeps its range for a later centre 3.5, whose reach ends at hi, whose
// last bin index would be 2048 and whose quotient is 3.5 + 1/512.
TEST_P(RangeSmoothFloatHistogramPath, WorkedExamples) {
    const int radius = 15;
    for (int columns = 1; columns <= 9; ++columns) {
        SCOPED_TRACE(::testing::Message() << columns << " columns");
        const Plane<float> flat(1, columns, radius, 0, false, 0.5f);
        const double t = (25.0 * 2.5) / 255.0;
        const double delta = 1.0 / (2048.0 / ((t + t) * 4.0));
        const std::vector<double> representative = RowQuotients(GetParam().function, flat, radius, 25);
        for (double quotient : representative)  // c + delta/2 rounded to a float, not 0.5
            ASSERT_EQ(float(quotient), float(0.5 + delta / 2));
        ExpectQuotientsMatch(flat, representative, ReferenceQuotients(flat, radius, 25));
        for (int tieColumn = 1; tieColumn < columns; ++tieColumn) {
            Plane<float> reach(1, columns, radius, 0, false, 0.5f);
            for (int y = -radius; y <= radius; ++y) reach.at(y, tieColumn) = 3.5f;
            const std::vector<double> got = RowQuotients(GetParam().function, reach, radius, 102);
            ASSERT_EQ(got[size_t(tieColumn)], 3.5 + 1.0 / 512) << "at column " << tieColumn;
            ExpectQuotientsMatch(reach, got, ReferenceQuotients(reach, radius, 102));
        }
    }
}

// Windows whose samples fill one bin: every sample entering a column falls into the bin another
// leaves, and that bin holds the whole window (up to 257 x 257 samples at radius 128). Columns
// of another level come and go, so that the range is rebuilt a few columns into the lanes'
// slides and the lanes hold different ranges; some columns are flat, others spread over a few
// bins. On either side of the radius from which every slide goes one step at a time, and on
// rows short enough that the segments end before a group of steps is complete.
TEST_P(RangeSmoothFloatHistogramPath, MatchesLiteralReferenceOverFlatWindows) {
    struct Case {
        int radius, columns;
    };
    static const Case kCases[] = {{15, 9}, {15, 23}, {15, 64}, {127, 11}, {128, 11}, {40, 30}};
    const int64_t threshold = 25;
    const double t = (double(threshold) * 2.5) / 255.0;
    uint64_t seed = 1300;
    for (const Case& shape : kCases)
        for (int pattern = 0; pattern < 3; ++pattern) {
            ++seed;
            SCOPED_TRACE(::testing::Message() << "radius " << shape.radius << ", "
                                              << shape.columns << " columns, pattern " << pattern);
            Plane<float> source(1, shape.columns, shape.radius, int(seed % 3), seed % 2 == 0,
                                0.0f);
            Random random(seed);
            for (int y = -shape.radius; y < 1 + shape.radius; ++y)
                for (int x = -shape.radius; x < shape.columns + shape.radius; ++x) {
                    // pattern 0: flat everywhere; 1: a level 5t higher from column 5 to 7;
                    // 2: that level every seventh column and a few bins of spread past column 3.
                    double level = 0.0;
                    if (pattern == 1 && x >= 5 && x <= 7) level = 5.0;
                    if (pattern == 2 && x % 7 == 6) level = 5.0;
                    const double spread =
                        pattern == 2 && x > 3 ? double(random.Between(0, 3)) * t / 256.0 : 0.0;
                    source.at(y, x) = float(0.25 + level * t + spread);
                }
            ExpectQuotientsMatch(source,
                                 RowQuotients(GetParam().function, source, shape.radius, threshold),
                                 ReferenceQuotients(source, shape.radius, threshold));
        }
}

// Every histogram table's entries, whatever radius the plan gives each: all of them give the
// same bits at every radius up to kExactCountRadius.
std::vector<SmoothFloatPath> HistogramPaths() {
    using namespace range_smooth_detail;
    std::vector<SmoothFloatPath> paths;
    for (const SmoothFloatPath& path : kSmoothFloatHistogramFloatCountRows<double>)
        paths.push_back(path);
    for (const SmoothFloatPath& path : kSmoothFloatHistogramDoubleCountRows<double>)
        paths.push_back(path);
    for (const SmoothFloatPath& path : kSmoothFloatHistogramIntegerCountRows<double>)
        paths.push_back(path);
    return paths;
}

INSTANTIATE_TEST_SUITE_P(Paths, RangeSmoothFloatHistogramPath,
                         ::testing::ValuesIn(HistogramPaths()), PathName());

// A centre whose reach touches lo or hi exactly keeps the range. With short binary half-widths
// such as t = 1 a build at such a centre moves the bins by exactly 768 widths and changes
// nothing, so these cases use half-widths that are no short binary number, and values whose
// spacing makes the ties exact:
// - threshold 102 x 2^37 + 1 (t = 2^37 + 1/102): a row starting at 2^60 builds
//   [2^60 - 4t, 2^60 + 4t], and the centre 2^60 - 3 x 2^37 gives c - t = lo;
// - threshold 876173328479: a row starting at 0x1.54c782p+55 and the centre 0x1.54c78ep+55
//   give c + t = hi.
// A build at the tie would change its quotient, which the second half checks for one of the
// fills drawn, so that the case proves something.
struct TieCase {
    int64_t threshold;
    float start, tieCentre, spacing;  // spacing: between the floats around the tie
};

TEST(RangeSmoothFloatPaths, ReachTouchingTheRangesEndsKeepsTheRange) {
    const int radius = 15, columns = 40, tieColumn = 20;
    static const TieCase kTies[] = {
        {102 * (int64_t(1) << 37) + 1, 0x1p60f, 0x1.fffff4p59f, 0x1p36f},
        {876173328479, 0x1.54c782p55f, 0x1.54c78ep55f, 0x1p32f},
    };
    for (const TieCase& tie : kTies) {
        SCOPED_TRACE(::testing::Message() << "centre " << tie.tieCentre);
        const double t = (double(tie.threshold) * 2.5) / 255.0;
        ASSERT_TRUE(double(tie.tieCentre) - t == double(tie.start) - 4.0 * t ||
                    double(tie.tieCentre) + t == double(tie.start) + 4.0 * t);
        // The centres stay at the start value but for the tie; the rows above and below fill
        // the tie's reach with the floats around it.
        bool buildWouldShow = false;
        for (uint64_t seed = 1; seed <= 20 && !buildWouldShow; ++seed) {
            Plane<float> source(1, columns, radius, 0, false, tie.start);
            Random random(seed);
            for (int y = -radius; y <= radius; ++y)
                for (int x = -radius; x < columns + radius; ++x)
                    if (y != 0)
                        source.at(y, x) =
                            tie.tieCentre + tie.spacing * float(random.Between(-3, 3));
            source.at(0, tieColumn) = tie.tieCentre;
            ExpectModuleMatchesReference(source, radius, tie.threshold);

            // The same windows with the histogram built at the tie centre itself.
            Plane<float> cut(1, columns - tieColumn, radius, 0, false, 0.0f);
            for (int y = -radius; y <= radius; ++y)
                for (int x = -radius; x < columns - tieColumn + radius; ++x)
                    cut.at(y, x) = source.at(y, x + tieColumn);
            const std::vector<double> kept = ModuleQuotients(source, radius, tie.threshold);
            const std::vector<double> rebuilt = ModuleQuotients(cut, radius, tie.threshold);
            buildWouldShow = Bits(kept[tieColumn]) != Bits(rebuilt[0]);
        }
        EXPECT_TRUE(buildWouldShow);
    }
}

}  // namespace
