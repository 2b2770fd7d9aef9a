// The ring of row pairs on the AVX2 lanes with a source row's terms in the compiled loop: the twin
// of the module's assembly term loops (range_smooth16_avx2.cpp), the same sums in the same order.
// No plan chooses it, so it is no part of the module: it is linked only into the kernel tests,
// which check it against the reference, and the bench, which times it beside avx2 and avx2_fma,
// so that the measurement behind the assembly can be repeated (path avx2_compiled of
// kRangeSmooth16MeasuredPaths). Called only where CpuHas(Isa::kAvx2).
#include "range_smooth16/range_smooth16_avx2_lanes.h"
#include "range_smooth16/range_smooth16_measured_paths.h"
#include "range_smooth16/range_smooth16_row_pairs.h"

#if !defined(__AVX2__)
#error "range_smooth16_compiled_avx2.cpp must be compiled with -mavx2"
#endif

void RangeSmooth16Avx2CompiledRowPairs(const RangeSmooth16Plane& plane) {
    SmoothPlaneInRowPairs<Avx2Lanes>(plane);
}
