// The change-list step, sixteen output columns at a time with AVX2: the SSE2 step's arithmetic
// (change_list_sse2.cpp) on 256-bit vectors. Every function here carries the AVX2 target
// itself and the file is compiled for the baseline, so no AVX2 code reaches a caller that did
// not check CpuHas(Isa::kAvx2).
//
// The 256-bit interleave works within each 128-bit half: the low products hold block columns
// 0-3 and 8-11, the high ones 4-7 and 12-15, put back in column order before widening.
//
// Tail: as in the SSE2 step, the last block is moved back to end at the last target column
// and the lanes that earlier blocks already covered are dropped.
#include <immintrin.h>

#include "convolution/change_list_step.h"
#include "convolution/change_pair_chunks.h"

#define AVX2_TARGET __attribute__((target("avx2")))

namespace {

constexpr int32_t kBlockColumns = 16;

struct BlockSums {
    __m256i columns0to7;
    __m256i columns8to15;
};

AVX2_TARGET BlockSums SumGroupBlock(const ChangeDuo* duos, int32_t duoCount,
                                    ptrdiff_t blockStart) {
    const __m256i signFlip = _mm256_set1_epi16(int16_t(0x8000));  // s - 32768, signed
    __m256i low = _mm256_setzero_si256();   // columns 0-3 and 8-11
    __m256i high = _mm256_setzero_si256();  // columns 4-7 and 12-15
    for (int32_t i = 0; i < duoCount; ++i) {
        const ChangeDuo& duo = duos[i];
        const __m256i first = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(duo.first + blockStart)),
            signFlip);
        const __m256i second = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(duo.second + blockStart)),
            signFlip);
        const __m256i changes = _mm256_set1_epi32(duo.changes);
        low =
            _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), changes));
        high = _mm256_add_epi32(high,
                                _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), changes));
    }
    return BlockSums{_mm256_permute2x128_si256(low, high, 0x20),
                     _mm256_permute2x128_si256(low, high, 0x31)};
}

// accumulators[0..3] += four lane sums, sign-extended, + bias.
AVX2_TARGET void AddFourLanes(__m128i lanes, __m256i bias, int64_t* accumulators) {
    __m256i* target = reinterpret_cast<__m256i*>(accumulators);
    const __m256i addend = _mm256_add_epi64(_mm256_cvtepi32_epi64(lanes), bias);
    _mm256_storeu_si256(target, _mm256_add_epi64(_mm256_loadu_si256(target), addend));
}

AVX2_TARGET void AddEightLanes(__m256i lanes, __m256i bias, int64_t* accumulators) {
    AddFourLanes(_mm256_castsi256_si128(lanes), bias, accumulators);
    AddFourLanes(_mm256_extracti128_si256(lanes, 1), bias, accumulators + 4);
}

// Adds lanes firstNewLane to 15 of the block only: the moved-back tail block.
AVX2_TARGET void AddLanesFrom(const BlockSums& sums, int64_t bias, int32_t firstNewLane,
                              int64_t* accumulators) {
    alignas(32) int32_t lanes[kBlockColumns];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums.columns0to7);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8), sums.columns8to15);
    for (int32_t lane = firstNewLane; lane < kBlockColumns; ++lane)
        accumulators[lane] += int64_t(lanes[lane]) + bias;
}

// accumulators[1 + x] for target columns x = 0 to targets - 1, targets >= kBlockColumns.
AVX2_TARGET void ApplyChunk(const DuoChunk& chunk, int32_t targets, int64_t* accumulators) {
    const int32_t fullBlocksEnd = targets - targets % kBlockColumns;
    for (int32_t blockStart = 0; blockStart < fullBlocksEnd; blockStart += kBlockColumns) {
        for (int32_t g = 0; g < chunk.groupCount; ++g) {
            const DuoGroup& group = chunk.groups[g];
            const BlockSums sums =
                SumGroupBlock(chunk.duos + group.firstDuo, group.duoCount, blockStart);
            const __m256i bias = _mm256_set1_epi64x(group.bias);
            AddEightLanes(sums.columns0to7, bias, accumulators + 1 + blockStart);
            AddEightLanes(sums.columns8to15, bias, accumulators + 1 + blockStart + 8);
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

AVX2_TARGET void ApplyAllChunks(const uint16_t* topLeft, ptrdiff_t sourceStride,
                                int32_t kernelRows, const int16_t* changes, int32_t targets,
                                int64_t* accumulators) {
    ChangeListWalk walk = StartChangeListWalk(topLeft, sourceStride, kernelRows, changes);
    DuoChunk chunk;
    while (FillDuoChunk(walk, chunk)) ApplyChunk(chunk, targets, accumulators);
}

}  // namespace

// A baseline entry: the AVX2 code is reached only through the calls below.
void ApplyChangeListsAvx2(const uint16_t* topLeft, ptrdiff_t sourceStride, int32_t kernelRows,
                          const int16_t* changes, int32_t columns, int64_t* accumulators) {
    const int32_t targets = columns - 1;
    if (targets < kBlockColumns) {
        ApplyChangeListsSse2(topLeft, sourceStride, kernelRows, changes, columns, accumulators);
        return;
    }
    ApplyAllChunks(topLeft, sourceStride, kernelRows, changes, targets, accumulators);
}

