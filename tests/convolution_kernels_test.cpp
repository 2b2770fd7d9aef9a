// The convolution's change-list step, path by path as its table lists them, against
// the plain column differences of the convolution and the literal formula of the reference.
// The source of every call is exactly the step's footprint, so a read past it shows under the
// sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "convolution/change_list_step.h"
#include "convolution/invariant_division.h"
#include "frame/cpu_dispatch.h"
#include "host/sparse_kernel.h"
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
    int changeKind;  // 0: -32768 only, 1: 32767 only, 2: extremes and random mixed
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

}  // namespace
