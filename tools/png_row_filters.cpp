#include "tools/png_row_filters.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace quorvane_run {

namespace {

// Undoing sub, average and Paeth is a chain along the row: each pixel needs its left
// neighbour's result. The bytes of one pixel are independent of each other, so a pixel is taken
// as one vector of 16-bit lanes (up to 8 bytes), and the chain costs a few vector operations
// per pixel instead of the same per byte (with branches that noisy pictures mispredict).
//
// A pixel is loaded as 8 bytes whatever its size (the lanes past it are never stored, and no lane
// reaches another), straight from the row: gathering its bytes on the stack first would make
// every load wait for the stores before it to leave the store buffer.
inline __m128i LoadPixel(const uint8_t* at) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                             _mm_setzero_si128());
}

// Adds the predictions (16-bit lanes holding 0 .. 255) to the stored differences at `at`,
// modulo 256, stores the pixel and gives it back as 16-bit lanes.
template <size_t kPixelBytes>
inline __m128i AddAndStore(uint8_t* at, __m128i prediction) {
    const __m128i stored = LoadPixel(at);
    const __m128i sum = _mm_and_si128(_mm_add_epi16(stored, prediction), _mm_set1_epi16(0xFF));
    const uint64_t bytes = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(sum, sum)));
    std::memcpy(at, &bytes, kPixelBytes);
    return sum;
}

inline __m128i Absolute(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

template <size_t kPixelBytes>
void UndoSub(uint8_t* row, size_t rowBytes) {
    __m128i left = _mm_setzero_si128();
    for (size_t i = 0; i < rowBytes; i += kPixelBytes)
        left = AddAndStore<kPixelBytes>(row + i, left);
}

template <size_t kPixelBytes>
void UndoAverage(uint8_t* row, const uint8_t* above, size_t rowBytes) {
    __m128i left = _mm_setzero_si128();
    for (size_t i = 0; i < rowBytes; i += kPixelBytes) {
        const __m128i upper = LoadPixel(above + i);
        left = AddAndStore<kPixelBytes>(row + i, _mm_srli_epi16(_mm_add_epi16(left, upper), 1));
    }
}

// PaethPredictor lane by lane: left where |upper - upperLeft| is at most both other distances,
// else upper where |left - upperLeft| is at most |left + upper - 2 upperLeft|, else upper-left.
template <size_t kPixelBytes>
void UndoPaeth(uint8_t* row, const uint8_t* above, size_t rowBytes) {
    __m128i left = _mm_setzero_si128(), upperLeft = _mm_setzero_si128();
    for (size_t i = 0; i < rowBytes; i += kPixelBytes) {
        const __m128i upper = LoadPixel(above + i);
        const __m128i upperStep = _mm_sub_epi16(upper, upperLeft);
        const __m128i leftStep = _mm_sub_epi16(left, upperLeft);
        const __m128i towardsLeft = Absolute(upperStep);
        const __m128i towardsUpper = Absolute(leftStep);
        const __m128i towardsUpperLeft = Absolute(_mm_add_epi16(upperStep, leftStep));
        const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(towardsLeft, towardsUpper),
                                             _mm_cmpgt_epi16(towardsLeft, towardsUpperLeft));
        const __m128i notUpper = _mm_cmpgt_epi16(towardsUpper, towardsUpperLeft);
        const __m128i upperOrUpperLeft = _mm_or_si128(_mm_andnot_si128(notUpper, upper),
                                                      _mm_and_si128(notUpper, upperLeft));
        const __m128i prediction = _mm_or_si128(_mm_andnot_si128(notLeft, left),
                                                _mm_and_si128(notLeft, upperOrUpperLeft));
        left = AddAndStore<kPixelBytes>(row + i, prediction);
        upperLeft = upper;
    }
}

template <size_t kPixelBytes>
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* above, size_t rowBytes) {
    switch (filter) {
        case kPngFilterNone: return true;
        case kPngFilterSub: UndoSub<kPixelBytes>(row, rowBytes); return true;
        case kPngFilterUp:
            for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(row[i] + above[i]);
            return true;
        case kPngFilterAverage: UndoAverage<kPixelBytes>(row, above, rowBytes); return true;
        case kPngFilterPaeth: UndoPaeth<kPixelBytes>(row, above, rowBytes); return true;
        default: return false;
    }
}

}  // namespace

void FilterPngRow(const uint8_t* row, const uint8_t* above, size_t rowBytes, size_t pixelBytes,
                  bool paeth, uint8_t* filtered) {
    filtered[0] = paeth ? kPngFilterPaeth : kPngFilterNone;
    uint8_t* out = filtered + 1;
    if (!paeth) {
        std::copy(row, row + rowBytes, out);
        return;
    }
    const size_t first = std::min(pixelBytes, rowBytes);
    for (size_t i = 0; i < first; ++i) out[i] = uint8_t(row[i] - PaethPredictor(0, above[i], 0));
    for (size_t i = first; i < rowBytes; ++i)
        out[i] = uint8_t(row[i] - PaethPredictor(row[i - pixelBytes], above[i],
                                                 above[i - pixelBytes]));
}

bool UnfilterPngRow(uint8_t filter, uint8_t* row, const uint8_t* above, size_t rowBytes,
                    size_t pixelBytes) {
    switch (pixelBytes) {
        case 1: return Unfilter<1>(filter, row, above, rowBytes);
        case 2: return Unfilter<2>(filter, row, above, rowBytes);
        case 3: return Unfilter<3>(filter, row, above, rowBytes);
        case 4: return Unfilter<4>(filter, row, above, rowBytes);
        case 6: return Unfilter<6>(filter, row, above, rowBytes);
        case 8: return Unfilter<8>(filter, row, above, rowBytes);
        default: return false;
    }
}

}  // namespace quorvane_run
