// The plan of the 16-bit range-weighted smoothing: which method and which code path serve each
// request, at and around every switch, on every instruction-set level. Every method gives the
// same bits, so only this table shows a wrong choice; a changed switch constant fails here until
// the table follows its new measurement.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>

#include "base/cpu_dispatch.h"
#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_measured_paths.h"
#include "range_smooth16/range_smooth16_plan.h"

namespace {

using Method = RangeSmooth16Method;

struct PlanCase {
    int32_t radius, rows, columns;
    Isa isa;
    Method method;
    const char* path;
};

void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << "radius " << c.radius << ", " << c.rows << " x " << c.columns << ", "
         << IsaName(c.isa);
}

constexpr Isa kSse2 = Isa::kSse2, kAvx2 = Isa::kAvx2, kFma = Isa::kAvx2Fma;

const PlanCase kPlanCases[] = {
    // Radius 0: the host's copy whatever the counts, empty and negative ones included.
    {0, 5, 7, kSse2, Method::kHostCopy, "none"},
    {0, 0, 7, kAvx2, Method::kHostCopy, "none"},
    {0, 5, 0, kFma, Method::kHostCopy, "none"},
    {0, -1, -2, kSse2, Method::kHostCopy, "none"},
    // No output sample at any other radius: nothing at all.
    {1, 0, 7, kSse2, Method::kNothing, "none"},
    {2, 5, 0, kAvx2, Method::kNothing, "none"},
    {33, -3, 7, kFma, Method::kNothing, "none"},
    {-1, 0, 0, kSse2, Method::kNothing, "none"},
    {INT_MIN, 5, -1, kFma, Method::kNothing, "none"},
    // A negative radius: every window empty, zeros written, nothing read.
    {-1, 5, 7, kSse2, Method::kEmptyWindows, "none"},
    {-7, 1, 1, kAvx2, Method::kEmptyWindows, "none"},
    {INT_MIN, 3, 5, kFma, Method::kEmptyWindows, "none"},
    // Radius 1: the index blocks, down to a single sample.
    {1, 1, 1, kSse2, Method::kIndexBlocks, "sse2"},
    {1, 5, 7, kAvx2, Method::kIndexBlocks, "avx2"},
    {1, 2048, 2048, kFma, Method::kIndexBlocks, "avx2_fma"},
    // Radius 2 to 32: the ring of row pairs.
    {2, 1, 1, kSse2, Method::kRowPairRing, "sse2"},
    {2, 5, 7, kAvx2, Method::kRowPairRing, "avx2"},
    {2, 5, 7, kFma, Method::kRowPairRing, "avx2_fma"},
    {32, 1, 1, kSse2, Method::kRowPairRing, "sse2"},
    {32, 5, 7, kAvx2, Method::kRowPairRing, "avx2"},
    {32, 5, 7, kFma, Method::kRowPairRing, "avx2_fma"},
    // Above 32: the blocks straight from the source, up to the largest radius.
    {33, 1, 1, kSse2, Method::kBlocksFromSource, "sse2"},
    {33, 5, 7, kAvx2, Method::kBlocksFromSource, "avx2"},
    {33, 5, 7, kFma, Method::kBlocksFromSource, "avx2_fma"},
    {INT_MAX, 1, 1, kAvx2, Method::kBlocksFromSource, "avx2"},
};

class RangeSmooth16PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RangeSmooth16PlanTest, NamesTheMethodAndThePath) {
    const PlanCase& c = GetParam();
    const RangeSmooth16Plan plan = PlanRangeSmooth16(c.radius, c.rows, c.columns, c.isa);
    EXPECT_EQ(RangeSmooth16MethodName(plan.method), RangeSmooth16MethodName(c.method));
    EXPECT_STREQ(plan.pathName, c.path);
    // The function is the named entry's own for the method, or none.
    const RangeSmooth16Kernel expected = [&]() -> RangeSmooth16Kernel {
        for (const RangeSmooth16Path& path : kRangeSmooth16Paths)
            if (std::strcmp(path.name, c.path) == 0)
                return RangeSmooth16StrategyOf(path.function, c.method);
        return nullptr;
    }();
    EXPECT_EQ(plan.kernel, expected);
    EXPECT_EQ(plan.kernel == nullptr, std::strcmp(c.path, "none") == 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, RangeSmooth16PlanTest, ::testing::ValuesIn(kPlanCases));

bool SameFunctions(const RangeSmooth16Strategies& a, const RangeSmooth16Strategies& b) {
    return a.indexBlocks == b.indexBlocks && a.rowPairRing == b.rowPairRing &&
           a.blocksFromSource == b.blocksFromSource;
}

// The kernel tests and the bench walk the measured table: it must hold every entry of the
// module's, in the same order, with the same level and functions, or a path the plan can
// choose would go untested; the two entries more are the plain per-sample sums and the twin of
// the assembly loops, which only its ring sets apart from avx2.
TEST(RangeSmooth16MeasuredPaths, HoldEveryEntryOfTheModule) {
    size_t measured = 0;
    for (const RangeSmooth16Path& path : kRangeSmooth16Paths) {
        while (measured < std::size(kRangeSmooth16MeasuredPaths) &&
               std::strcmp(kRangeSmooth16MeasuredPaths[measured].name, path.name) != 0)
            ++measured;
        ASSERT_LT(measured, std::size(kRangeSmooth16MeasuredPaths)) << path.name;
        const RangeSmooth16Path& twin = kRangeSmooth16MeasuredPaths[measured];
        EXPECT_EQ(twin.isa, path.isa) << path.name;
        EXPECT_TRUE(SameFunctions(twin.function, path.function)) << path.name;
    }
    const RangeSmooth16Path* compiled = nullptr;
    const RangeSmooth16Path* assembly = nullptr;
    for (const RangeSmooth16Path& path : kRangeSmooth16MeasuredPaths) {
        if (std::strcmp(path.name, "avx2_compiled") == 0) compiled = &path;
        if (std::strcmp(path.name, "avx2") == 0) assembly = &path;
    }
    ASSERT_TRUE(compiled != nullptr && assembly != nullptr);
    EXPECT_EQ(compiled->isa, Isa::kAvx2);
    EXPECT_EQ(compiled->function.indexBlocks, assembly->function.indexBlocks);
    EXPECT_EQ(compiled->function.blocksFromSource, assembly->function.blocksFromSource);
    EXPECT_NE(compiled->function.rowPairRing, assembly->function.rowPairRing);
    EXPECT_EQ(std::size(kRangeSmooth16MeasuredPaths), std::size(kRangeSmooth16Paths) + 2);
    EXPECT_STREQ(kRangeSmooth16MeasuredPaths[0].name, "plain");
}

}  // namespace
