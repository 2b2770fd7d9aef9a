// The baseline path of the diffusion step: SSE2 blocks of four, then two, then one column.
#include "diffusion/diffusion_columns.h"
#include "diffusion/diffusion_kernels.h"

void DiffusionStepSse2(const DiffusionStepPlanes& planes) {
    const Vector4Factors vectorFactors = FactorsFor<FourColumns>(planes);
    const ScalarFactors scalarFactors = FactorsFor<OneColumn>(planes);
    for (int32_t y = 0; y < planes.rows; ++y)
        StepFourTwoOne(RowOf(planes, y), 0, planes.columns, vectorFactors, scalarFactors);
}
