// The code paths of the 16-bit range-weighted smoothing that the kernel tests and the bench walk:
// the module's own (kRangeSmooth16Paths) and, beside avx2, the twin of its assembly term loops,
// which no plan chooses and which only the kernel tests and the bench link (target
// quorvane_measured_paths, never the module).
#pragma once

#include "range_smooth16/range_smooth16_kernels.h"

// The ring of row pairs in 4-lane double vectors with a source row's terms in the compiled loop;
// only where CpuHas(Isa::kAvx2).
void RangeSmooth16Avx2CompiledRowPairs(const RangeSmooth16Plane& plane);

// plain, sse2, avx2_compiled, avx2, avx2_fma: the module's entries with the same functions, the
// twin where its speed puts it.
extern const RangeSmooth16Path kRangeSmooth16MeasuredPaths[5];
