// The parameter records the host fills for the module's filters, laid out at the byte offsets
// the host promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {

// Filter slots 22 and 71: the radius at byte offset 8; the first 8 bytes are not the median's.
struct MedianParamsRecord {
    uint8_t unused[8];
    int32_t radius;
};
static_assert(sizeof(MedianParamsRecord) == 12);

inline MedianParamsRecord MakeMedianParams(int32_t radius) {
    MedianParamsRecord record;
    std::memset(record.unused, 0xEE, sizeof record.unused);  // a pattern the routine must not read
    record.radius = radius;
    return record;
}

}  // namespace host

namespace host {

// Filter slot 154: radius at offset 8 and, at offset 24, the address of the weight for the
// difference 0 in a table of 2 x 32768 + 1 floats indexed by centre minus sample.
struct RangeSmooth16ParamsRecord {
    uint8_t unused0[8];
    int32_t radius;
    uint8_t unused12[4];
    uint8_t unused16[8];
    const float* weights;
};
static_assert(offsetof(RangeSmooth16ParamsRecord, radius) == 8);
static_assert(offsetof(RangeSmooth16ParamsRecord, weights) == 24);
static_assert(sizeof(RangeSmooth16ParamsRecord) == 32);

inline RangeSmooth16ParamsRecord MakeRangeSmooth16Params(int32_t radius, const float* weights) {
    RangeSmooth16ParamsRecord record;
    std::memset(&record, 0xEE, sizeof record);
    record.radius = radius;
    record.weights = weights;
    return record;
}

// Filter slot 153: radius at offset 8, the signed 64-bit threshold at offset 16.
struct RangeSmoothFloatParamsRecord {
    uint8_t unused0[8];
    int32_t radius;
    uint8_t unused12[4];
    int64_t threshold;
};
static_assert(offsetof(RangeSmoothFloatParamsRecord, radius) == 8);
static_assert(offsetof(RangeSmoothFloatParamsRecord, threshold) == 16);
static_assert(sizeof(RangeSmoothFloatParamsRecord) == 24);

inline RangeSmoothFloatParamsRecord MakeRangeSmoothFloatParams(int32_t radius, int64_t threshold) {
    RangeSmoothFloatParamsRecord record;
    std::memset(&record, 0xEE, sizeof record);
    record.radius = radius;
    record.threshold = threshold;
    return record;
}

// Filter slot 106: the kernel record, and the parameter record that points at it.
struct SparseKernelRecord {
    int32_t kernelRows;
    int32_t kernelColumns;
    uint32_t weightStride;  // bytes from one kernel row to the next in `weights`
    uint8_t unused12[4];
    const uint8_t* weights;
    uint32_t divisor;
    uint8_t unused28[4];
    const int32_t* spans;     // per kernel row: start, end (exclusive) of its non-zero weights
    const int16_t* changes;   // per kernel row: a count, then that many (offset, change) pairs
};
static_assert(offsetof(SparseKernelRecord, kernelRows) == 0);
static_assert(offsetof(SparseKernelRecord, kernelColumns) == 4);
static_assert(offsetof(SparseKernelRecord, weightStride) == 8);
static_assert(offsetof(SparseKernelRecord, weights) == 16);
static_assert(offsetof(SparseKernelRecord, divisor) == 24);
static_assert(offsetof(SparseKernelRecord, spans) == 32);
static_assert(offsetof(SparseKernelRecord, changes) == 40);
static_assert(sizeof(SparseKernelRecord) == 48);

struct ConvolutionParamsRecord {
    uint8_t unused0[24];
    const SparseKernelRecord* kernel;
};
static_assert(offsetof(ConvolutionParamsRecord, kernel) == 24);
static_assert(sizeof(ConvolutionParamsRecord) == 32);

inline ConvolutionParamsRecord MakeConvolutionParams(const SparseKernelRecord* kernel) {
    ConvolutionParamsRecord record;
    std::memset(&record, 0xEE, sizeof record);
    record.kernel = kernel;
    return record;
}

}  // namespace host
