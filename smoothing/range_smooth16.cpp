// The entry of the 16-bit range-weighted smoothing: the radius-0 copy, empty and negative-radius
// requests, and the choice of code path (AVX2 where the processor has it, else SSE2).
#include "smoothing/range_smooth16.h"

#include "frame/cpu_dispatch.h"
#include "frame/host_rectangle_copy.h"
#include "smoothing/range_smooth16_kernels.h"

namespace {

constexpr int32_t kSampleBytes = 2;

// A negative radius leaves every window empty: both sums stay 0, 0 / 0 is not a number and
// every output is 0. Nothing needs reading for that, so nothing is read.
void WriteZeros(uint16_t* destination, ptrdiff_t destinationStep, int32_t rows,
                int32_t columns) {
    for (int32_t row = 0; row < rows; ++row) {
        uint16_t* output = destination + ptrdiff_t(row) * destinationStep;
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
    // Strides in samples by an arithmetic shift: an odd byte stride rounds toward minus
    // infinity, for the destination as if its lowest bit were cleared.
    const ptrdiff_t sourceStep = sourceStride >> 1;
    const ptrdiff_t destinationStep = destinationStride >> 1;
    auto* output = static_cast<uint16_t*>(destination);
    if (radius < 0) {
        WriteZeros(output, destinationStep, rows, columns);
        return;
    }
    const RangeSmooth16Plane plane{static_cast<const uint16_t*>(source), sourceStep, output,
                                   destinationStep, rows, columns, radius, record->weights};
    if (CpuHas(Isa::kAvx2))
        RangeSmooth16Avx2(plane);
    else
        RangeSmooth16Sse2(plane);
}
