// The change-list step, sixteen output columns at a time with AVX2: the lanes of
// change_list_blocks.h on 256-bit vectors. Built with -mavx2; called only where
// CpuHas(Isa::kAvx2).
#include <immintrin.h>

#include "convolution/change_list_blocks.h"
#include "convolution/change_list_step.h"

#if !defined(__AVX2__)
#error "change_list_avx2.cpp must be compiled with -mavx2"
#endif

namespace {

struct Avx2Lanes {
    using Vector = __m256i;
    // One 16-bit sample per lane of a 256-bit vector. The width decides only which columns are
    // summed together and where the tail block starts; every sum is an exact integer, so it
    // changes no output bit, only the speed.
    static constexpr int32_t kBlockColumns = 16;

    static Vector Zero() { return _mm256_setzero_si256(); }
    static Vector Load(const uint16_t* samples) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
    }
    static Vector FlipSign(Vector samples) {
        return _mm256_xor_si256(samples, _mm256_set1_epi16(int16_t(0x8000)));
    }
    // The 256-bit interleave works within each 128-bit half: low gets columns 0-3 and 8-11,
    // high gets columns 4-7 and 12-15.
    static void MultiplyAdd(Vector first, Vector second, int32_t changes, Vector& low,
                            Vector& high) {
        const __m256i duoChanges = _mm256_set1_epi32(changes);
        low = _mm256_add_epi32(low,
                               _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), duoChanges));
        high = _mm256_add_epi32(
            high, _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), duoChanges));
    }
    // Back into column order: columns 0-3 with 4-7, and 8-11 with 12-15.
    static void InColumnOrder(Vector low, Vector high, Vector& front, Vector& back) {
        front = _mm256_permute2x128_si256(low, high, 0x20);
        back = _mm256_permute2x128_si256(low, high, 0x31);
    }
    static void AddWidened(Vector lanes, int64_t bias, int64_t* accumulators) {
        const __m256i biases = _mm256_set1_epi64x(bias);
        __m256i* target = reinterpret_cast<__m256i*>(accumulators);
        const __m256i lanes0to3 =
            _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(lanes)), biases);
        const __m256i lanes4to7 =
            _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(lanes, 1)), biases);
        _mm256_storeu_si256(target, _mm256_add_epi64(_mm256_loadu_si256(target), lanes0to3));
        _mm256_storeu_si256(target + 1,
                            _mm256_add_epi64(_mm256_loadu_si256(target + 1), lanes4to7));
    }
    static void Store(Vector lanes, int32_t* to) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), lanes);
    }
    static Vector LoadSums(const int32_t* from) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    }
};
static_assert(ChangeListLanes<Avx2Lanes>);

}  // namespace

void ApplyChangeListsAvx2(const uint16_t* topLeft, ptrdiff_t sourceStride, int32_t kernelRows,
                          const int16_t* changes, int32_t columns, int64_t* accumulators) {
    if (columns - 1 < Avx2Lanes::kBlockColumns) {
        ApplyChangeListsSse2(topLeft, sourceStride, kernelRows, changes, columns, accumulators);
        return;
    }
    ApplyChangeListBlocks<Avx2Lanes>(topLeft, sourceStride, kernelRows, changes, columns,
                                     accumulators);
}
