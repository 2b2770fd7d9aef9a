// The code paths of the 16-bit range-weighted smoothing that the kernel tests and the bench walk:
// the module's own (kRangeSmooth16Paths), the plain per-sample sums before them and, beside avx2,
// the twin of its assembly term loops, neither of which a plan chooses and which only the kernel tests and the bench link (target
// quorvane_measured_paths, never the module).
#pragma once

#include "range_smooth16/range_smooth16_kernels.h"

// One output sample at a time, every method alike: the per-sample sums the vector paths are
// checked against.
void RangeSmooth16Plain(const RangeSmooth16Plane& plane);

// The ring of row pairs in 4-lane double vectors with a source row's terms in the compiled loop;
// only where CpuHas(Isa::kAvx2).
void RangeSmooth16Avx2CompiledRowPairs(const RangeSmooth16Plane& plane);

// plain, sse2, avx2_compiled, avx2, avx2_fma: the module's entries with the same functions, the
// twin where its speed puts it.
extern const RangeSmooth16Path kRangeSmooth16MeasuredPaths[5];
