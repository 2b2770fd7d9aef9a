// The float range smoothing's plan: which method and code path serve each request, at and
// around every switch constant, on every instruction-set level. A switch constant that moves
// fails here until this table is updated with the measurement that moved it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "base/cpu_dispatch.h"
#include "range_smooth_float/range_smooth_float_paths.h"
#include "range_smooth_float/range_smooth_float_plan.h"

namespace {

using M = RangeSmoothFloatMethod;
using range_smooth_detail::SmoothFloatRowKernelAt;

struct PlanCase {
    int32_t radius, rows, columns;
    Isa isa;
    M method;
    const char* pathName;
};

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

const PlanCase kCases[] = {
    // Radius 0 copies whatever the rectangle, an empty or negative one included.
    {0, 5, 7, Isa::kSse2, M::kHostCopy, "host_copy"},
    {0, 5, 7, Isa::kAvx2Fma, M::kHostCopy, "host_copy"},
    {0, 0, 7, Isa::kAvx2, M::kHostCopy, "host_copy"},
    {0, -3, -1, Isa::kAvx2, M::kHostCopy, "host_copy"},
    // No outputs: no sample, whatever the radius.
    {1, 0, 7, Isa::kAvx2, M::kNoSamples, "none"},
    {1, 5, 0, Isa::kSse2, M::kNoSamples, "none"},
    {20, -1, 7, Isa::kAvx2, M::kNoSamples, "none"},
    {-1, 5, kMin, Isa::kAvx2, M::kNoSamples, "none"},
    // Negative radii: empty windows, by the one-by-one sums on every level.
    {-1, 5, 7, Isa::kSse2, M::kDirectSums, "one_by_one"},
    {-1, 5, 7, Isa::kAvx2, M::kDirectSums, "one_by_one"},
    {kMin, 1, 1, Isa::kAvx2Fma, M::kDirectSums, "one_by_one"},
    // The direct sums to radius 14; the histogram from 15, which changes the bits.
    {1, 1, 1, Isa::kSse2, M::kDirectSums, "sse2_pairs"},
    {1, 1, 1, Isa::kAvx2, M::kDirectSums, "avx2_quads"},
    {1, 1, 1, Isa::kAvx2Fma, M::kDirectSums, "avx2_quads"},
    {14, 9, 3, Isa::kSse2, M::kDirectSums, "sse2_pairs"},
    {14, 9, 3, Isa::kAvx2, M::kDirectSums, "avx2_quads"},
    {15, 9, 3, Isa::kSse2, M::kHistogram, "sse2_lanes_doubles"},
    {15, 9, 3, Isa::kAvx2, M::kHistogram, "avx2_lanes_doubles"},
    {15, 9, 3, Isa::kAvx2Fma, M::kHistogram, "avx2_lanes_doubles"},
    // Counts as doubles to radius 40, as 32-bit integers from 41: speed only.
    {40, 9, 3, Isa::kSse2, M::kHistogram, "sse2_lanes_doubles"},
    {40, 9, 3, Isa::kAvx2, M::kHistogram, "avx2_lanes_doubles"},
    {41, 9, 3, Isa::kSse2, M::kHistogram, "sse2_lanes_integers"},
    {41, 9, 3, Isa::kAvx2, M::kHistogram, "avx2_lanes_integers"},
    // Whole counts to radius 2047; beyond, the float counts of one output at a time.
    {2047, 9, 3, Isa::kSse2, M::kHistogram, "sse2_lanes_integers"},
    {2047, 9, 3, Isa::kAvx2, M::kHistogram, "avx2_lanes_integers"},
    {2048, 9, 3, Isa::kSse2, M::kHistogram, "filled_bins"},
    {2048, 9, 3, Isa::kAvx2, M::kHistogram, "filled_bins"},
    {kMax, kMax, kMax, Isa::kAvx2Fma, M::kHistogram, "filled_bins"},
};

TEST(RangeSmoothFloatPlan, NamesTheMethodAndPathOfEveryRequest) {
    static_assert(kHistogramRadiusStart == 15 && kIntegerCountRadius == 41 &&
                      kExactCountRadius == 2047,
                  "a switch constant moved: update the cases above with its measurement");
    for (const PlanCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << ", " << c.rows << " x "
                                          << c.columns << ", " << IsaName(c.isa));
        const RangeSmoothFloatPlan plan = PlanRangeSmoothFloat(c.radius, c.rows, c.columns, c.isa);
        EXPECT_STREQ(RangeSmoothFloatMethodName(plan.method), RangeSmoothFloatMethodName(c.method));
        EXPECT_STREQ(plan.pathName, c.pathName);
        // The kernel the entry calls is the named entry's, and its isa is the level's.
        EXPECT_EQ(plan.rowKernel, SmoothFloatRowKernelAt<float>(plan.table, plan.entry));
        EXPECT_EQ(plan.rowKernel == nullptr,
                  c.method == M::kHostCopy || c.method == M::kNoSamples);
    }
}

}  // namespace
