// The 16-bit median by sorting networks over tiles of output rows (median_sorting_tiles_body.h,
// the 8-bit median's body on 16-bit lanes), for radii 3 to 10: SSE2 on every x86-64 CPU, 8
// columns at a time, AVX2 (16 columns) where the CPU has it. Both give the same samples as the
// sliding histogram, a sample above 32768 counted as 32768. Scratch on the stack: 96 KiB of
// sorted runs and at most about 45 KiB of vectors, at every radius.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "base/plane_ref.h"

inline constexpr int32_t kSortingTiles16FirstRadius = 3;
inline constexpr int32_t kSortingTiles16LastRadius = 10;

// Reads source rows -r to rows - 1 + r and columns -r to columns - 1 + r and writes rows x
// columns samples; rows and columns at least 1, radius kSortingTiles16FirstRadius to
// kSortingTiles16LastRadius. Planes smaller than one tile (fewer rows than its height or fewer
// columns than one SSE2 vector) go to the sliding histogram, which gives the same samples.
using Median16TilePath = void (*)(int32_t radius, PlaneRef<const uint16_t> source,
                                  PlaneRef<uint16_t> destination, int32_t rows, int32_t columns);

void Median16SortingTilesSse2(int32_t radius, PlaneRef<const uint16_t> source,
                              PlaneRef<uint16_t> destination, int32_t rows, int32_t columns);
// Rows narrower than one AVX2 vector go to the SSE2 lanes. Call only when CpuHas(Isa::kAvx2).
void Median16SortingTilesAvx2(int32_t radius, PlaneRef<const uint16_t> source,
                              PlaneRef<uint16_t> destination, int32_t rows, int32_t columns);

// The tiles' code paths in rising order of speed (base/cpu_dispatch.h); every entry is a
// complete path for every plane size and gives the same samples.
inline constexpr CodePath<Median16TilePath> kMedian16SortingTilePaths[] = {
    {Isa::kSse2, "tiles16_sse2", &Median16SortingTilesSse2},
    {Isa::kAvx2, "tiles16_avx2", &Median16SortingTilesAvx2},
};
