// The 8-bit median by sorting networks over tiles of output rows (median_sorting_tiles_body.h),
// for radii kMedianSortingTilesFrom to kMedian8SortingTilesTo (median_plan.h), the radii the
// plan chooses them for and the only ones built: SSE2 on every x86-64 CPU, AVX2 (twice the
// columns) where the CPU has it. Both give the same samples as the sliding histogram. Scratch on
// the stack: 64 KiB of sorted runs and at most about 40 KiB of vectors, at every radius.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "base/plane_ref.h"

// Reads source rows -r to rows - 1 + r and columns -r to columns - 1 + r and writes rows x
// columns samples; rows and columns at least 1, radius 3 to 5. Planes smaller than one tile
// (sorting_tiles::HoldsTile, which the plan asks first) go to the SSE2 column histograms, which
// give the same samples, so that each path is complete for every plane size.
using Median8TilePath = void (*)(int32_t radius, PlaneRef<const uint8_t> source,
                                 PlaneRef<uint8_t> destination, int32_t rows, int32_t columns);

void Median8SortingTilesSse2(int32_t radius, PlaneRef<const uint8_t> source,
                             PlaneRef<uint8_t> destination, int32_t rows, int32_t columns);
// Rows narrower than one AVX2 vector go to the SSE2 lanes. Call only when CpuHas(Isa::kAvx2).
void Median8SortingTilesAvx2(int32_t radius, PlaneRef<const uint8_t> source,
                             PlaneRef<uint8_t> destination, int32_t rows, int32_t columns);

// The tiles' code paths in rising order of speed (base/cpu_dispatch.h); every entry is a
// complete path for every plane size and gives the same samples.
inline constexpr CodePath<Median8TilePath> kMedian8SortingTilePaths[] = {
    {Isa::kSse2, "tiles_sse2", &Median8SortingTilesSse2},
    {Isa::kAvx2, "tiles_avx2", &Median8SortingTilesAvx2},
};
