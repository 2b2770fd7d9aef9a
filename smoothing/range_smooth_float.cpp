// The float range smoothing's request: the derived values, the copy at radius 0 and the choice
// of summing path (smoothing/range_smooth_float_paths.h).
#include "smoothing/range_smooth_float.h"

#include <cstddef>

#include "frame/host_rectangle_copy.h"
#include "smoothing/range_smooth_float_params.h"
#include "smoothing/range_smooth_float_paths.h"

namespace {

// Strides become sample counts by an arithmetic shift: a stride that is no multiple of 4
// rounds toward minus infinity.
ptrdiff_t SampleStep(int32_t strideBytes) { return ptrdiff_t(strideBytes >> 2); }

}  // namespace

void RangeSmoothFloat(const void* source, void* destination, int32_t rows, int32_t columns,
                      int32_t sourceStride, int32_t destinationStride, const void* params) {
    const auto* record = static_cast<const RangeSmoothFloatParams*>(params);
    const int32_t radius = record->radius;
    const RangeSmoothFloatScale scale = DeriveRangeSmoothFloatScale(record->threshold);
    if (radius == 0) {
        CopyRectangleThroughHost(source, destination, rows, columns, int32_t(sizeof(float)),
                                 sourceStride, destinationStride);
        return;
    }
    const range_smooth_detail::PlaneWalk<float> walk{
        static_cast<const float*>(source), static_cast<float*>(destination),
        SampleStep(sourceStride), SampleStep(destinationStride), rows, columns, radius};
    range_smooth_detail::RunSummingPath(walk, scale);
}
