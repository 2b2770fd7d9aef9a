// The 8-bit median by column histograms, for radii 1 to 127: the same samples as the sliding
// histogram at a cost per output that does not grow with the radius.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "base/plane_ref.h"

// Reads source rows -r to rows - 1 + r and columns -r to columns - 1 + r; writes rows x columns
// samples. rows and columns at least 1, 1 <= radius <= 127. About 137 KiB of the call's stack.
using Median8ColumnHistogramPath = void (*)(PlaneRef<const uint8_t> source,
                                            PlaneRef<uint8_t> destination, int32_t rows,
                                            int32_t columns, int32_t radius);

// SSE2: each vector of sixteen 16-bit window counters as two 128-bit halves.
void Median8ColumnHistogramsSse2(PlaneRef<const uint8_t> source, PlaneRef<uint8_t> destination,
                                 int32_t rows, int32_t columns, int32_t radius);
// AVX2: one 256-bit register per vector of window counters. Call only when CpuHas(Isa::kAvx2).
void Median8ColumnHistogramsAvx2(PlaneRef<const uint8_t> source, PlaneRef<uint8_t> destination,
                                 int32_t rows, int32_t columns, int32_t radius);

// In rising order of speed (base/cpu_dispatch.h); both give the same samples.
inline constexpr CodePath<Median8ColumnHistogramPath> kMedian8ColumnHistogramPaths[] = {
    {Isa::kSse2, "column_histograms_sse2", &Median8ColumnHistogramsSse2},
    {Isa::kAvx2, "column_histograms_avx2", &Median8ColumnHistogramsAvx2},
};
