// The entry of the 16-bit range-weighted smoothing: reads the record once, asks the plan once
// (range_smooth16_plan.h) and does what it names.
#include "range_smooth16/range_smooth16.h"

#include "base/cpu_dispatch.h"
#include "base/host_rectangle_copy.h"
#include "base/plane_ref.h"
#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_plan.h"

namespace {

constexpr int32_t kSampleBytes = 2;

// A negative radius leaves every window empty: both sums stay 0, 0 / 0 is not a number and
// every output is 0. Nothing needs reading for that, so nothing is read.
void WriteZeros(PlaneRef<uint16_t> destination, int32_t rows, int32_t columns) {
    for (int32_t row = 0; row < rows; ++row) {
        uint16_t* output = PlaneRow(destination, row);
        for (int32_t column = 0; column < columns; ++column) output[column] = 0;
    }
}

}  // namespace

void RangeSmooth16(const void* source, void* destination, int32_t rows, int32_t columns,
                   int32_t sourceStride, int32_t destinationStride, const void* params) {
    const auto* record = static_cast<const RangeSmooth16Params*>(params);
    const int32_t radius = record->radius;
    const RangeSmooth16Plan plan = PlanRangeSmooth16(radius, rows, columns, ProcessorIsa());
    if (plan.method == RangeSmooth16Method::kNothing) return;
    if (plan.method == RangeSmooth16Method::kHostCopy) {
        CopyRectangleThroughHost(source, destination, rows, columns, kSampleBytes, sourceStride,
                                 destinationStride);
        return;
    }
    // An odd byte stride rounds toward minus infinity, for the destination as if its lowest
    // bit were cleared.
    const PlaneRef<uint16_t> output =
        PlaneFromByteStride(static_cast<uint16_t*>(destination), destinationStride);
    if (plan.method == RangeSmooth16Method::kEmptyWindows) {
        WriteZeros(output, rows, columns);
        return;
    }
    const RangeSmooth16Plane plane{
        PlaneFromByteStride(static_cast<const uint16_t*>(source), sourceStride), output, rows,
        columns, radius, record->weights};
    plan.kernel(plane);
}
