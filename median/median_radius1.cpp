// The 3 x 3 median by a comparator network: the median of nine values is a single order
// statistic, so any correct selection gives the histogram search's result bit for bit, and
// this one costs 19 minimum/maximum pairs for a whole vector of output samples at once (SSE2,
// the x86-64 baseline): 16 columns of 8-bit samples or 8 of 16-bit ones.
#include "median/median_radius1.h"

#include <emmintrin.h>

#include <algorithm>
#include <type_traits>

namespace {

// The median-of-nine network: after these 19 steps p[4] holds the 5th smallest of p[0..8]
// (checked on all 512 inputs of zeros and ones, which suffices for a comparator network).
// Order(a, b) leaves the smaller of the two in a and the larger in b.
template <class Lanes, typename Value>
inline Value MedianOfNine(Value p[9]) {
    auto Order = [](Value& a, Value& b) { Lanes::Order(a, b); };
    Order(p[1], p[2]); Order(p[4], p[5]); Order(p[7], p[8]);
    Order(p[0], p[1]); Order(p[3], p[4]); Order(p[6], p[7]);
    Order(p[1], p[2]); Order(p[4], p[5]); Order(p[7], p[8]);
    Order(p[0], p[3]); Order(p[5], p[8]); Order(p[4], p[7]);
    Order(p[3], p[6]); Order(p[1], p[4]); Order(p[2], p[5]);
    Order(p[4], p[7]); Order(p[4], p[2]); Order(p[6], p[4]);
    Order(p[4], p[2]);
    return p[4];
}

// 8-bit samples: unsigned byte minimum and maximum, 16 lanes.
struct Lanes8 {
    using Sample = uint8_t;
    static constexpr int32_t kCount = 16;
    static __m128i Load(const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static void Store(uint8_t* at, __m128i value) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
    }
    static void Order(__m128i& a, __m128i& b) {
        const __m128i smaller = _mm_min_epu8(a, b);
        b = _mm_max_epu8(a, b);
        a = smaller;
    }
    static uint8_t Scalar(uint8_t value) { return value; }
    static void Order(uint8_t& a, uint8_t& b) {
        const uint8_t smaller = std::min(a, b);
        b = std::max(a, b);
        a = smaller;
    }
};

// 16-bit samples, 8 lanes. SSE2 compares 16-bit lanes as signed numbers only, so samples are
// moved by 32768 on loading (the sign bit flipped), which keeps their order, and back on
// storing. A sample above 32768 becomes positive then, and the minimum with 0 (32768 moved)
// makes it count as 32768.
struct Lanes16 {
    using Sample = uint16_t;
    static constexpr int32_t kCount = 8;
    static __m128i Load(const uint16_t* at) {
        const __m128i moved = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                            _mm_set1_epi16(int16_t(0x8000)));
        return _mm_min_epi16(moved, _mm_setzero_si128());
    }
    static void Store(uint16_t* at, __m128i value) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                         _mm_xor_si128(value, _mm_set1_epi16(int16_t(0x8000))));
    }
    static void Order(__m128i& a, __m128i& b) {
        const __m128i smaller = _mm_min_epi16(a, b);
        b = _mm_max_epi16(a, b);
        a = smaller;
    }
    static uint16_t Scalar(uint16_t value) { return std::min<uint16_t>(value, 32768); }
    static void Order(uint16_t& a, uint16_t& b) {
        const uint16_t smaller = std::min(a, b);
        b = std::max(a, b);
        a = smaller;
    }
};

// Rows of samples addressed by a byte stride.
template <typename Sample>
inline Sample* RowAt(Sample* row, ptrdiff_t strideBytes) {
    using Byte = std::conditional_t<std::is_const_v<Sample>, const uint8_t, uint8_t>;
    return reinterpret_cast<Sample*>(reinterpret_cast<Byte*>(row) + strideBytes);
}

// Lanes::kCount outputs from source columns x - 1 to x + kCount of three rows around `centre`.
template <class Lanes>
inline void MedianOfLanes(const typename Lanes::Sample* centre, ptrdiff_t stride,
                          typename Lanes::Sample* output) {
    const auto* above = RowAt(centre, -stride);
    const auto* below = RowAt(centre, stride);
    __m128i p[9] = {Lanes::Load(above - 1),  Lanes::Load(above), Lanes::Load(above + 1),
                    Lanes::Load(centre - 1), Lanes::Load(centre), Lanes::Load(centre + 1),
                    Lanes::Load(below - 1),  Lanes::Load(below), Lanes::Load(below + 1)};
    Lanes::Store(output, MedianOfNine<Lanes>(p));
}

template <class Lanes>
inline void MedianOfOne(const typename Lanes::Sample* centre, ptrdiff_t stride,
                        typename Lanes::Sample* output) {
    const auto* above = RowAt(centre, -stride);
    const auto* below = RowAt(centre, stride);
    typename Lanes::Sample p[9];
    for (int k = 0; k < 3; ++k) {
        p[k] = Lanes::Scalar(above[k - 1]);
        p[3 + k] = Lanes::Scalar(centre[k - 1]);
        p[6 + k] = Lanes::Scalar(below[k - 1]);
    }
    *output = MedianOfNine<Lanes>(p);
}

template <class Lanes>
void MedianRadius1(const typename Lanes::Sample* source, ptrdiff_t sourceStride,
                   typename Lanes::Sample* destination, ptrdiff_t destinationStride,
                   int32_t rows, int32_t columns) {
    using Sample = typename Lanes::Sample;
    constexpr int32_t kLanes = Lanes::kCount;
    for (int32_t i = 0; i < rows; ++i) {
        const Sample* sourceRow = RowAt(source, i * sourceStride);
        Sample* outputRow = RowAt(destination, i * destinationStride);
        if (columns < kLanes) {
            for (int32_t x = 0; x < columns; ++x)
                MedianOfOne<Lanes>(sourceRow + x, sourceStride, outputRow + x);
            continue;
        }
        // Tail: the last block is moved back to end at the last column, recomputing a few
        // outputs with the same values; it reads nothing beyond column columns.
        for (int32_t x = 0; x < columns; x += kLanes) {
            const int32_t start = std::min(x, columns - kLanes);
            MedianOfLanes<Lanes>(sourceRow + start, sourceStride, outputRow + start);
        }
    }
}

}  // namespace

void Median8Radius1(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* destination,
                    ptrdiff_t destinationStride, int32_t rows, int32_t columns) {
    MedianRadius1<Lanes8>(source, sourceStride, destination, destinationStride, rows, columns);
}

void Median16Radius1(const uint16_t* source, ptrdiff_t sourceStride, uint16_t* destination,
                     ptrdiff_t destinationStride, int32_t rows, int32_t columns) {
    MedianRadius1<Lanes16>(source, sourceStride, destination, destinationStride, rows, columns);
}
