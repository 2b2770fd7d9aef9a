// The 32-bit column-sum row with AVX2: eight columns per vector (column_sum_blocks.h). Built
// with -mavx2; called only where CpuHas(Isa::kAvx2).
#include <immintrin.h>

#include "convolution/column_sum_blocks.h"
#include "convolution/column_sum_rows.h"

#if !defined(__AVX2__)
#error "column_sum_rows_avx2.cpp must be compiled with -mavx2"
#endif

namespace {

struct Avx2Lanes {
    using Vector = __m256i;
    static constexpr int32_t kLanes = 8;

    static Vector Zero() { return _mm256_setzero_si256(); }
    static Vector Broadcast(uint32_t value) { return _mm256_set1_epi32(int32_t(value)); }
    static Vector Load(const uint32_t* from) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    }
    static void Store(uint32_t* to, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
    }
    static Vector LoadWidened(const uint16_t* samples) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
    }
    static Vector Add(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    static Vector Subtract(Vector a, Vector b) { return _mm256_sub_epi32(a, b); }
    static Vector MultiplyLow(Vector a, Vector b) { return _mm256_mullo_epi32(a, b); }
    static Vector MultiplyHigh(Vector v, Vector m) {
        const __m256i even = _mm256_mul_epu32(v, m);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(v, 32), m);
        return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    }
    static Vector ShiftRight(Vector v, int32_t count) {
        return _mm256_srl_epi32(v, _mm_cvtsi32_si128(count));
    }
    // The shifts work within each 128-bit half; the low half's total then goes to the high.
    static Vector PrefixSum(Vector v) {
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
        const __m256i halfTotals = _mm256_shuffle_epi32(v, 0xFF);
        return _mm256_add_epi32(v, _mm256_permute2x128_si256(halfTotals, halfTotals, 0x08));
    }
    static Vector BroadcastLast(Vector v) {
        return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7));
    }
    static uint32_t HorizontalSum(Vector v) {
        __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        return uint32_t(_mm_cvtsi128_si32(sum));
    }
    // Each lane's low 16 bits sign-extended, so that the saturating pack keeps them as they are;
    // the pack works per 128-bit half, so the halves' four samples are joined afterwards.
    static void StoreLow16(Vector v, uint16_t* to) {
        const __m256i low = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, low), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(packed));
    }
    // The unsigned pack after masking keeps the low 16 bits; it interleaves the 128-bit halves
    // (a 0-3, b 0-3, a 4-7, b 4-7), which the 64-bit permutation puts back in order.
    static void StoreLow16Pair(Vector a, Vector b, uint16_t* to) {
        const __m256i mask = _mm256_set1_epi32(0xFFFF);
        const __m256i packed =
            _mm256_packus_epi32(_mm256_and_si256(a, mask), _mm256_and_si256(b, mask));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    // The even 32-bit lanes of each four 64-bit values, then the two halves joined.
    static Vector LoadLowHalves(const int64_t* from) {
        const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        const __m256i first = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), evenLanes);
        const __m256i second = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4)), evenLanes);
        return _mm256_permute2x128_si256(first, second, 0x20);
    }
};
static_assert(ColumnSumLanes<Avx2Lanes>);

}  // namespace

void ColumnSumRowAvx2(const ColumnSumRowPlan& plan, uint32_t* sums, const uint16_t* entering,
                      const uint16_t* leaving, int32_t columns, uint16_t* destination) {
    ColumnSumRowBody<Avx2Lanes>(plan, sums, entering, leaving, columns, destination);
}

void NarrowRowOutputAvx2(const int64_t* accumulators, int32_t columns,
                         const InvariantDivisor32& divisor, uint16_t* destination) {
    NarrowRowOutputBody<Avx2Lanes>(accumulators, columns, divisor, destination);
}
