// The first-column sums with SSE2 (the baseline: no other path is needed here, since they are
// taken once per output row).
#include "convolution/span_sums.h"

#include <emmintrin.h>

#include <cstring>

namespace {

// Up to this many words of four weights, 32-bit lanes hold their products exactly: one lane
// gains at most 255 x 65535 < 2^24 per word, and 128 x 2^24 < 2^32.
constexpr int32_t kWordsPerLaneFlush = 128;

// Adds the four unsigned 32-bit lanes into the two 64-bit ones.
__m128i WidenAndAdd(__m128i sums64, __m128i lanes32) {
    const __m128i zero = _mm_setzero_si128();
    sums64 = _mm_add_epi64(sums64, _mm_unpacklo_epi32(lanes32, zero));
    return _mm_add_epi64(sums64, _mm_unpackhi_epi32(lanes32, zero));
}

// Sum over m = start to end - 1 of weight(m) x samples[m]. The weights are taken four at a
// time as one little-endian word, and a word of four zero weights skips its samples unread;
// the last one to three weights are taken singly. Each word's four products are formed
// exactly in 32-bit lanes (low and high halves of the 16 x 16-bit products).
uint64_t SpanSum(const uint8_t* weights, const uint16_t* samples, int32_t start, int32_t end) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums64 = zero;
    int32_t m = start;
    while (end - m >= 4) {
        __m128i lanes32 = zero;
        for (int32_t words = 0; words < kWordsPerLaneFlush && end - m >= 4; ++words, m += 4) {
            uint32_t word;
            std::memcpy(&word, weights + m, sizeof word);
            if (word == 0) continue;
            const __m128i wordWeights =
                _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(word)), zero);  // byte 0 first
            const __m128i wordSamples =
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + m));
            const __m128i low = _mm_mullo_epi16(wordSamples, wordWeights);
            const __m128i high = _mm_mulhi_epu16(wordSamples, wordWeights);
            lanes32 = _mm_add_epi32(lanes32, _mm_unpacklo_epi16(low, high));
        }
        sums64 = WidenAndAdd(sums64, lanes32);
    }
    uint64_t sum = uint64_t(_mm_cvtsi128_si64(sums64)) +
                   uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums64, sums64)));
    for (; m < end; ++m) sum += uint32_t(weights[m]) * samples[m];
    return sum;
}

}  // namespace

uint64_t FirstColumnSum(const SparseKernel& kernel, const uint16_t* topLeft,
                        ptrdiff_t sourceStride) {
    uint64_t sum = 0;
    for (int32_t k = 0; k < kernel.kernelRows; ++k) {
        const int32_t start = kernel.spans[2 * ptrdiff_t(k)];
        const int32_t end = kernel.spans[2 * ptrdiff_t(k) + 1];
        if (start >= end) continue;
        sum += SpanSum(kernel.weights + ptrdiff_t(k) * ptrdiff_t(kernel.weightStride),
                       topLeft + ptrdiff_t(k) * sourceStride, start, end);
    }
    return sum;
}

namespace {

// The weight of kernel row k, column m, 0 outside the kernel's rows and the row's span.
int32_t SpanWeight(const SparseKernel& kernel, int32_t k, int32_t m) {
    if (k < 0 || k >= kernel.kernelRows) return 0;
    const int32_t start = kernel.spans[2 * ptrdiff_t(k)];
    const int32_t end = kernel.spans[2 * ptrdiff_t(k) + 1];
    if (m < start || m >= end) return 0;
    return kernel.weights[ptrdiff_t(k) * ptrdiff_t(kernel.weightStride) + m];
}

}  // namespace

bool FindVerticalChanges(const SparseKernel& kernel, VerticalChanges* changes) {
    changes->count = 0;
    int64_t spanWeights = 0;
    for (int32_t k = 0; k < kernel.kernelRows; ++k) {
        const int32_t start = kernel.spans[2 * ptrdiff_t(k)];
        const int32_t end = kernel.spans[2 * ptrdiff_t(k) + 1];
        if (end > start) spanWeights += end - start;
    }
    for (int32_t k = -1; k < kernel.kernelRows; ++k) {
        // The columns that row k or row k + 1 holds weights in.
        int32_t first = 0, last = 0;  // [first, last)
        for (int32_t row = k; row <= k + 1; ++row) {
            if (row < 0 || row >= kernel.kernelRows) continue;
            const int32_t start = kernel.spans[2 * ptrdiff_t(row)];
            const int32_t end = kernel.spans[2 * ptrdiff_t(row) + 1];
            if (end <= start) continue;
            if (last <= first) {
                first = start;
                last = end;
            } else {
                first = start < first ? start : first;
                last = end > last ? end : last;
            }
        }
        for (int32_t m = first; m < last; ++m) {
            const int32_t change = SpanWeight(kernel, k, m) - SpanWeight(kernel, k + 1, m);
            if (change == 0) continue;
            if (changes->count == kMostVerticalChanges || changes->count >= spanWeights)
                return false;
            changes->changes[changes->count++] = VerticalChange{k, m, change};
        }
    }
    return changes->count < spanWeights;
}

uint64_t FirstColumnSumChange(const VerticalChanges& changes, const uint16_t* topLeft,
                              ptrdiff_t sourceStride) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < changes.count; ++i) {
        const VerticalChange& change = changes.changes[i];
        const uint16_t sample = topLeft[ptrdiff_t(change.row) * sourceStride + change.column];
        sum += uint64_t(int64_t(change.change) * int64_t(sample));  // wraps as the sums do
    }
    return sum;
}
