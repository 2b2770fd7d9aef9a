// The entry of the 16-bit range-weighted smoothing: the radius-0 copy, empty and negative-radius
// requests, and the choice of code path (the fastest of the table this processor runs).
#include "range_smooth16/range_smooth16.h"

#include "base/cpu_dispatch.h"
#include "base/host_rectangle_copy.h"
#include "base/plane_ref.h"
#include "range_smooth16/range_smooth16_kernels.h"

const RangeSmooth16Path kRangeSmooth16Paths[4] = {
    {Isa::kSse2, "plain", &RangeSmooth16Plain},
    {Isa::kSse2, "sse2", &RangeSmooth16Sse2},
    {Isa::kAvx2, "avx2", &RangeSmooth16Avx2},
    {Isa::kAvx2Fma, "avx2_fma", &RangeSmooth16Avx2Fma},
};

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
    if (radius == 0) {  // whatever the counts: the host copies, or is told there is nothing
        CopyRectangleThroughHost(source, destination, rows, columns, kSampleBytes, sourceStride,
                                 destinationStride);
        return;
    }
    if (rows <= 0 || columns <= 0) return;
    // An odd byte stride rounds toward minus infinity, for the destination as if its lowest
    // bit were cleared.
    const PlaneRef<uint16_t> output =
        PlaneFromByteStride(static_cast<uint16_t*>(destination), destinationStride);
    if (radius < 0) {
        WriteZeros(output, rows, columns);
        return;
    }
    const RangeSmooth16Plane plane{
        PlaneFromByteStride(static_cast<const uint16_t*>(source), sourceStride), output, rows,
        columns, radius, record->weights};
    FastestPath(kRangeSmooth16Paths).function(plane);
}
