// The banded coarse and fine counts of the 16-bit median on AVX2 lanes: one 256-bit register
// per vector of sixteen 16-bit counters. This file alone is compiled with AVX2 enabled; it is
// reached only where the CPU has it, and gives the same bits as the SSE2 lanes.
#if !defined(__AVX2__)
#error "median16_coarse_fine_avx2.cpp must be compiled with -mavx2"
#endif

#include <immintrin.h>

#include "median/median16_coarse_fine.h"
#include "median/median16_coarse_fine_body.h"
#include "median/median_counter_lanes.h"

namespace {

// For each mask of eight 16-bit lanes, the byte shuffle that moves the lanes whose bit is set to
// the front, in order, and how many there are.
struct PackTable {
    uint8_t shuffle[256][16];
    uint8_t count[256];
};
constexpr PackTable MakePackTable() {
    PackTable table{};
    for (int32_t mask = 0; mask < 256; ++mask) {
        int32_t count = 0;
        for (int32_t lane = 0; lane < 8; ++lane)
            if ((mask >> lane) & 1) {
                table.shuffle[mask][2 * count] = uint8_t(2 * lane);
                table.shuffle[mask][2 * count + 1] = uint8_t(2 * lane + 1);
                ++count;
            }
        for (int32_t byte = 2 * count; byte < 16; ++byte) table.shuffle[mask][byte] = 0x80;
        table.count[mask] = uint8_t(count);
    }
    return table;
}
constexpr PackTable kPackTable = MakePackTable();

struct BandLanesAvx2 : Counters16Avx2 {
    static Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector AndNot(Vector a, Vector b) { return _mm256_andnot_si256(a, b); }  // ~a & b
    // All ones in the lanes where a <= limit as unsigned numbers.
    static Vector NotAbove(Vector a, Vector limit) {
        return _mm256_cmpeq_epi16(_mm256_subs_epu16(a, limit), _mm256_setzero_si256());
    }
    // The unsigned sum, saturated at 65535.
    static Vector AddSaturate(Vector a, Vector b) { return _mm256_adds_epu16(a, b); }
    // All ones in the lanes where a == b.
    static Vector Equal(Vector a, Vector b) { return _mm256_cmpeq_epi16(a, b); }
    // Two bits per sample for the 16 samples at `at` whose block (the sample over 128, 256 for
    // every sample from 32768 up) lies in low .. low + span.
    static uint32_t InBlocks(const uint16_t* at, uint16_t low, uint16_t span) {
        const __m256i blocks = _mm256_min_epu16(
            _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), 7),
            _mm256_set1_epi16(256));
        const __m256i offset = _mm256_sub_epi16(blocks, _mm256_set1_epi16(int16_t(low)));
        return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(
            _mm256_subs_epu16(offset, _mm256_set1_epi16(int16_t(span))), _mm256_setzero_si256())));
    }
    // For each of the 16 samples at `at`, its block times 16 at `to`.
    static void CoarseRows(const uint16_t* at, uint16_t* to) {
        const __m256i blocks = _mm256_min_epu16(
            _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), 7),
            _mm256_set1_epi16(256));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_slli_epi16(blocks, 4));
    }
    // For each of the 16 samples at `at`, rowOf[its block] plus its offset in the block, times
    // 16, at `to`, where rowOf gives `sink` for every block outside low .. low + span. When no
    // sample lies in that range, every one goes to the sink rows without a look-up. When the
    // range spans fewer than kNear blocks, each sample's slot is looked up in slotNear by byte
    // shuffles (eight tables of 16, chosen by bits 4 to 6 of the block's place in the range):
    // the two gathers otherwise needed took most of the time of finding the fine rows.
    // Otherwise the first rows are gathered as 32-bit words (the entry and the two bytes after
    // it) and cut to 16 bits.
    static void FineRows(const uint16_t* at, const uint16_t* rowOf, const uint8_t* slotNear,
                         uint16_t low, uint16_t span, uint16_t sink, uint16_t* to) {
        const __m256i bins = _mm256_min_epu16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), _mm256_set1_epi16(-32768));
        const __m256i blocks = _mm256_srli_epi16(bins, 7);
        const __m256i offsets = _mm256_and_si256(bins, _mm256_set1_epi16(127));
        const __m256i places = _mm256_sub_epi16(blocks, _mm256_set1_epi16(int16_t(low)));
        const __m256i inside = _mm256_cmpeq_epi16(
            _mm256_subs_epu16(places, _mm256_set1_epi16(int16_t(span))), _mm256_setzero_si256());
        if (_mm256_testz_si256(inside, inside)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                                _mm256_slli_epi16(_mm256_add_epi16(
                                                      _mm256_set1_epi16(int16_t(sink)), offsets),
                                                  4));
            return;
        }
        if (span < coarse_fine::kNear) {
            const auto table = [&](int32_t k) {
                return _mm256_broadcastsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(slotNear + 16 * k)));
            };
            // Each word's low byte indexes a table, its high byte (0x80) gives 0. Only the
            // samples inside the range are kept, so the others may index anything.
            const __m256i index = _mm256_or_si256(_mm256_and_si256(places, _mm256_set1_epi16(15)),
                                                  _mm256_set1_epi16(int16_t(0x8000)));
            const __m256i bit4 = _mm256_slli_epi16(places, 3);  // to the low byte's top bit
            const __m256i bit5 = _mm256_slli_epi16(places, 2);
            const __m256i bit6 = _mm256_slli_epi16(places, 1);
            const auto four = [&](int32_t k) {
                const __m256i lower = _mm256_blendv_epi8(_mm256_shuffle_epi8(table(k), index),
                                                         _mm256_shuffle_epi8(table(k + 1), index),
                                                         bit4);
                const __m256i upper = _mm256_blendv_epi8(_mm256_shuffle_epi8(table(k + 2), index),
                                                         _mm256_shuffle_epi8(table(k + 3), index),
                                                         bit4);
                return _mm256_blendv_epi8(lower, upper, bit5);
            };
            const __m256i slots =
                _mm256_blendv_epi8(_mm256_set1_epi16(int16_t(sink >> 7)),
                                   _mm256_blendv_epi8(four(0), four(4), bit6), inside);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                                _mm256_or_si256(_mm256_slli_epi16(slots, 11),
                                                _mm256_slli_epi16(offsets, 4)));
            return;
        }
        const __m256i low16 = _mm256_set1_epi32(0xFFFF);
        const int* table = reinterpret_cast<const int*>(rowOf);
        const __m256i firstBlocks = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(blocks));
        const __m256i secondBlocks = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(blocks, 1));
        const __m256i first =
            _mm256_and_si256(_mm256_i32gather_epi32(table, firstBlocks, 2), low16);
        const __m256i second =
            _mm256_and_si256(_mm256_i32gather_epi32(table, secondBlocks, 2), low16);
        // packus works within 128-bit halves: put the eight rows of each gather back in order.
        const __m256i rows = _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                            _mm256_slli_epi16(_mm256_add_epi16(rows, offsets), 4));
    }
    // Those of the 16 samples at `at` from the skip-th on whose block lies in low .. low + span,
    // clamped at 32768, one after the other at `to`; gives how many. No branch depends on the
    // samples: each half of eight is packed by a byte shuffle from kPackTable.
    static int32_t PackInside(const uint16_t* at, uint16_t low, uint16_t span, int32_t skip,
                              uint16_t* to) {
        const __m256i bins = _mm256_min_epu16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), _mm256_set1_epi16(-32768));
        const __m256i offset =
            _mm256_sub_epi16(_mm256_srli_epi16(bins, 7), _mm256_set1_epi16(int16_t(low)));
        const __m256i inside = _mm256_cmpeq_epi16(
            _mm256_subs_epu16(offset, _mm256_set1_epi16(int16_t(span))), _mm256_setzero_si256());
        // One bit per sample: samples 0 .. 7 in bits 0 .. 7, samples 8 .. 15 in bits 16 .. 23.
        const uint32_t bits = uint32_t(
            _mm256_movemask_epi8(_mm256_packs_epi16(inside, _mm256_setzero_si256())));
        const uint32_t keep = 0xFFFFu << skip;
        const uint32_t first = bits & keep & 0xFF, second = (bits >> 16) & (keep >> 8) & 0xFF;
        const auto pack = [](__m128i half, uint32_t mask, uint16_t* into) {
            const __m128i shuffle =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPackTable.shuffle[mask]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(into), _mm_shuffle_epi8(half, shuffle));
        };
        pack(_mm256_castsi256_si128(bins), first, to);
        const int32_t found = kPackTable.count[first];
        pack(_mm256_extracti128_si256(bins, 1), second, to + found);
        return found + kPackTable.count[second];
    }
    // For v below count, out[v] holds in lane b the counter base[(rows[b] + v) * 16 + b]: each
    // lane's own rows, each half of eight lanes put together by word blends of the lanes' rows
    // (as fast as 16-bit inserts here, and twice as fast as gathering them: 33 against 21 cycles
    // per output for the whole fine search).
    static void LaneRows(const uint16_t* base, const uint16_t* rows, int32_t count, Vector* out) {
        const uint16_t* from[16];
        for (int32_t b = 0; b < 16; ++b) from[b] = base + rows[b] * 16 + (b & 8);
        const auto row = [&](int32_t b, int32_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[b] + at));
        };
        for (int32_t v = 0; v < count; ++v) {
            const int32_t at = v * 16;
            __m128i low = row(0, at), high = row(8, at);
            low = _mm_blend_epi16(low, row(1, at), 1 << 1);
            high = _mm_blend_epi16(high, row(9, at), 1 << 1);
            low = _mm_blend_epi16(low, row(2, at), 1 << 2);
            high = _mm_blend_epi16(high, row(10, at), 1 << 2);
            low = _mm_blend_epi16(low, row(3, at), 1 << 3);
            high = _mm_blend_epi16(high, row(11, at), 1 << 3);
            low = _mm_blend_epi16(low, row(4, at), 1 << 4);
            high = _mm_blend_epi16(high, row(12, at), 1 << 4);
            low = _mm_blend_epi16(low, row(5, at), 1 << 5);
            high = _mm_blend_epi16(high, row(13, at), 1 << 5);
            low = _mm_blend_epi16(low, row(6, at), 1 << 6);
            high = _mm_blend_epi16(high, row(14, at), 1 << 6);
            low = _mm_blend_epi16(low, row(7, at), 1 << 7);
            high = _mm_blend_epi16(high, row(15, at), 1 << 7);
            out[v] = _mm256_set_m128i(high, low);
        }
    }
    // Two bits per lane, lane 0 lowest.
    static uint32_t Mask(Vector a) { return uint32_t(_mm256_movemask_epi8(a)); }
};
static_assert(coarse_fine::BandLanes<BandLanesAvx2>);

}  // namespace

void Median16CoarseFineAvx2(PlaneRef<const uint16_t> source, PlaneRef<uint16_t> destination,
                            int32_t rows, int32_t columns, int32_t radius) {
    coarse_fine::MedianCoarseFine<BandLanesAvx2>(source, destination, rows, columns, radius);
}
