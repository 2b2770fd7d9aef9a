// The float range smoothing's request: its parameters read once, the plan
// (range_smooth_float/range_smooth_float_plan.h) asked once, and the loop over the output rows
// with the host call at the start of each.
#include "range_smooth_float/range_smooth_float.h"

#include "base/cpu_dispatch.h"
#include "base/host_calls.h"
#include "base/host_rectangle_copy.h"
#include "base/plane_ref.h"
#include "range_smooth_float/range_smooth_float_params.h"
#include "range_smooth_float/range_smooth_float_plan.h"

void RangeSmoothFloat(const void* source, void* destination, int32_t rows, int32_t columns,
                      int32_t sourceStride, int32_t destinationStride, const void* params) {
    using namespace range_smooth_detail;
    const auto* record = static_cast<const RangeSmoothFloatParams*>(params);
    const int32_t radius = record->radius;
    const RangeSmoothFloatScale scale = DeriveRangeSmoothFloatScale(record->threshold);
    const RangeSmoothFloatPlan plan = PlanRangeSmoothFloat(radius, rows, columns, ProcessorIsa());
    if (plan.method == RangeSmoothFloatMethod::kHostCopy) {
        CopyRectangleThroughHost(source, destination, rows, columns, int32_t(sizeof(float)),
                                 sourceStride, destinationStride);
        return;
    }
    const PlaneRef<const float> input =
        PlaneFromByteStride(static_cast<const float*>(source), sourceStride);
    const PlaneRef<float> output = PlaneFromByteStride(static_cast<float*>(destination),
                                                       destinationStride);
    // Rows of 0 or less: no call at all. Otherwise core routine 8 at the start of every output
    // row, before the row kernel reads any sample for it; without outputs, the calls alone.
    for (int32_t row = 0; row < rows; ++row) {
        CallCoreNotify(kCoreRowStart);
        if (plan.method != RangeSmoothFloatMethod::kNoSamples)
            plan.rowKernel(
                {PlaneRow(input, row), input.step, PlaneRow(output, row), columns, radius},
                scale);
    }
}
