// The change-list step, eight output columns at a time with SSE2.
//
// For a block of eight columns, each duo of pairs is one multiply-add per lane: the samples of
// both pairs, made signed by subtracting 32768, are interleaved and multiplied with the two
// changes (pmaddwd), giving d1 x (s1 - 32768) + d2 x (s2 - 32768) in 32 bits. A group's lane
// sums stay within 32 bits (change_pair_chunks.h), and are then widened to 64 bits and added
// to the accumulators with the group's bias.
//
// Tail: when the target columns are not a multiple of eight, the last block is moved back to
// end at the last target column, and the lanes that earlier blocks already covered are dropped.
#include <emmintrin.h>

#include "convolution/change_list_step.h"
#include "convolution/change_pair_chunks.h"

namespace {

constexpr int32_t kBlockColumns = 8;

struct BlockSums {
    __m128i low;   // columns 0 to 3 of the block
    __m128i high;  // columns 4 to 7
};

BlockSums SumGroupBlock(const ChangeDuo* duos, int32_t duoCount, ptrdiff_t blockStart) {
    const __m128i signFlip = _mm_set1_epi16(int16_t(0x8000));  // s - 32768 as signed 16 bits
    BlockSums sums{_mm_setzero_si128(), _mm_setzero_si128()};
    for (int32_t i = 0; i < duoCount; ++i) {
        const ChangeDuo& duo = duos[i];
        const __m128i first = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(duo.first + blockStart)), signFlip);
        const __m128i second = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(duo.second + blockStart)), signFlip);
        const __m128i changes = _mm_set1_epi32(duo.changes);
        sums.low =
            _mm_add_epi32(sums.low, _mm_madd_epi16(_mm_unpacklo_epi16(first, second), changes));
        sums.high =
            _mm_add_epi32(sums.high, _mm_madd_epi16(_mm_unpackhi_epi16(first, second), changes));
    }
    return sums;
}

// accumulators[0..3] += the four lane sums, sign-extended, + bias.
void AddFourLanes(__m128i lanes, __m128i bias, int64_t* accumulators) {
    const __m128i signs = _mm_srai_epi32(lanes, 31);
    __m128i* target = reinterpret_cast<__m128i*>(accumulators);
    const __m128i lanes01 = _mm_add_epi64(_mm_unpacklo_epi32(lanes, signs), bias);
    const __m128i lanes23 = _mm_add_epi64(_mm_unpackhi_epi32(lanes, signs), bias);
    _mm_storeu_si128(target, _mm_add_epi64(_mm_loadu_si128(target), lanes01));
    _mm_storeu_si128(target + 1, _mm_add_epi64(_mm_loadu_si128(target + 1), lanes23));
}

// Adds lanes firstNewLane to 7 of the block only: the moved-back tail block.
void AddLanesFrom(const BlockSums& sums, int64_t bias, int32_t firstNewLane,
                  int64_t* accumulators) {
    alignas(16) int32_t lanes[kBlockColumns];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums.low);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), sums.high);
    for (int32_t lane = firstNewLane; lane < kBlockColumns; ++lane)
        accumulators[lane] += int64_t(lanes[lane]) + bias;
}

// accumulators[1 + x] for target columns x = 0 to targets - 1, targets >= kBlockColumns.
void ApplyChunk(const DuoChunk& chunk, int32_t targets, int64_t* accumulators) {
    const int32_t fullBlocksEnd = targets - targets % kBlockColumns;
    for (int32_t blockStart = 0; blockStart < fullBlocksEnd; blockStart += kBlockColumns) {
        for (int32_t g = 0; g < chunk.groupCount; ++g) {
            const DuoGroup& group = chunk.groups[g];
            const BlockSums sums =
                SumGroupBlock(chunk.duos + group.firstDuo, group.duoCount, blockStart);
            const __m128i bias = _mm_set1_epi64x(group.bias);
            AddFourLanes(sums.low, bias, accumulators + 1 + blockStart);
            AddFourLanes(sums.high, bias, accumulators + 1 + blockStart + 4);
        }
    }
    if (fullBlocksEnd == targets) return;
    const int32_t tailStart = targets - kBlockColumns;
    for (int32_t g = 0; g < chunk.groupCount; ++g) {
        const DuoGroup& group = chunk.groups[g];
        const BlockSums sums =
            SumGroupBlock(chunk.duos + group.firstDuo, group.duoCount, tailStart);
        AddLanesFrom(sums, group.bias, fullBlocksEnd - tailStart, accumulators + 1 + tailStart);
    }
}

}  // namespace

void ApplyChangeListsSse2(const uint16_t* topLeft, ptrdiff_t sourceStride, int32_t kernelRows,
                          const int16_t* changes, int32_t columns, int64_t* accumulators) {
    const int32_t targets = columns - 1;
    if (targets < kBlockColumns) {
        ApplyChangeListsScalar(topLeft, sourceStride, kernelRows, changes, columns, accumulators);
        return;
    }
    ChangeListWalk walk = StartChangeListWalk(topLeft, sourceStride, kernelRows, changes);
    DuoChunk chunk;
    while (FillDuoChunk(walk, chunk)) ApplyChunk(chunk, targets, accumulators);
}
