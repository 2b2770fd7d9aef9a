// The 3 x 3 median by a comparator network: the median of nine values is a single order
// statistic, so any correct selection gives the histogram search's result bit for bit, and
// this one costs 19 minimum/maximum pairs for 16 output samples at once (SSE2, the x86-64
// baseline).
#include "median/median8_radius1.h"

#include <emmintrin.h>

#include <algorithm>

namespace {

// After Order(a, b), a holds the smaller and b the larger of the two.
inline void Order(__m128i& a, __m128i& b) {
    const __m128i smaller = _mm_min_epu8(a, b);
    b = _mm_max_epu8(a, b);
    a = smaller;
}
inline void Order(uint8_t& a, uint8_t& b) {
    const uint8_t smaller = std::min(a, b);
    b = std::max(a, b);
    a = smaller;
}

// The median-of-nine network: after these 19 steps p[4] holds the 5th smallest of p[0..8]
// (checked on all 512 inputs of zeros and ones, which suffices for a comparator network).
template <typename Value>
inline Value MedianOfNine(Value p[9]) {
    Order(p[1], p[2]); Order(p[4], p[5]); Order(p[7], p[8]);
    Order(p[0], p[1]); Order(p[3], p[4]); Order(p[6], p[7]);
    Order(p[1], p[2]); Order(p[4], p[5]); Order(p[7], p[8]);
    Order(p[0], p[3]); Order(p[5], p[8]); Order(p[4], p[7]);
    Order(p[3], p[6]); Order(p[1], p[4]); Order(p[2], p[5]);
    Order(p[4], p[7]); Order(p[4], p[2]); Order(p[6], p[4]);
    Order(p[4], p[2]);
    return p[4];
}

inline __m128i Load16(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// 16 outputs from source columns x - 1 to x + 16 of three rows around `centre`.
inline void Median16(const uint8_t* centre, ptrdiff_t stride, uint8_t* output) {
    const uint8_t* above = centre - stride;
    const uint8_t* below = centre + stride;
    __m128i p[9] = {Load16(above - 1),  Load16(above), Load16(above + 1),
                    Load16(centre - 1), Load16(centre), Load16(centre + 1),
                    Load16(below - 1),  Load16(below), Load16(below + 1)};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output), MedianOfNine(p));
}

inline void Median1(const uint8_t* centre, ptrdiff_t stride, uint8_t* output) {
    const uint8_t* above = centre - stride;
    const uint8_t* below = centre + stride;
    uint8_t p[9] = {above[-1],  above[0],  above[1], centre[-1], centre[0],
                    centre[1],  below[-1], below[0], below[1]};
    *output = MedianOfNine(p);
}

constexpr int32_t kLanes = 16;

}  // namespace

void Median8Radius1(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* destination,
                    ptrdiff_t destinationStride, int32_t rows, int32_t columns) {
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t* sourceRow = source + i * sourceStride;
        uint8_t* outputRow = destination + i * destinationStride;
        if (columns < kLanes) {
            for (int32_t x = 0; x < columns; ++x) Median1(sourceRow + x, sourceStride, outputRow + x);
            continue;
        }
        // Tail: the last block is moved back to end at the last column, recomputing a few
        // outputs with the same values; it reads nothing beyond column columns.
        for (int32_t x = 0; x < columns; x += kLanes) {
            const int32_t start = std::min(x, columns - kLanes);
            Median16(sourceRow + start, sourceStride, outputRow + start);
        }
    }
}
