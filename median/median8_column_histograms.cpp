// The 8-bit median by column histograms: a cost per output sample that does not grow with the
// radius.
//
// The output is cut into vertical strips. For every source column a strip reads there is a
// histogram of the n = 2r + 1 source samples of that column in the current window rows; moving
// one output row down takes one sample out of and puts one into each of them. The window's own
// histogram then moves one column right by adding the column histogram that enters and taking
// out the one that leaves: at the coarse level (16 blocks of 16 values) for every output, at the
// fine level only for the block the search looks into, brought up to date from the column
// histograms when it is needed. The median is found exactly as by the sliding histogram, as the
// smallest value whose count of window samples at or below it exceeds (n * n) >> 1, so the
// output is the same bit for bit; both levels are searched 16 counters at a time.
#include "median/median8_column_histograms.h"

#include <emmintrin.h>

#include <cstring>

namespace {

constexpr int kValues = 256;
constexpr int kBlockWidth = 16;
constexpr int kBlocks = kValues / kBlockWidth;
// Column histograms the stack holds at once: 512 x (256 + 16) bytes, 136 KiB, about as much as
// the 16-bit median's wide histogram. Wider strips share each row's start-up cost (the window's
// first sums) among more outputs, which matters most at the largest radii.
constexpr int kStripColumns = 512;

// 8-bit counts suffice for a column: it holds n <= 255 samples for radii up to 127.
struct ColumnHistogram {
    uint8_t fine[kValues];
    uint8_t coarse[kBlocks];
};

// The window's histogram. A fine block is valid for the window of output column at[block]
// (strip columns at - r to at + r); the coarse counters are always valid for the current column.
struct WindowHistogram {
    uint16_t fine[kValues];
    uint16_t coarse[kBlocks];
    int32_t at[kBlocks];
};

struct Strip {
    ColumnHistogram columns[kStripColumns];
};

inline __m128i LoadBytes(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline __m128i LoadWords(const uint16_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline void StoreWords(uint16_t* at, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

// counts[0..15] += entering[0..15] - leaving[0..15], 16-bit counters from 8-bit ones. The 16-bit
// arithmetic wraps, and the result is exact whenever the true count is.
inline void AddAndTakeOut16(uint16_t* counts, const uint8_t* entering, const uint8_t* leaving) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i in = LoadBytes(entering);
    const __m128i out = LoadBytes(leaving);
    __m128i low = LoadWords(counts);
    __m128i high = LoadWords(counts + 8);
    low = _mm_sub_epi16(_mm_add_epi16(low, _mm_unpacklo_epi8(in, zero)),
                        _mm_unpacklo_epi8(out, zero));
    high = _mm_sub_epi16(_mm_add_epi16(high, _mm_unpackhi_epi8(in, zero)),
                         _mm_unpackhi_epi8(out, zero));
    StoreWords(counts, low);
    StoreWords(counts + 8, high);
}

inline void Add16(uint16_t* counts, const uint8_t* entering) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i in = LoadBytes(entering);
    StoreWords(counts, _mm_add_epi16(LoadWords(counts), _mm_unpacklo_epi8(in, zero)));
    StoreWords(counts + 8, _mm_add_epi16(LoadWords(counts + 8), _mm_unpackhi_epi8(in, zero)));
}

// Inclusive running sums of eight 16-bit counters.
inline __m128i RunningSums(__m128i counts) {
    counts = _mm_add_epi16(counts, _mm_slli_si128(counts, 2));
    counts = _mm_add_epi16(counts, _mm_slli_si128(counts, 4));
    return _mm_add_epi16(counts, _mm_slli_si128(counts, 8));
}

// The search through 16 counters at once: with `below` samples under the first counter, the
// number of leading counters after which the running count is still at most `target`, that is
// the index of the first one that takes it above; `below` becomes the count under that one.
// The same answer as stepping through them one by one, without a branch per counter. Running
// counts stay within the window's n * n <= 65025 samples, so 16-bit lanes hold them; SSE2
// compares 16-bit lanes as signed, so both sides are moved by 32768 (the sign bit flipped),
// which keeps their order.
inline int32_t SearchSixteen(const uint16_t* counts, uint32_t& below, uint32_t target) {
    const __m128i base = _mm_set1_epi16(int16_t(uint16_t(below)));
    const __m128i low = _mm_add_epi16(RunningSums(LoadWords(counts)), base);
    const __m128i lastOfLow = _mm_shufflehi_epi16(low, 0xFF);
    const __m128i high = _mm_add_epi16(RunningSums(LoadWords(counts + 8)),
                                       _mm_unpackhi_epi64(lastOfLow, lastOfLow));
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    const __m128i limit = _mm_xor_si128(_mm_set1_epi16(int16_t(uint16_t(target))), flip);
    const __m128i aboveLow = _mm_cmpgt_epi16(_mm_xor_si128(low, flip), limit);
    const __m128i aboveHigh = _mm_cmpgt_epi16(_mm_xor_si128(high, flip), limit);
    const uint32_t above = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(aboveLow, aboveHigh)));
    const int32_t index = above != 0 ? __builtin_ctz(above) : 16;
    if (index > 0) {
        alignas(16) uint16_t sums[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(sums + 8), high);
        below = sums[index - 1];
    }
    return index;
}

inline void PutIn(ColumnHistogram& column, uint8_t value) {
    ++column.fine[value];
    ++column.coarse[value / kBlockWidth];
}
inline void TakeOut(ColumnHistogram& column, uint8_t value) {
    --column.fine[value];
    --column.coarse[value / kBlockWidth];
}

// Brings fine block `block` to the window of output column x: the columns between the window it
// was valid for and this one are taken out and put in, or, when the two windows do not overlap,
// the block is summed anew from the window's columns.
inline void UpdateFineBlock(WindowHistogram& window, const ColumnHistogram* columns,
                            int32_t block, int32_t x, int32_t radius) {
    uint16_t* counts = window.fine + block * kBlockWidth;
    const int32_t size = 2 * radius + 1;
    const int32_t from = window.at[block];
    // Summing anew costs size column blocks, catching up two per column moved: whichever is less.
    if (2 * (x - from) >= size) {
        std::memset(counts, 0, kBlockWidth * sizeof(uint16_t));
        for (int32_t c = x; c < x + size; ++c)
            Add16(counts, columns[c].fine + block * kBlockWidth);
    } else {
        // Window of output column j covers strip columns j .. j + size - 1.
        for (int32_t j = from; j < x; ++j)
            AddAndTakeOut16(counts, columns[j + size].fine + block * kBlockWidth,
                            columns[j].fine + block * kBlockWidth);
    }
    window.at[block] = x;
}

// One output row of a strip. columns[j] is the histogram of strip column j, which lies r columns
// left of output column j; output column x's window covers columns[x .. x + 2r].
void StripRow(const ColumnHistogram* columns, uint8_t* output, int32_t width, int32_t radius) {
    const int32_t size = 2 * radius + 1;
    const uint32_t target = (uint32_t(size) * uint32_t(size)) >> 1;
    WindowHistogram window;
    std::memset(window.coarse, 0, sizeof window.coarse);
    for (int32_t c = 0; c < size; ++c) Add16(window.coarse, columns[c].coarse);
    // Every fine block is stale: at = -size forces a fresh sum when the search needs it.
    for (int32_t b = 0; b < kBlocks; ++b) window.at[b] = -size;

    for (int32_t x = 0; x < width; ++x) {
        if (x > 0)
            AddAndTakeOut16(window.coarse, columns[x + size - 1].coarse, columns[x - 1].coarse);
        uint32_t below = 0;
        const int32_t block = SearchSixteen(window.coarse, below, target);
        UpdateFineBlock(window, columns, block, x, radius);
        const int32_t value =
            block * kBlockWidth + SearchSixteen(window.fine + block * kBlockWidth, below, target);
        output[x] = uint8_t(value);
    }
}

// One strip of output columns [0, width) starting at `source` / `destination`; steps in samples.
void MedianStrip(Strip& strip, const uint8_t* source, ptrdiff_t sourceStride,
                 uint8_t* destination, ptrdiff_t destinationStride, int32_t rows, int32_t width,
                 int32_t radius) {
    const int32_t stripColumns = width + 2 * radius;
    const uint8_t* firstColumn = source - radius;
    std::memset(strip.columns, 0, size_t(stripColumns) * sizeof(ColumnHistogram));
    for (int32_t k = -radius; k <= radius; ++k) {
        const uint8_t* row = firstColumn + k * sourceStride;
        for (int32_t c = 0; c < stripColumns; ++c) PutIn(strip.columns[c], row[c]);
    }
    for (int32_t i = 0; i < rows; ++i) {
        if (i > 0) {
            // Source row i - 1 - r leaves every column's window rows, row i + r enters.
            const uint8_t* leaving = firstColumn + (i - 1 - radius) * sourceStride;
            const uint8_t* entering = firstColumn + (i + radius) * sourceStride;
            for (int32_t c = 0; c < stripColumns; ++c) {
                TakeOut(strip.columns[c], leaving[c]);
                PutIn(strip.columns[c], entering[c]);
            }
        }
        StripRow(strip.columns, destination + i * destinationStride, width, radius);
    }
}

}  // namespace

void Median8ColumnHistograms(PlaneRef<const uint8_t> source, PlaneRef<uint8_t> destination,
                             int32_t rows, int32_t columns, int32_t radius) {
    Strip strip;
    const int32_t widest = kStripColumns - 2 * radius;
    for (int32_t x = 0; x < columns; x += widest) {
        const int32_t width = columns - x < widest ? columns - x : widest;
        MedianStrip(strip, source.origin + x, source.step, destination.origin + x,
                    destination.step, rows, width, radius);
    }
}
