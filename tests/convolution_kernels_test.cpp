// The convolution's change-list step, path by path as its table lists them, against
// the plain column differences of the convolution and the literal formula of the reference.
// The source of every call is exactly the step's footprint, so a read past it shows under the
// sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "convolution/change_list_step.h"
#include "convolution/column_sum_rows.h"
#include "convolution/convolution_plan.h"
#include "convolution/invariant_division.h"
#include "convolution/span_sums.h"
#include "convolution/uniform_rows.h"
#include "base/cpu_dispatch.h"
#include "host/sparse_kernel.h"
#include "tests/convolution_test_kernels.h"
#include "tests/reference/convolution_reference.h"
#include "tests/support/code_paths.h"
#include "tests/support/planes.h"

namespace {

using testing_support::Random;

class ChangeListStepTest : public ::testing::TestWithParam<ChangeListPath> {
  protected:
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

// kernelRows rows of rowLength samples, nothing before or after: the footprint of lists whose
// offsets lie in 0 to rowLength - columns + 1.
struct StepSource {
    int kernelRows, rowLength;
    std::vector<uint16_t> samples;
    uint16_t at(int k, int c) const { return samples[size_t(k) * size_t(rowLength) + size_t(c)]; }
};

StepSource MakeStepSource(int kernelRows, int largestOffset, int columns, Random& random,
                          int64_t lowest, int64_t highest) {
    StepSource source{kernelRows, largestOffset + columns - 1, {}};
    source.samples.resize(size_t(kernelRows) * size_t(source.rowLength));
    for (uint16_t& sample : source.samples) sample = uint16_t(random.Between(lowest, highest));
    return source;
}

constexpr int kGuard = 8;  // accumulators after the tile's columns that must stay untouched

// Runs the step on accumulators that start with random values and checks that acc[0] and the
// guard keep them and that acc[x + 1] gained exactly differences[x].
void RunStepAndCheck(const ChangeListPath& path, const StepSource& source, const int16_t* changes,
                     int columns, const std::vector<int64_t>& differences, Random& random) {
    std::vector<int64_t> accumulators(size_t(columns + kGuard));
    for (int64_t& value : accumulators)
        value = random.Between(-(int64_t(1) << 40), int64_t(1) << 40);
    const std::vector<int64_t> before = accumulators;
    path.function(source.samples.data(), source.rowLength, source.kernelRows, changes, columns,
                  accumulators.data());
    ASSERT_EQ(accumulators[0], before[0]);
    int mismatches = 0;
    for (int x = 0; x + 1 < columns; ++x) {
        const int64_t want = before[size_t(x + 1)] + differences[size_t(x)];
        if (accumulators[size_t(x + 1)] != want && ++mismatches <= 10)
            ADD_FAILURE() << "accumulator " << x + 1 << ": got " << accumulators[size_t(x + 1)]
                          << ", expected " << want;
    }
    EXPECT_EQ(mismatches, 0);
    for (int i = columns; i < columns + kGuard; ++i)
        ASSERT_EQ(accumulators[size_t(i)], before[size_t(i)]) << "guard " << i;
}

// Column counts around every block width (8 and 16) and the tile's end.
std::vector<int> StepColumnCounts() {
    std::vector<int> counts;
    for (int columns = 1; columns <= 40; ++columns) counts.push_back(columns);
    for (int columns : {63, 64, 65, 127, 128, 129, 255, 510, 511, 512}) counts.push_back(columns);
    return counts;
}

// Lists built from the weights: the step must give W(x + 1) - W(x), the plain difference of
// the kernel sums at neighbouring columns.
TEST_P(ChangeListStepTest, ConsistentListsGiveTheColumnDifferences) {
    Random random(8675309);
    for (int columns : StepColumnCounts()) {
        host::SparseKernel kernel;
        kernel.rows = int(random.Between(1, 6));
        kernel.columns = int(random.Between(1, 20));
        kernel.weights.assign(size_t(kernel.rows) * size_t(kernel.columns), 0);
        for (uint8_t& weight : kernel.weights)
            if (random.Between(0, 2) != 0) weight = uint8_t(random.Between(1, 255));
        host::BuildSparseKernel(kernel);
        const StepSource source =
            MakeStepSource(kernel.rows, kernel.columns, columns, random, 0, 65535);

        std::vector<int64_t> differences;
        auto kernelSum = [&](int x) {
            int64_t sum = 0;
            for (int k = 0; k < kernel.rows; ++k)
                for (int m = 0; m < kernel.columns; ++m)
                    sum += int64_t(host::KernelWeight(kernel, k, m)) * source.at(k, m + x);
            return sum;
        };
        for (int x = 0; x + 1 < columns; ++x)
            differences.push_back(kernelSum(x + 1) - kernelSum(x));
        ASSERT_EQ(differences, reference::ChangeListDifferences(
                                   [&](int k, int c) { return source.at(k, c); }, kernel.rows,
                                   kernel.changes.data(), columns));

        SCOPED_TRACE(::testing::Message() << columns << " columns, kernel " << kernel.rows
                                          << " x " << kernel.columns);
        RunStepAndCheck(GetParam(), source, kernel.changes.data(), columns, differences, random);
        if (HasFailure()) return;
    }
}

// Lists with any offsets and changes: extremes of both signs, runs of -32768 that no two can
// share a 32-bit lane, negative counts, more pairs than one chunk of the vector steps holds.
struct ExtremeLists {
    const char* name;
    int kernelRows, pairsPerRow, largestOffset;
    int64_t lowestSample, highestSample;
    int changeKind;  // 0: -32768 only, 1: 32767 only, 2: extremes and random mixed,
                     // 3: small changes, so that hundreds of pairs share one group
};

std::vector<int16_t> MakeExtremeLists(const ExtremeLists& lists, Random& random) {
    std::vector<int16_t> changes;
    for (int k = 0; k < lists.kernelRows; ++k) {
        const bool negativeCount = k % 5 == 3;
        changes.push_back(int16_t(negativeCount ? -int(random.Between(1, 4)) : lists.pairsPerRow));
        if (negativeCount) continue;
        for (int pair = 0; pair < lists.pairsPerRow; ++pair) {
            changes.push_back(int16_t(random.Between(0, lists.largestOffset)));
            const int64_t pick = random.Between(0, 3);
            const int64_t change = lists.changeKind == 0   ? -32768
                                   : lists.changeKind == 1 ? 32767
                                   : lists.changeKind == 3 ? random.Between(-4, 4)
                                   : pick == 0             ? -32768
                                   : pick == 1             ? 32767
                                   : pick == 2             ? 0
                                                           : random.Between(-32768, 32767);
            changes.push_back(int16_t(change));
        }
    }
    return changes;
}

TEST_P(ChangeListStepTest, ExtremeListsFollowTheFormula) {
    const ExtremeLists cases[] = {
        {"lane_overflow_minimum", 3, 7, 5, 0, 0, 0},       // every product +2^30 after the bias
        {"lane_overflow_maximum", 3, 7, 5, 65535, 65535, 1},
        {"mixed_full_range", 6, 9, 12, 0, 65535, 2},
        {"more_than_one_chunk", 40, 60, 30, 0, 65535, 2},  // 2400 pairs
        {"one_group_of_many_duos", 20, 50, 25, 0, 65535, 3},
        {"groups_across_chunks", 50, 60, 25, 60000, 65535, 3},  // 3000 pairs
    };
    Random random(1234567);
    for (const ExtremeLists& lists : cases) {
        for (int columns : {1, 2, 8, 9, 16, 17, 31, 33, 200, 512}) {
            SCOPED_TRACE(::testing::Message() << lists.name << ", " << columns << " columns");
            const std::vector<int16_t> changes = MakeExtremeLists(lists, random);
            const StepSource source =
                MakeStepSource(lists.kernelRows, lists.largestOffset, columns, random,
                               lists.lowestSample, lists.highestSample);
            const std::vector<int64_t> differences = reference::ChangeListDifferences(
                [&](int k, int c) { return source.at(k, c); }, lists.kernelRows, changes.data(),
                columns);
            RunStepAndCheck(GetParam(), source, changes.data(), columns, differences, random);
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ChangeListStepTest, ::testing::ValuesIn(kChangeListPaths),
                         PathName());

// The output step divides by a multiply and shifts: it must equal the hardware's unsigned
// 64-bit division for every dividend, including those of wrapped running sums.
TEST(InvariantDivision, EqualsUnsignedDivision) {
    Random random(99);
    std::vector<uint32_t> divisors = {1, 2, 3, 5, 7, 9, 10, 255, 256, 257, 961, 3217, 32768,
                                      65535, 65536, 0x7FFFFFFFu, 0x80000000u, 0x80000001u,
                                      0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int i = 0; i < 200; ++i) divisors.push_back(uint32_t(random.Between(1, 0xFFFFFFFFll)));
    for (uint32_t divisor : divisors) {
        const InvariantDivisor invariant = MakeInvariantDivisor(divisor);
        std::vector<uint64_t> dividends = {0, 1, divisor - 1ull, divisor, divisor + 1ull,
                                           ~0ull, ~0ull - 1, 1ull << 63, (1ull << 63) - 1,
                                           (1ull << 32) - 1, 1ull << 32};
        for (uint64_t multiple = 1; multiple < 5; ++multiple)
            dividends.push_back(uint64_t(divisor) * (~0ull / divisor - multiple));
        for (int j = 0; j < 300; ++j) {
            dividends.push_back(random.Next());
            dividends.push_back(random.Next() >> random.Between(1, 63));
        }
        for (uint64_t n : dividends)
            ASSERT_EQ(DivideInvariant(n, invariant), n / divisor) << n << " / " << divisor;
    }
}

uint32_t WeightSum(const host::SparseKernel& kernel) {
    uint32_t sum = 0;
    for (uint8_t weight : kernel.weights) sum += weight;
    return sum;
}

// The 32-bit column-sum rows, path by path, against the plain convolution: a tile of the
// entry's shape, the first row's sums and then every row moved down. The source holds just the
// kernel's window around the outputs, so a read past it shows under the sanitizers.
class ColumnSumRowTest : public ::testing::TestWithParam<ColumnSumRowPath> {
  protected:
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

struct ColumnSumCase {
    std::string name;
    int rows, columns;
    int kernelRows;
    std::vector<uint8_t> row;  // repeated over the kernel's rows
    bool largestDivisor;       // the largest divisor the 32-bit sums allow; else the weight sum
    int64_t lowestSample, highestSample;
};

void RunColumnSumCase(const ColumnSumRowPath& path, const ColumnSumCase& c, Random& random) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.rows) + " x " + std::to_string(c.columns));
    host::SparseKernel kernel;
    MakeRepeatedRowKernel(kernel, c.kernelRows, c.row, 1);
    const uint64_t largest = uint64_t(WeightSum(kernel)) * 65535u;
    kernel.divisor = c.largestDivisor ? uint32_t(std::min<uint64_t>((UINT32_MAX - largest) * 2 + 1,
                                                                   UINT32_MAX))
                                      : std::max<uint32_t>(WeightSum(kernel), 1);
    host::BuildSparseKernel(kernel);
    const ConvolutionPlan plan =
        PlanConvolution(ModuleKernelOf(kernel.record), c.rows, c.columns, ProcessorIsa());
    ASSERT_EQ(int(plan.method), int(ConvolutionMethod::kColumnSums));

    const int sourceRows = c.rows + kernel.rows - 1, rowLength = c.columns + kernel.columns - 1;
    std::vector<uint16_t> source(size_t(sourceRows) * size_t(rowLength));
    for (uint16_t& sample : source)
        sample = uint16_t(random.Between(c.lowestSample, c.highestSample));
    std::vector<uint16_t> destination(size_t(c.rows) * size_t(c.columns));

    static ColumnSumRowPlan rowPlan;  // large: off the test's stack
    static ColumnSums32 sums;
    MakeColumnSumRowPlan(plan.row, kernel.divisor, &rowPlan);
    const uint16_t* spanTopLeft = source.data() + plan.row.start;
    StartColumnSums32(sums, rowPlan, spanTopLeft, rowLength, kernel.rows, c.columns);
    for (int y = 0; y < c.rows; ++y) {
        const uint16_t* entering = y == 0 ? nullptr : spanTopLeft + ptrdiff_t(kernel.rows - 1) * rowLength;
        path.function(rowPlan, sums.sums(), entering, y == 0 ? nullptr : spanTopLeft - rowLength,
                      c.columns, destination.data() + size_t(y) * size_t(c.columns));
        spanTopLeft += rowLength;
    }
    const std::vector<uint16_t> expected = reference::PlainConvolution(
        [&](int y, int x) {
            return source[size_t(y + (kernel.rows >> 1)) * size_t(rowLength) +
                          size_t(x + (kernel.columns >> 1))];
        },
        c.rows, c.columns, kernel.rows, kernel.columns, kernel.weights.data(), kernel.divisor);
    int mismatches = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        if (destination[i] != expected[i] && ++mismatches <= 10)
            ADD_FAILURE() << "output " << i / size_t(c.columns) << ", " << i % size_t(c.columns)
                          << ": got " << destination[i] << ", expected " << expected[i];
    EXPECT_EQ(mismatches, 0);
}

TEST_P(ColumnSumRowTest, BoxesOfEveryDiameterMatchThePlainConvolution) {
    Random random(20261224);
    for (int diameter = 1; diameter <= 127; diameter += diameter < 20 ? 1 : 9) {
        const ColumnSumCase c{"box" + std::to_string(diameter), 3, 37, diameter,
                              std::vector<uint8_t>(size_t(diameter), 1), false, 0, 65535};
        RunColumnSumCase(GetParam(), c, random);
        if (HasFailure()) return;
    }
    const ColumnSumCase box127{"box127", 2, 70, 127, std::vector<uint8_t>(127, 1), false, 0, 65535};
    RunColumnSumCase(GetParam(), box127, random);
}

// Widths across the vector tails and the whole tile, heights up to 300, even sizes, random
// weights up to 255 with the largest divisor the 32-bit sums allow, and samples at the top of
// the range, so that the sums come close to 2^32.
TEST_P(ColumnSumRowTest, WeightsWidthsAndHeightsMatchThePlainConvolution) {
    Random random(4242);
    auto randomRow = [&](int columns, int zeroEdges) {
        std::vector<uint8_t> row(static_cast<size_t>(columns));
        for (uint8_t& weight : row) weight = uint8_t(random.Between(1, 255));
        for (int m = 0; m < zeroEdges && m < columns - 1; ++m) row[size_t(columns - 1 - m)] = 0;
        if (columns > 2 && zeroEdges > 0) row[0] = 0;
        return row;
    };
    std::vector<ColumnSumCase> cases;
    for (int columns : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 33, 63, 64, 65, 511, 512})
        cases.push_back({"box3_columns", 2, columns, 3, {1, 1, 1}, false, 0, 65535});
    for (int rows : {1, 2, 5, 300})
        cases.push_back({"box5x4_rows", rows, 29, 5, {1, 1, 1, 1}, false, 0, 65535});
    cases.push_back({"even_2x8", 6, 41, 2, std::vector<uint8_t>(8, 1), false, 0, 65535});
    cases.push_back({"weights_255_top_samples", 4, 77, 4, randomRow(9, 0), true, 65000, 65535});
    cases.push_back({"weights_with_zero_edges", 7, 130, 3, randomRow(12, 2), true, 0, 65535});
    cases.push_back({"every_weight_255", 300, 19, 6, std::vector<uint8_t>(6, 255), true, 65535,
                     65535});
    cases.push_back({"wide_row_255", 3, 512, 1, randomRow(200, 0), true, 0, 65535});
    cases.push_back({"tall_kernel", 3, 40, 250, {1, 2, 1}, false, 0, 65535});
    for (const ColumnSumCase& c : cases) {
        RunColumnSumCase(GetParam(), c, random);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ColumnSumRowTest, ::testing::ValuesIn(kColumnSumRowPaths),
                         PathName());

// The 32-bit division of the column-sum rows against the hardware's.
TEST(InvariantDivision, ThirtyTwoBitEqualsUnsignedDivision) {
    Random random(77);
    std::vector<uint32_t> divisors = {1, 2, 3, 5, 7, 9, 25, 255, 256, 257, 961, 16129, 32768,
                                      65535, 65536, 0x7FFFFFFFu, 0x80000000u, 0x80000001u,
                                      0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int i = 0; i < 200; ++i) divisors.push_back(uint32_t(random.Between(1, 0xFFFFFFFFll)));
    for (uint32_t divisor : divisors) {
        const InvariantDivisor32 invariant = MakeInvariantDivisor32(divisor);
        std::vector<uint32_t> dividends = {0, 1, divisor - 1, divisor, UINT32_MAX, UINT32_MAX - 1,
                                           0x80000000u, 0x7FFFFFFFu};
        if (divisor < UINT32_MAX) dividends.push_back(divisor + 1);
        for (uint32_t multiple = 0; multiple < 4 && UINT32_MAX / divisor > multiple; ++multiple)
            dividends.push_back(divisor * (UINT32_MAX / divisor - multiple));
        for (int j = 0; j < 300; ++j) {
            dividends.push_back(uint32_t(random.Next()));
            dividends.push_back(uint32_t(random.Next()) >> random.Between(1, 31));
        }
        for (uint32_t n : dividends)
            ASSERT_EQ(DivideInvariant32(n, invariant), n / divisor) << n << " / " << divisor;
    }
}

// Output column 0's sums carried down the rows by the vertical changes equal the sums formed
// row by row, for discs, kernels of runs down their columns and a row whose span is reversed;
// a kernel whose weights change everywhere keeps forming them row by row.
TEST(FirstColumnSums, CarriedDownTheRowsEqualTheSumsOfEachRow) {
    Random random(31337);
    struct Case {
        const char* name;
        bool carried;
        void (*make)(host::SparseKernel&, Random&);
    };
    const Case cases[] = {
        {"disc31", true, [](host::SparseKernel& k, Random&) { host::MakeDiscKernel(k, 31); }},
        {"disc8", true, [](host::SparseKernel& k, Random&) { host::MakeDiscKernel(k, 8); }},
        {"column_runs", true,
         [](host::SparseKernel& k, Random& r) {
             k.rows = 12;
             k.columns = 9;
             k.weights.assign(size_t(k.rows) * size_t(k.columns), 0);
             for (int m = 0; m < k.columns; ++m) {
                 const int top = int(r.Between(0, 5)), bottom = int(r.Between(6, 12));
                 const uint8_t weight = uint8_t(r.Between(1, 255));
                 for (int row = top; row < bottom; ++row)
                     k.weights[size_t(row) * size_t(k.columns) + size_t(m)] = weight;
             }
             k.divisor = 1;
             host::BuildSparseKernel(k);
             k.spans[2 * 3] = 7;  // row 3: a reversed span holds no weights
             k.spans[2 * 3 + 1] = 2;
         }},
        {"random_weights", false,
         [](host::SparseKernel& k, Random& r) {
             k.rows = 5;
             k.columns = 6;
             k.weights.resize(30);
             for (uint8_t& weight : k.weights) weight = uint8_t(r.Between(1, 255));
             k.divisor = 1;
             host::BuildSparseKernel(k);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::SparseKernel kernel;
        c.make(kernel, random);
        const SparseKernel record = ModuleKernelOf(kernel.record);
        static VerticalChanges changes;
        ASSERT_EQ(FindVerticalChanges(record, &changes), c.carried);
        if (!c.carried) continue;
        const int rows = 40, rowLength = kernel.columns + 3;
        std::vector<uint16_t> source(size_t(rows + kernel.rows) * size_t(rowLength));
        for (uint16_t& sample : source) sample = uint16_t(random.Between(0, 65535));
        uint64_t carried = FirstColumnSum(record, source.data(), rowLength);
        for (int y = 1; y < rows; ++y) {
            const uint16_t* topLeft = source.data() + size_t(y) * size_t(rowLength);
            carried += FirstColumnSumChange(changes, topLeft, rowLength);
            ASSERT_EQ(carried, FirstColumnSum(record, topLeft, rowLength)) << "row " << y;
        }
    }
}

// The 32-bit output step of the change lists, path by path, against the 64-bit formula: running
// sums anywhere from 0 to 2^32 - 1 (the accumulators their differences, of either sign), the
// row's ends among them, for every divisor kind.
class NarrowRowOutputTest : public ::testing::TestWithParam<NarrowRowOutputPath> {
  protected:
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

TEST_P(NarrowRowOutputTest, EqualsTheDivisionOfTheRunningSums) {
    Random random(5150);
    std::vector<int> counts = StepColumnCounts();
    for (const uint32_t divisor : {1u, 2u, 3u, 9u, 961u, 16129u, 65535u, 0x80000001u, UINT32_MAX}) {
        const InvariantDivisor32 invariant = MakeInvariantDivisor32(divisor);
        for (int columns : counts) {
            SCOPED_TRACE(::testing::Message() << columns << " columns, divisor " << divisor);
            std::vector<uint64_t> totals(static_cast<size_t>(columns));
            for (uint64_t& total : totals) {
                const int64_t pick = random.Between(0, 3);
                total = pick == 0 ? UINT32_MAX - uint64_t(random.Between(0, 3))
                        : pick == 1 ? uint64_t(random.Between(0, 3))
                                    : uint64_t(random.Between(0, UINT32_MAX));
            }
            // The whole tile's row, as the entry holds it, with garbage past the columns.
            std::vector<int64_t> accumulators(kTileColumns + 8);
            for (int64_t& value : accumulators) value = random.Between(-(1ll << 40), 1ll << 40);
            for (int x = 0; x < columns; ++x)
                accumulators[size_t(x)] =
                    int64_t(totals[size_t(x)]) - (x == 0 ? 0 : int64_t(totals[size_t(x - 1)]));
            std::vector<uint16_t> destination(size_t(columns) + 8, 0xABCD);
            GetParam().function(accumulators.data(), columns, invariant, destination.data());
            for (int x = 0; x < columns; ++x)
                ASSERT_EQ(destination[size_t(x)], uint16_t(totals[size_t(x)] / divisor)) << x;
            for (size_t i = size_t(columns); i < destination.size(); ++i)
                ASSERT_EQ(destination[i], 0xABCD) << "written past the row at " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, NarrowRowOutputTest, ::testing::ValuesIn(kNarrowRowOutputPaths),
                         PathName());

}  // namespace
