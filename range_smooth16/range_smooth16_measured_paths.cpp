// The table of the paths the kernel tests and the bench walk, compiled for the baseline.
#include "range_smooth16/range_smooth16_measured_paths.h"

const RangeSmooth16Path kRangeSmooth16MeasuredPaths[5] = {
    {Isa::kSse2, "plain", {&RangeSmooth16Plain, &RangeSmooth16Plain, &RangeSmooth16Plain}},
    {Isa::kSse2,
     "sse2",
     {&RangeSmooth16Sse2IndexBlocks, &RangeSmooth16Sse2RowPairs, &RangeSmooth16Sse2FromSource}},
    {Isa::kAvx2,
     "avx2_compiled",
     {&RangeSmooth16Avx2IndexBlocks, &RangeSmooth16Avx2CompiledRowPairs,
      &RangeSmooth16Avx2FromSource}},
    {Isa::kAvx2,
     "avx2",
     {&RangeSmooth16Avx2IndexBlocks, &RangeSmooth16Avx2RowPairs, &RangeSmooth16Avx2FromSource}},
    {Isa::kAvx2Fma,
     "avx2_fma",
     {&RangeSmooth16Avx2IndexBlocks, &RangeSmooth16Avx2FmaRowPairs,
      &RangeSmooth16Avx2FromSource}},
};
