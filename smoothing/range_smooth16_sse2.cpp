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

// Outputs column .. column + 7 of one row. Reads source columns column - r to column + 7 + r of
// the rows row - r to row + r.
void SmoothBlock(const RangeSmooth16Plane& plane, int32_t row, int32_t column, uint16_t* output) {
    const ptrdiff_t radius = plane.radius;
    const float* weights = plane.weights;
    const uint16_t* centreRow = plane.source + ptrdiff_t(row) * plane.sourceStep + column;
    int32_t centre[kBlockColumns];
    for (int lane = 0; lane < kBlockColumns; ++lane) centre[lane] = centreRow[lane];

    __m128d weightSum[kPairs], weightedSum[kPairs];
    for (int pair = 0; pair < kPairs; ++pair) {
        weightSum[pair] = _mm_setzero_pd();
        weightedSum[pair] = _mm_setzero_pd();
    }
    // Window rows outer, window columns inner: the order of every lane's additions.
    for (ptrdiff_t dy = -radius; dy <= radius; ++dy) {
        const uint16_t* windowRow = centreRow + dy * plane.sourceStep - radius;
        for (ptrdiff_t dx = 0; dx <= 2 * radius; ++dx) {
            const uint16_t* values = windowRow + dx;  // values[lane]: the sample of that lane
            for (int pair = 0; pair < kPairs; ++pair) {
                const int32_t low = values[2 * pair], high = values[2 * pair + 1];
                const __m128 weightPair = _mm_unpacklo_ps(
                    _mm_load_ss(weights + (centre[2 * pair] - low)),
                    _mm_load_ss(weights + (centre[2 * pair + 1] - high)));
                const __m128d weight = _mm_cvtps_pd(weightPair);
                const __m128d value = _mm_cvtepi32_pd(
                    _mm_unpacklo_epi32(_mm_cvtsi32_si128(low), _mm_cvtsi32_si128(high)));
                weightSum[pair] = _mm_add_pd(weightSum[pair], weight);
                weightedSum[pair] = _mm_add_pd(weightedSum[pair], _mm_mul_pd(value, weight));
            }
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
