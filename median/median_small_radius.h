// The 3 x 3 and 5 x 5 medians of 8-bit and 16-bit samples by comparator networks, a vector of
// output columns at a time: SSE2 on every x86-64 CPU, AVX2 (twice the columns) where the CPU
// has it. Both give the same samples.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "base/plane_ref.h"

// Radius 1 or 2: read source rows -r to rows - 1 + r and columns -r to columns - 1 + r and
// write rows x columns samples; rows and columns at least 1. They give the same samples as the
// sliding histogram at their radius; the 16-bit ones also count a sample above 32768 as 32768,
// as the histogram does.
using Median8NetworkPath = void (*)(int32_t radius, PlaneRef<const uint8_t> source,
                                    PlaneRef<uint8_t> destination, int32_t rows,
                                    int32_t columns);
using Median16NetworkPath = void (*)(int32_t radius, PlaneRef<const uint16_t> source,
                                     PlaneRef<uint16_t> destination, int32_t rows,
                                     int32_t columns);

// SSE2 lanes: 16 columns of 8-bit samples or 8 of 16-bit ones per vector.
void Median8NetworkSse2(int32_t radius, PlaneRef<const uint8_t> source,
                        PlaneRef<uint8_t> destination, int32_t rows, int32_t columns);
void Median16NetworkSse2(int32_t radius, PlaneRef<const uint16_t> source,
                         PlaneRef<uint16_t> destination, int32_t rows, int32_t columns);
// AVX2 lanes, twice as many. Rows narrower than one AVX2 vector go to the SSE2 lanes, which run
// them faster than the scalar tail would: each is a complete path for every width. Call only
// when CpuHas(Isa::kAvx2).
void Median8NetworkAvx2(int32_t radius, PlaneRef<const uint8_t> source,
                        PlaneRef<uint8_t> destination, int32_t rows, int32_t columns);
void Median16NetworkAvx2(int32_t radius, PlaneRef<const uint16_t> source,
                         PlaneRef<uint16_t> destination, int32_t rows, int32_t columns);

// The networks' code paths in rising order of speed (base/cpu_dispatch.h). Every entry is a
// complete path for every width and gives the same samples.
inline constexpr CodePath<Median8NetworkPath> kMedian8NetworkPaths[] = {
    {Isa::kSse2, "sse2", &Median8NetworkSse2},
    {Isa::kAvx2, "avx2", &Median8NetworkAvx2},  // narrow rows on the SSE2 lanes, see above
};
inline constexpr CodePath<Median16NetworkPath> kMedian16NetworkPaths[] = {
    {Isa::kSse2, "sse2", &Median16NetworkSse2},
    {Isa::kAvx2, "avx2", &Median16NetworkAvx2},  // narrow rows on the SSE2 lanes, see above
};
