// The SSE2 path: 8 output columns at a time, each keeping its own weight sum and weighted sum in
// one lane of a 2-lane double vector. A lane adds exactly what the plain path adds, in the same
// order, so the sums and the outputs are the same bit for bit; the 8 independent pairs of sums
// only hide the latency of the additions. Columns left over after the last whole block of 8 go
// through the plain per-sample sums.
#include <emmintrin.h>

#include "smoothing/range_smooth16_kernels.h"
#include "smoothing/range_smooth16_window.h"

namespace {

using namespace range_smooth16_detail;

constexpr int kPairs = 4;  // 2-lane vectors per block
constexpr int kBlockColumns = 2 * kPairs;

// The samples of lanes 0..3 and 4..7 widened to 32 bits.
struct WidenedLanes {
    __m128i low, high;
};

inline WidenedLanes Widen(const uint16_t* samples) {
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi16(packed, zero), _mm_unpackhi_epi16(packed, zero)};
}

// The weights of 2 lanes, widened to double; both differences travel in one 64-bit register.
inline __m128d LoadWeights(const float* weights, int64_t differences) {
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(weights + int32_t(differences)),
                                        _mm_load_ss(weights + (differences >> 32))));
}

// Adds the weights of 4 lanes and their products with the samples to two vectors of sums each.
inline void AddFour(const float* weights, __m128i centre, __m128i values, __m128d weightSum[2],
                    __m128d weightedSum[2]) {
    const __m128i differences = _mm_sub_epi32(centre, values);
    const __m128d weightLow = LoadWeights(weights, _mm_cvtsi128_si64(differences));
    const __m128d weightHigh =
        LoadWeights(weights, _mm_cvtsi128_si64(_mm_unpackhi_epi64(differences, differences)));
    const __m128d valueLow = _mm_cvtepi32_pd(values);
    const __m128d valueHigh = _mm_cvtepi32_pd(_mm_shuffle_epi32(values, _MM_SHUFFLE(3, 2, 3, 2)));
    weightSum[0] = _mm_add_pd(weightSum[0], weightLow);
    weightSum[1] = _mm_add_pd(weightSum[1], weightHigh);
    weightedSum[0] = _mm_add_pd(weightedSum[0], _mm_mul_pd(valueLow, weightLow));
    weightedSum[1] = _mm_add_pd(weightedSum[1], _mm_mul_pd(valueHigh, weightHigh));
}

// Outputs column .. column + 7 of one row. Reads source columns column - r to column + 7 + r of
// the rows row - r to row + r.
void SmoothBlock(const RangeSmooth16Plane& plane, int32_t row, int32_t column, uint16_t* output) {
    const ptrdiff_t radius = plane.radius;
    const uint16_t* centreRow = plane.source + ptrdiff_t(row) * plane.sourceStep + column;
    const WidenedLanes centre = Widen(centreRow);

    __m128d weightSum[kPairs], weightedSum[kPairs];
    for (int pair = 0; pair < kPairs; ++pair) {
        weightSum[pair] = _mm_setzero_pd();
        weightedSum[pair] = _mm_setzero_pd();
    }
    // Window rows outer, window columns inner: the order of every lane's additions.
    for (ptrdiff_t dy = -radius; dy <= radius; ++dy) {
        const uint16_t* windowRow = centreRow + dy * plane.sourceStep - radius;
        for (ptrdiff_t dx = 0; dx <= 2 * radius; ++dx) {
            const WidenedLanes values = Widen(windowRow + dx);
            AddFour(plane.weights, centre.low, values.low, weightSum, weightedSum);
            AddFour(plane.weights, centre.high, values.high, weightSum + 2, weightedSum + 2);
        }
    }
    alignas(16) double weightSums[kBlockColumns], weightedSums[kBlockColumns];
    for (int pair = 0; pair < kPairs; ++pair) {
        _mm_store_pd(weightSums + 2 * pair, weightSum[pair]);
        _mm_store_pd(weightedSums + 2 * pair, weightedSum[pair]);
    }
    for (int lane = 0; lane < kBlockColumns; ++lane)
        output[lane] = FinishSample(weightedSums[lane], weightSums[lane]);
}

}  // namespace

void RangeSmooth16Sse2(const RangeSmooth16Plane& plane) {
    const int32_t blockEnd = plane.columns - plane.columns % kBlockColumns;
    for (int32_t row = 0; row < plane.rows; ++row) {
        uint16_t* output = DestinationRow(plane, row);
        for (int32_t column = 0; column < blockEnd; column += kBlockColumns)
            SmoothBlock(plane, row, column, output + column);
        for (int32_t column = blockEnd; column < plane.columns; ++column)
            output[column] = SmoothOneSample(plane, row, column);
    }
}
