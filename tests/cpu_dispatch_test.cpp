// The choice among a family's code paths: the last entry of a table this processor runs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/cpu_dispatch.h"

namespace {

int First() { return 1; }
int Second() { return 2; }
int Wide() { return 3; }

TEST(CpuDispatch, FastestPathIsTheLastOneTheProcessorRuns) {
    const CodePath<int (*)()> baselineOnly[] = {{Isa::kSse2, "first", &First}};
    EXPECT_EQ(FastestPath(baselineOnly).function(), 1);

    const CodePath<int (*)()> twoBaseline[] = {{Isa::kSse2, "first", &First},
                                               {Isa::kSse2, "second", &Second}};
    EXPECT_EQ(FastestPath(twoBaseline).function(), 2);

    const CodePath<int (*)()> withAvx2[] = {{Isa::kSse2, "first", &First},
                                            {Isa::kSse2, "second", &Second},
                                            {Isa::kAvx2, "wide", &Wide}};
    EXPECT_EQ(FastestPath(withAvx2).function(), CpuHas(Isa::kAvx2) ? 3 : 2);
    EXPECT_TRUE(CpuHas(Isa::kSse2));
    // The fused level is AVX2 with more: a processor that has it has AVX2.
    EXPECT_TRUE(!CpuHas(Isa::kAvx2Fma) || CpuHas(Isa::kAvx2));
}

// A plan names the entry for any level, not only this processor's; the processor's own level
// is the highest it runs.
TEST(CpuDispatch, PathForNamesTheEntryOfEveryLevel) {
    constexpr CodePath<int (*)()> paths[] = {{Isa::kSse2, "first", &First},
                                             {Isa::kAvx2, "wide", &Wide},
                                             {Isa::kAvx2Fma, "fused", &Second}};
    static_assert(PathFor(paths, Isa::kSse2).function == &First);
    static_assert(PathFor(paths, Isa::kAvx2).function == &Wide);
    static_assert(PathFor(paths, Isa::kAvx2Fma).function == &Second);
    const Isa level = ProcessorIsa();
    EXPECT_TRUE(CpuHas(level));
    EXPECT_EQ(level == Isa::kAvx2Fma, CpuHas(Isa::kAvx2Fma));
    EXPECT_EQ(IsaIncludes(level, Isa::kAvx2), CpuHas(Isa::kAvx2));
}

// The pre-AVX2 leg sets QUORVANE_EXPECT_NO_AVX2: there the emulated processor must report no
// AVX2, or that leg would run the AVX2 paths once more instead of the baseline ones.
TEST(CpuDispatch, PreAvx2LegRunsWithoutAvx2) {
    if (std::getenv("QUORVANE_EXPECT_NO_AVX2") == nullptr)
        GTEST_SKIP() << "not the pre-AVX2 leg";
    EXPECT_FALSE(CpuHas(Isa::kAvx2));
    EXPECT_FALSE(CpuHas(Isa::kAvx2Fma));
}

}  // namespace
