// The AVX2 path of the diffusion step: blocks of eight columns, then the tail of four, two and
// one. Built with -mavx2 alone (no FMA); called only when CpuHas(Isa::kAvx2).
#include "diffusion/diffusion_columns.h"
#include "diffusion/diffusion_kernels.h"

#if !defined(__AVX2__)
#error "diffusion_step_avx2.cpp must be compiled with -mavx2"
#endif

void DiffusionStepAvx2(const DiffusionStepPlanes& planes) {
    const Vector8Factors wideFactors = FactorsFor<EightColumns>(planes);
    const Vector4Factors vectorFactors = FactorsFor<FourColumns>(planes);
    const ScalarFactors scalarFactors = FactorsFor<OneColumn>(planes);
    for (int32_t y = 0; y < planes.rows; ++y) {
        const DiffusionRow row = RowOf(planes, y);
        const ptrdiff_t x = StepBlocks<EightColumns>(row, 0, planes.columns, wideFactors);
        StepFourTwoOne(row, x, planes.columns, vectorFactors, scalarFactors);
    }
}
