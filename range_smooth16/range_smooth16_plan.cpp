// The plan of the 16-bit range-weighted smoothing and its table of code paths, compiled for the
// baseline.
#include "range_smooth16/range_smooth16_plan.h"

// In rising order of speed, as measured on the bench scene (range_smooth16_avx2.cpp gives the
// figures of the AVX2 entries). The plain per-sample sums, which no plan chooses, live beside the
// compiled twin of the assembly loops in the measured table (range_smooth16_measured_paths.h),
// outside the module.
const RangeSmooth16Path kRangeSmooth16Paths[3] = {
    {Isa::kSse2,
     "sse2",
     {&RangeSmooth16Sse2IndexBlocks, &RangeSmooth16Sse2RowPairs, &RangeSmooth16Sse2FromSource}},
    {Isa::kAvx2,
     "avx2",
     {&RangeSmooth16Avx2IndexBlocks, &RangeSmooth16Avx2RowPairs, &RangeSmooth16Avx2FromSource}},
    {Isa::kAvx2Fma,
     "avx2_fma",
     {&RangeSmooth16Avx2IndexBlocks, &RangeSmooth16Avx2FmaRowPairs,
      &RangeSmooth16Avx2FromSource}},
};

const char* RangeSmooth16MethodName(RangeSmooth16Method method) {
    switch (method) {
        case RangeSmooth16Method::kNothing: return "nothing";
        case RangeSmooth16Method::kHostCopy: return "host copy";
        case RangeSmooth16Method::kEmptyWindows: return "empty windows";
        case RangeSmooth16Method::kIndexBlocks: return "index blocks";
        case RangeSmooth16Method::kRowPairRing: return "ring of row pairs";
        case RangeSmooth16Method::kBlocksFromSource: return "blocks from source";
    }
    return "unknown";
}

RangeSmooth16Kernel RangeSmooth16StrategyOf(const RangeSmooth16Strategies& strategies,
                                            RangeSmooth16Method method) {
    switch (method) {
        case RangeSmooth16Method::kIndexBlocks: return strategies.indexBlocks;
        case RangeSmooth16Method::kRowPairRing: return strategies.rowPairRing;
        case RangeSmooth16Method::kBlocksFromSource: return strategies.blocksFromSource;
        case RangeSmooth16Method::kNothing:
        case RangeSmooth16Method::kHostCopy:
        case RangeSmooth16Method::kEmptyWindows: break;
    }
    return nullptr;
}

namespace {

RangeSmooth16Method MethodFor(int32_t radius, int32_t rows, int32_t columns) {
    // Radius 0 first: the host is asked to copy even an empty rectangle.
    if (radius == 0) return RangeSmooth16Method::kHostCopy;
    if (rows <= 0 || columns <= 0) return RangeSmooth16Method::kNothing;
    if (radius < 0) return RangeSmooth16Method::kEmptyWindows;
    if (radius <= kIndexBlocksLargestRadius) return RangeSmooth16Method::kIndexBlocks;
    if (radius <= kRowPairRingLargestRadius) return RangeSmooth16Method::kRowPairRing;
    return RangeSmooth16Method::kBlocksFromSource;
}

}  // namespace

RangeSmooth16Plan PlanRangeSmooth16(int32_t radius, int32_t rows, int32_t columns, Isa isa) {
    const RangeSmooth16Method method = MethodFor(radius, rows, columns);
    const RangeSmooth16Path& path = PathFor(kRangeSmooth16Paths, isa);
    const RangeSmooth16Kernel kernel = RangeSmooth16StrategyOf(path.function, method);
    return {method, kernel != nullptr ? path.name : "none", kernel};
}
