// The banded coarse and fine counts of the 16-bit median on SSE2 lanes: each vector of sixteen
// 16-bit counters is a pair of 128-bit registers. median16_coarse_fine_body.h holds the method
// and why it is exact; median16_coarse_fine_avx2.cpp the AVX2 lanes, which give the same bits.
#include "median/median16_coarse_fine.h"

#include <emmintrin.h>

#include "median/median16_coarse_fine_body.h"
#include "median/median_counter_lanes.h"

namespace {

struct BandLanesSse2 : Counters16Sse2 {
    static Vector And(Vector a, Vector b) {
        return {_mm_and_si128(a.low, b.low), _mm_and_si128(a.high, b.high)};
    }
    static Vector Or(Vector a, Vector b) {
        return {_mm_or_si128(a.low, b.low), _mm_or_si128(a.high, b.high)};
    }
    // ~a & b
    static Vector AndNot(Vector a, Vector b) {
        return {_mm_andnot_si128(a.low, b.low), _mm_andnot_si128(a.high, b.high)};
    }
    // All ones in the lanes where a <= limit as unsigned numbers: the saturating difference is 0
    // exactly there (SSE2 compares 16-bit lanes only as signed numbers).
    static Vector NotAbove(Vector a, Vector limit) {
        const __m128i zero = _mm_setzero_si128();
        return {_mm_cmpeq_epi16(_mm_subs_epu16(a.low, limit.low), zero),
                _mm_cmpeq_epi16(_mm_subs_epu16(a.high, limit.high), zero)};
    }
    // The unsigned sum, saturated at 65535.
    static Vector AddSaturate(Vector a, Vector b) {
        return {_mm_adds_epu16(a.low, b.low), _mm_adds_epu16(a.high, b.high)};
    }
    // All ones in the lanes where a == b.
    static Vector Equal(Vector a, Vector b) {
        return {_mm_cmpeq_epi16(a.low, b.low), _mm_cmpeq_epi16(a.high, b.high)};
    }
    // Two bits per sample for the 16 samples at `at` whose block (the sample over 128, 256 for
    // every sample from 32768 up) lies in low .. low + span. The block fits a signed lane.
    static uint32_t InBlocks(const uint16_t* at, uint16_t low, uint16_t span) {
        const __m128i top = _mm_set1_epi16(256), lowest = _mm_set1_epi16(int16_t(low));
        const __m128i widest = _mm_set1_epi16(int16_t(span)), zero = _mm_setzero_si128();
        const auto half = [&](const uint16_t* from) {
            const __m128i blocks = _mm_min_epi16(
                _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), 7), top);
            return _mm_movemask_epi8(_mm_cmpeq_epi16(
                _mm_subs_epu16(_mm_sub_epi16(blocks, lowest), widest), zero));
        };
        return uint32_t(half(at)) | (uint32_t(half(at + 8)) << 16);
    }
    // For each of the 16 samples at `at`, its block times 16 at `to` (the block fits a signed
    // lane).
    static void CoarseRows(const uint16_t* at, uint16_t* to) {
        const __m128i top = _mm_set1_epi16(256);
        for (int32_t half = 0; half < 16; half += 8) {
            const __m128i blocks = _mm_min_epi16(
                _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + half)), 7),
                top);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + half), _mm_slli_epi16(blocks, 4));
        }
    }
    // For each of the 16 samples at `at`, rowOf[its block] plus its offset in the block, times
    // 16, at `to`.
    static void FineRows(const uint16_t* at, const uint16_t* rowOf, const uint8_t*, uint16_t,
                         uint16_t, uint16_t, uint16_t* to) {
        for (int32_t c = 0; c < 16; ++c) {
            const uint32_t bin = at[c] < 32768 ? at[c] : 32768;
            to[c] = uint16_t((rowOf[bin >> 7] + (bin & 127)) << 4);
        }
    }
    // Those of the 16 samples at `at` from the skip-th on whose block lies in low .. low + span,
    // clamped at 32768, one after the other at `to`; gives how many. (Writing every sample and
    // moving on past the ones inside, without a branch, took longer here.)
    static int32_t PackInside(const uint16_t* at, uint16_t low, uint16_t span, int32_t skip,
                              uint16_t* to) {
        uint32_t inside = InBlocks(at, low, span) & (0xFFFFFFFFu << (2 * skip));
        int32_t found = 0;
        while (inside != 0) {
            const int32_t lane = __builtin_ctz(inside) >> 1;
            inside &= inside - 1;
            inside &= inside - 1;  // two mask bits per sample
            to[found++] = at[lane] < 32768 ? at[lane] : 32768;
        }
        return found;
    }
    // For v below count, out[v] holds in lane b the counter base[(rows[b] + v) * 16 + b]: each
    // lane's own rows, put together one 16-bit insert at a time.
    static void LaneRows(const uint16_t* base, const uint16_t* rows, int32_t count, Vector* out) {
        const uint16_t* from[16];
        for (int32_t b = 0; b < 16; ++b) from[b] = base + rows[b] * 16 + b;
        for (int32_t v = 0; v < count; ++v) {
            const int32_t at = v * 16;
            __m128i low = _mm_cvtsi32_si128(from[0][at]), high = _mm_cvtsi32_si128(from[8][at]);
            low = _mm_insert_epi16(low, from[1][at], 1);
            high = _mm_insert_epi16(high, from[9][at], 1);
            low = _mm_insert_epi16(low, from[2][at], 2);
            high = _mm_insert_epi16(high, from[10][at], 2);
            low = _mm_insert_epi16(low, from[3][at], 3);
            high = _mm_insert_epi16(high, from[11][at], 3);
            low = _mm_insert_epi16(low, from[4][at], 4);
            high = _mm_insert_epi16(high, from[12][at], 4);
            low = _mm_insert_epi16(low, from[5][at], 5);
            high = _mm_insert_epi16(high, from[13][at], 5);
            low = _mm_insert_epi16(low, from[6][at], 6);
            high = _mm_insert_epi16(high, from[14][at], 6);
            low = _mm_insert_epi16(low, from[7][at], 7);
            high = _mm_insert_epi16(high, from[15][at], 7);
            out[v] = {low, high};
        }
    }
    // Two bits per lane, lane 0 lowest.
    static uint32_t Mask(Vector a) {
        return uint32_t(_mm_movemask_epi8(a.low)) | (uint32_t(_mm_movemask_epi8(a.high)) << 16);
    }
};
static_assert(coarse_fine::BandLanes<BandLanesSse2>);

}  // namespace

void Median16CoarseFineSse2(PlaneRef<const uint16_t> source, PlaneRef<uint16_t> destination,
                            int32_t rows, int32_t columns, int32_t radius) {
    coarse_fine::MedianCoarseFine<BandLanesSse2>(source, destination, rows, columns, radius);
}
