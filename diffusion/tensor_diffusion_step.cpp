// The diffusion iteration of filter slot 172: the time-step loop with its host call and the
// flipping of the caller's index cell around one Jacobi step per time step.
#include "diffusion/tensor_diffusion.h"

#include "base/cpu_dispatch.h"
#include "base/host_calls.h"
#include "diffusion/diffusion_kernels.h"
#include "diffusion/diffusion_plan.h"

// The slot's name says "step", but one call runs `iterations` steps.
void TensorDiffusionStep(float** buffers, const float* data, const float* coefYY,
                         const float* coefXX, const float* coefXY, int32_t rows, int32_t columns,
                         int32_t stride, int32_t iterations, double timeStep, double fidelity,
                         int32_t* indexCell) {
    if (iterations <= 0) return;  // nothing read, nothing written, no host call
    // A cell holding something other than 0 or 1 names the buffer of its lowest bit.
    int32_t current = *indexCell & 1;
    // Nearest-float conversions, once: the same factors serve every sample of the call.
    DiffusionStepPlanes planes{nullptr, nullptr, data, coefYY, coefXX, coefXY, stride,
                               rows, columns, float(timeStep), float(fidelity)};
    // Once per call; every path gives the same bits.
    const DiffusionPlan plan = PlanDiffusion(rows, columns, ProcessorIsa());
    for (int32_t step = 0; step < iterations; ++step) {
        // The host is told of every step while the cell still names the newest solution.
        CallCoreNotify(kCoreStepStart);
        const int32_t next = current ^ 1;
        *indexCell = next;
        if (plan.method == DiffusionMethod::kColumnBlocks) {
            planes.current = buffers[current];
            planes.next = buffers[next];
            plan.stepKernel(planes);
        }
        current = next;
    }
}
