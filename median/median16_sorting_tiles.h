// The 16-bit median by sorting networks over tiles of output rows (median_sorting_tiles_body.h,
// the 8-bit median's body on 16-bit lanes), for the radii the plan chooses them for and the only
// ones built (median_plan.h): 3 to 8 on SSE2 lanes, 8 columns at a time, on every x86-64 CPU;
// 3 to 9 on AVX2 lanes (16 columns) where the CPU has it. Both give the same samples as the
// sliding histogram, a sample above 32768 counted as 32768. Scratch on the stack: 96 KiB of
// sorted runs and at most about 45 KiB of vectors, at every radius.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "base/plane_ref.h"

// Reads source rows -r to rows - 1 + r and columns -r to columns - 1 + r and writes rows x
// columns samples; rows and columns at least 1, radius 3 to Median16SortingTilesTo(the path's
// isa). Planes smaller than one tile (sorting_tiles::HoldsTile, which the plan asks first) go
// to the sliding histogram, which gives the same samples, so that each path is complete for
// every plane size.
using Median16TilePath = void (*)(int32_t radius, PlaneRef<const uint16_t> source,
                                  PlaneRef<uint16_t> destination, int32_t rows, int32_t columns);

void Median16SortingTilesSse2(int32_t radius, PlaneRef<const uint16_t> source,
                              PlaneRef<uint16_t> destination, int32_t rows, int32_t columns);
// Rows narrower than one AVX2 vector go to the SSE2 lanes at the radii those are built for, to
// the AVX2 banded counts at radius 9. Call only when CpuHas(Isa::kAvx2).
void Median16SortingTilesAvx2(int32_t radius, PlaneRef<const uint16_t> source,
                              PlaneRef<uint16_t> destination, int32_t rows, int32_t columns);

// The tiles' code paths in rising order of speed (base/cpu_dispatch.h); every entry is a
// complete path for every plane size at its radii and gives the same samples.
inline constexpr CodePath<Median16TilePath> kMedian16SortingTilePaths[] = {
    {Isa::kSse2, "tiles16_sse2", &Median16SortingTilesSse2},
    {Isa::kAvx2, "tiles16_avx2", &Median16SortingTilesAvx2},
};
