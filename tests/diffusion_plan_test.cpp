// The diffusion iteration's plan: the method and the step's code path of each request on every
// instruction-set level, the requests without samples included.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/cpu_dispatch.h"
#include "diffusion/diffusion_kernels.h"
#include "diffusion/diffusion_plan.h"

namespace {

using M = DiffusionMethod;

struct PlanCase {
    int32_t rows, columns;
    Isa isa;
    M method;
    const char* pathName;
};

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

const PlanCase kCases[] = {
    {1, 1, Isa::kSse2, M::kColumnBlocks, "sse2"},
    {1, 1, Isa::kAvx2, M::kColumnBlocks, "avx2"},
    {1, 1, Isa::kAvx2Fma, M::kColumnBlocks, "avx2"},
    {2048, 2049, Isa::kSse2, M::kColumnBlocks, "sse2"},
    {2048, 2049, Isa::kAvx2, M::kColumnBlocks, "avx2"},
    {kMax, kMax, Isa::kAvx2, M::kColumnBlocks, "avx2"},
    {0, 5, Isa::kSse2, M::kNoSamples, "none"},
    {0, 5, Isa::kAvx2, M::kNoSamples, "none"},
    {5, 0, Isa::kAvx2, M::kNoSamples, "none"},
    {-1, 5, Isa::kAvx2Fma, M::kNoSamples, "none"},
    {5, kMin, Isa::kSse2, M::kNoSamples, "none"},
    {kMin, kMin, Isa::kAvx2, M::kNoSamples, "none"},
};

TEST(DiffusionPlan, NamesTheMethodAndPathOfEveryRequest) {
    for (const PlanCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.columns << ", "
                                          << IsaName(c.isa));
        const DiffusionPlan plan = PlanDiffusion(c.rows, c.columns, c.isa);
        EXPECT_STREQ(DiffusionMethodName(plan.method), DiffusionMethodName(c.method));
        EXPECT_STREQ(plan.pathName, c.pathName);
        // The step the entry calls is the named entry's.
        const DiffusionStepKernel expected =
            c.method == M::kNoSamples ? nullptr : PathFor(kDiffusionStepPaths, c.isa).function;
        EXPECT_EQ(plan.stepKernel, expected);
    }
}

}  // namespace
