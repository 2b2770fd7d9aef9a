// The diffusion step's code paths called by name, one test instance per entry of the step's
// table, each against the reference on the same planes: SSE2 blocks of four, two and one
// column, and AVX2 blocks of eight (skipped where the processor lacks it).
// Widths 1 to 40 give every mix of blocks and tail.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstdint>
#include <limits>

#include "diffusion/diffusion_kernels.h"
#include "base/cpu_dispatch.h"
#include "tests/support/code_paths.h"
#include "tests/support/diffusion_planes.h"

namespace {

using testing_support::DiffusionPlaneSet;
using testing_support::Random;
using testing_support::SampleContent;

// One step from buffers[0] into buffers[1] by `kernel`, and the same by the reference; every
// stored sample of all six planes must agree (the margins and padding unchanged).
void StepAndCompare(DiffusionStepKernel kernel, int rows, int columns, int padding,
                    bool bottomUp, SampleContent content, Random& random) {
    DiffusionPlaneSet set(rows, columns, padding, bottomUp);
    set.Fill(content, random);
    DiffusionPlaneSet expected = set;
    const float timeStep = float(random.Between(1, 1 << 20)) / float(1 << 20);
    const float fidelity = float(random.Between(0, 1 << 20)) / float(1 << 20);
    testing_support::ReferenceStep(expected, 0, timeStep, fidelity);
    kernel({set.buffer0.origin(), set.buffer1.origin(), set.data.origin(), set.coefYY.origin(),
            set.coefXX.origin(), set.coefXY.origin(), set.Stride(), rows, columns, timeStep,
            fidelity});
    ASSERT_TRUE(testing_support::SamePlanes(set, expected))
        << rows << " x " << columns << ", padding " << padding << ", bottom-up " << bottomUp;
}

void CheckEveryWidth(DiffusionStepKernel kernel, uint64_t seed) {
    Random random(seed);
    for (int columns = 1; columns <= 40; ++columns)
        for (bool bottomUp : {false, true}) {
            const auto content = columns % 3 == 0 ? SampleContent::kSpecial : SampleContent::kOrdinary;
            StepAndCompare(kernel, int(random.Between(1, 4)), columns, int(random.Between(0, 3)),
                           bottomUp, content, random);
            if (::testing::Test::HasFatalFailure()) return;
        }
    for (int columns : {203, 1029}) {
        StepAndCompare(kernel, 3, columns, 1, false, SampleContent::kOrdinary, random);
        if (::testing::Test::HasFatalFailure()) return;
        StepAndCompare(kernel, 2, columns, 0, true, SampleContent::kSpecial, random);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

class DiffusionStepPaths : public testing::TestWithParam<CodePath<DiffusionStepKernel>> {
    void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
};

TEST_P(DiffusionStepPaths, MatchesReferenceAtEveryWidth) {
    CheckEveryWidth(GetParam().function, 11);
}

// The floating-point exception flags a path raises are those of the samples themselves: the
// unused lanes of a two-column block compute real samples again, not zeros. With an infinite
// fidelity every real sample becomes an infinity without an invalid operation, while a lane
// of zeros would compute 0 x infinity.
TEST_P(DiffusionStepPaths, PartBlocksRaiseNoExceptionOfTheirOwn) {
    const DiffusionStepKernel kernel = GetParam().function;
    for (int columns = 1; columns <= 11; ++columns) {
        Random random{uint64_t(columns)};
        DiffusionPlaneSet set(2, columns, 0, false);
        set.Fill(SampleContent::kOrdinary, random);
        set.FillRectangle(set.data, [&](int y, int x) { return set.buffer0.at(y, x) + 1.0f; });
        const unsigned savedState = _mm_getcsr();
        _mm_setcsr(savedState & ~unsigned(_MM_EXCEPT_MASK));
        kernel({set.buffer0.origin(), set.buffer1.origin(), set.data.origin(),
                set.coefYY.origin(), set.coefXX.origin(), set.coefXY.origin(), set.Stride(), 2,
                columns, 0.25f, std::numeric_limits<float>::infinity()});
        const unsigned raised = _mm_getcsr() & _MM_EXCEPT_MASK;
        _mm_setcsr(savedState);
        EXPECT_EQ(raised & _MM_EXCEPT_INVALID, 0u) << columns << " columns";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DiffusionStepPaths, testing::ValuesIn(kDiffusionStepPaths),
                         PathName());

}  // namespace
