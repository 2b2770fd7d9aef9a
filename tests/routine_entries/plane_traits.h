// The five routines of the plane form as the tests see them (plane_routine_entry.h): their
// footprints, samples, parameter records and references, defined in the entry files beside
// this one, for the routine table and the end-to-end suites alike, and what a request's
// `parameter`, `option` and `content` mean for each. A new kind of samples or parameters is a
// value here and a case in the routine's traits.
#pragma once

#include <cstdint>

#include "tests/support/plane_routine_entry.h"
#include "tests/support/range_smooth16_tables.h"

namespace testing_support {

// Filter slots 22 and 71, the 8- and 16-bit medians. parameter: the radius.
enum class MedianContent {
    kRandom,          // every sample value (16-bit: 0..32768)
    kTwoValues,       // 0 and 1: ties at the target rank everywhere
    kExtremes,        // 0 and full scale (255 or 32768)
    kBlockBorders,    // both sides of the histograms' block borders (8-bit: 15/16, 127/128,
                      // 239/240; 16-bit: 127/128, 255/256, 32767/32768)
    kMarginDistinct,  // interior low, margin high: border outputs come from the margin (8-bit:
                      // 0..63 and 192..255; 16-bit: 0..999 and 30000..32768)
    kUniform0,
    kUniform77,
    kUniformFullScale,
    kAboveFullScale,  // 16-bit only: 0..65535, outside the caller's promise, counts as 32768
    kCount
};
extern const PlaneRoutineTraits<uint8_t> kMedian8Traits;
extern const PlaneRoutineTraits<uint16_t> kMedian16Traits;

// Filter slot 154, the 16-bit range-weighted smoothing. parameter: the radius; option: a
// Weights kind, drawn from the request's seed; content: a Samples kind
// (range_smooth16_tables.h).
extern const PlaneRoutineTraits<uint16_t> kSmooth16Traits;

// Filter slot 153, the float range smoothing. parameter: the radius; option: the threshold,
// which sets the range half-width t.
enum class FloatContent {
    kRandom,          // 0..1
    kFlatSteps,       // 0.25 and 2.5
    kNotFinite,       // 0..1 with one in sixteen NaN, infinity or minus infinity
    kWide,            // -20..20
    kRamp,            // 0.5..0.51
    kJumps,           // 0, 3, 6 or 9, plus up to 0.1
    kDrift,           // rises by about 0.35 t per column: the centre leaves 3t every few columns
    kSteady,          // 5 +- 0.9 t: every centre stays within 2t of every other, no rebuild
    kStep,            // 0.25 left of the middle column, 0.25 + 2t from it on
    kExtremes,        // 0..1 mixed with NaN, infinities, denormals, -0 and the largest floats
    kFarAway,         // around 2^48 and 1e30, where the floats lie far more than t apart
    kBinBoundaries,   // multiples of t / 4: values on the range's ends and bin boundaries
    kMarginNotFinite, // interior 0..1; the margin holds only NaN and infinities
    kCount
};
extern const PlaneRoutineTraits<float> kSmoothFloatTraits;

// Filter slot 106, the sparse-kernel convolution. parameter: a ConvolutionKernel; option: a
// ConvolutionDivisor; seed: draws the kernel's random weights; content: a ConvolutionContent.
enum ConvolutionKernel {
    // Kinds of their own size (the fuzz target draws from these):
    kSingleWeight,
    kHorizontalBox,
    kBox3,
    kDisc5,
    kRandomSparse,  // random size up to 7 x 9, half the weights 0
    kEvenRandom,
    kLongRuns,
    kRowWithoutWeights,  // its span [4, 1): a start after the end holds no weights
    kNoColumns,          // a 3 x 3 box declared with 0 columns, 0 rows or -3 columns
    kNoRows,
    kNegativeColumns,
    kTallColumn,
    kUniformRows,  // one row repeated downwards, non-zero over its span: the column-sum path
    kWideUniformRows,  // the same with weights summing past 32768: with the largest divisor,
                       // sums that can pass 2^32, the 64-bit column sums
    kKernelsOfTheirOwnSize,
    // Kinds of the request's kernelRows x kernelColumns (a disc: kernelRows across):
    kDisc = kKernelsOfTheirOwnSize,
    kBox,
    kRandomWeights,   // a third of them 0
    kZeroRunsWide,    // runs of zeros, spans over whole rows: zeros inside and at both ends
    kRepeatedRow,     // one row of weights 1..255 repeated downwards
    kDeclaredEmpty,   // declares the size (0 or below in one at least) or divisor 0 of an empty
                      // kernel, with no weights, spans or lists at all
};
enum ConvolutionDivisor {
    kWeightSum,  // 1 for a kernel without weights
    kRandomDivisor,
    kDivisorOne,
    kLargestDivisor,
    kDivisorZero,
    kBelowSum,  // a third of the sum and 1: outputs above 32768
    kAboveSum,  // twice the sum and 7
    kDivisorKinds
};
enum class ConvolutionContent {
    kRandom,          // 0..32768
    kFullRange,       // 0..65535
    kFewValues,       // 0, 10000, 20000, 30000
    kExtremes,        // 0 and 65535
    kCount
};
extern const PlaneRoutineTraits<uint16_t> kConvolutionTraits;

}  // namespace testing_support
