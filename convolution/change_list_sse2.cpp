// The change-list step, eight output columns at a time with SSE2: the lanes of
// change_list_blocks.h on 128-bit vectors.
#include <emmintrin.h>

#include "convolution/change_list_blocks.h"
#include "convolution/change_list_step.h"

namespace {

struct Sse2Lanes {
    using Vector = __m128i;
    // One 16-bit sample per lane of a 128-bit vector. The width decides only which columns are
    // summed together and where the tail block starts; every sum is an exact integer, so it
    // changes no output bit, only the speed.
    static constexpr int32_t kBlockColumns = 8;

    static Vector Zero() { return _mm_setzero_si128(); }
    static Vector Load(const uint16_t* samples) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    }
    static Vector FlipSign(Vector samples) {
        return _mm_xor_si128(samples, _mm_set1_epi16(int16_t(0x8000)));
    }
    // Interleaved, lane i of the low half holds (first[i], second[i]) for columns 0 to 3, of
    // the high half for columns 4 to 7: one multiply-add per column.
    static void MultiplyAdd(Vector first, Vector second, int32_t changes, Vector& low,
                            Vector& high) {
        const __m128i duoChanges = _mm_set1_epi32(changes);
        low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(first, second), duoChanges));
        high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(first, second), duoChanges));
    }
    // The 128-bit interleave keeps column order.
    static void InColumnOrder(Vector low, Vector high, Vector& front, Vector& back) {
        front = low;
        back = high;
    }
    static void AddWidened(Vector lanes, int64_t bias, int64_t* accumulators) {
        const __m128i biases = _mm_set1_epi64x(bias);
        const __m128i signs = _mm_srai_epi32(lanes, 31);
        __m128i* target = reinterpret_cast<__m128i*>(accumulators);
        const __m128i lanes01 = _mm_add_epi64(_mm_unpacklo_epi32(lanes, signs), biases);
        const __m128i lanes23 = _mm_add_epi64(_mm_unpackhi_epi32(lanes, signs), biases);
        _mm_storeu_si128(target, _mm_add_epi64(_mm_loadu_si128(target), lanes01));
        _mm_storeu_si128(target + 1, _mm_add_epi64(_mm_loadu_si128(target + 1), lanes23));
    }
    static void Store(Vector lanes, int32_t* to) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), lanes);
    }
    static Vector LoadSums(const int32_t* from) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    }
};
static_assert(ChangeListLanes<Sse2Lanes>);

}  // namespace

void ApplyChangeListsSse2(const uint16_t* topLeft, ptrdiff_t sourceStride, int32_t kernelRows,
                          const int16_t* changes, int32_t columns, int64_t* accumulators) {
    if (columns - 1 < Sse2Lanes::kBlockColumns) {
        ApplyChangeListsScalar(topLeft, sourceStride, kernelRows, changes, columns, accumulators);
        return;
    }
    ApplyChangeListBlocks<Sse2Lanes>(topLeft, sourceStride, kernelRows, changes, columns,
                                     accumulators);
}
