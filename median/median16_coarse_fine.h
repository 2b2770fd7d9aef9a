// The 16-bit median by banded coarse and fine counts, for radii 1 to 127: the same samples as
// the sliding histogram, at a cost per output that grows about a sixteenth as fast with the
// radius.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "base/plane_ref.h"

// Reads source rows -r to rows - 1 + r and columns -r to columns - 1 + r; writes rows x columns
// samples. rows and columns at least 1, 1 <= radius <= 127. A sample above 32768 counts as
// 32768.
using Median16CoarseFinePath = void (*)(PlaneRef<const uint16_t> source,
                                        PlaneRef<uint16_t> destination, int32_t rows,
                                        int32_t columns, int32_t radius);

// SSE2: each band counter vector as two 128-bit halves.
void Median16CoarseFineSse2(PlaneRef<const uint16_t> source, PlaneRef<uint16_t> destination,
                            int32_t rows, int32_t columns, int32_t radius);
// AVX2: one 256-bit register per band counter vector. Call only when CpuHas(Isa::kAvx2).
void Median16CoarseFineAvx2(PlaneRef<const uint16_t> source, PlaneRef<uint16_t> destination,
                            int32_t rows, int32_t columns, int32_t radius);

// In rising order of speed (base/cpu_dispatch.h); both give the same samples.
inline constexpr CodePath<Median16CoarseFinePath> kMedian16CoarseFinePaths[] = {
    {Isa::kSse2, "coarse_fine_sse2", &Median16CoarseFineSse2},
    {Isa::kAvx2, "coarse_fine_avx2", &Median16CoarseFineAvx2},
};
