// The 32-bit column-sum row with SSE2: four columns per vector (column_sum_blocks.h).
#include <emmintrin.h>

#include "convolution/column_sum_blocks.h"
#include "convolution/column_sum_rows.h"

namespace {

struct Sse2Lanes {
    using Vector = __m128i;
    static constexpr int32_t kLanes = 4;

    static Vector Zero() { return _mm_setzero_si128(); }
    static Vector Broadcast(uint32_t value) { return _mm_set1_epi32(int32_t(value)); }
    // The load must be an unaligned one: sums() starts one element into its storage, and pair
    // offsets shift the address by single elements.
    static Vector Load(const uint32_t* from) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    }
    static void Store(uint32_t* to, Vector v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    }
    // Reads exactly four samples; interleaving with zero widens them unsigned, so 65535 stays
    // 65535.
    static Vector LoadWidened(const uint16_t* samples) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)),
                                  _mm_setzero_si128());
    }
    static Vector Add(Vector a, Vector b) { return _mm_add_epi32(a, b); }
    static Vector Subtract(Vector a, Vector b) { return _mm_sub_epi32(a, b); }
    // SSE2 multiplies lanes 0 and 2 (and, shifted down, 1 and 3) to 64 bits; the low halves
    // are gathered back in lane order.
    static Vector MultiplyLow(Vector a, Vector b) {
        const __m128i even = _mm_mul_epu32(a, b);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        // The shuffles bring products 0 and 2, and 1 and 3, to the front of their vectors;
        // interleaving then gives 0, 1, 2, 3.
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
    }
    // Only v is shifted down for the odd lanes, so m must hold the same value in every lane, as a
    // broadcast multiplier does.
    static Vector MultiplyHigh(Vector v, Vector m) {
        const __m128i even = _mm_mul_epu32(v, m);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), m);
        // The odd products' upper halves already sit in lanes 1 and 3. The mask, written from lane
        // 3 down, clears their lower halves so that the even results can be merged in.
        return _mm_or_si128(_mm_srli_epi64(even, 32),
                            _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
    }
    static Vector ShiftRight(Vector v, int32_t count) {
        return _mm_srl_epi32(v, _mm_cvtsi32_si128(count));
    }
    // Lanes 1, 2, 3, 4 become 1, 3, 5, 7 after the one-lane shift and 1, 3, 6, 10 after the
    // two-lane shift.
    static Vector PrefixSum(Vector v) {
        v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
        return _mm_add_epi32(v, _mm_slli_si128(v, 8));
    }
    static Vector BroadcastLast(Vector v) { return _mm_shuffle_epi32(v, 0xFF); }
    static uint32_t HorizontalSum(Vector v) {
        // Adding the swapped halves, then the swapped neighbours, leaves the total of all four
        // lanes in lane 0.
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
        return uint32_t(_mm_cvtsi128_si32(v));
    }
    // Each lane's low 16 bits sign-extended, so that the saturating pack keeps them as they are.
    static void StoreLow16(Vector v, uint16_t* to) {
        // For 0x12348000 the shifts give 0xFFFF8000, which packs to 0x8000; a plain 0x00008000
        // would saturate to 0x7FFF.
        const __m128i low = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packs_epi32(low, low));
    }
    // Sign-extends as StoreLow16 does, since SSE2 has no unsigned pack from 32 to 16 bits; a fills
    // to[0] to to[3], b the next four.
    static void StoreLow16Pair(Vector a, Vector b, uint16_t* to) {
        const __m128i lowA = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
        const __m128i lowB = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packs_epi32(lowA, lowB));
    }
    static Vector LoadLowHalves(const int64_t* from) {
        const __m128 first = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        const __m128 second =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2)));
        // Takes 32-bit lanes 0 and 2 of both loads, the low halves of four accumulators in order.
        // The float shuffle is used because it draws on two registers at once; it only moves bits,
        // so no value is altered.
        return _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    }
};
static_assert(ColumnSumLanes<Sse2Lanes>);

}  // namespace

void ColumnSumRowSse2(const ColumnSumRowPlan& plan, uint32_t* sums, const uint16_t* entering,
                      const uint16_t* leaving, int32_t columns, uint16_t* destination) {
    ColumnSumRowBody<Sse2Lanes>(plan, sums, entering, leaving, columns, destination);
}

void NarrowRowOutputSse2(const int64_t* accumulators, int32_t columns,
                         const InvariantDivisor32& divisor, uint16_t* destination) {
    NarrowRowOutputBody<Sse2Lanes>(accumulators, columns, divisor, destination);
}
