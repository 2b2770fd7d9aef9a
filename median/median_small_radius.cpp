// The 3 x 3 and 5 x 5 medians by comparator networks: the median of a window is a single order
// statistic, so any correct selection gives the histogram search's result bit for bit, and a
// network selects it for a whole vector of output samples at once (SSE2, the x86-64 baseline):
// 16 columns of 8-bit samples or 8 of 16-bit ones.
#include "median/median_small_radius.h"

#include <emmintrin.h>

#include <algorithm>
#include <type_traits>

namespace {

// A comparator: after it, wire `low` holds the smaller of the two values and `high` the larger.
struct Comparator {
    uint8_t low, high;
};

// The median-of-25 network: Batcher's odd-even merge sort of 32 wires restricted to 25, cut
// down to the comparators that still decide wire 12 and then, one by one, to those whose
// removal changes it for some input (checked on all 2^25 inputs of zeros and ones). After it,
// wire 12 holds the 13th smallest of the 25 inputs. The outputs of some comparators are never
// used again; the compiler drops those minimum or maximum operations.
constexpr Comparator kMedianOfTwentyFive[] = {
    {0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}, {16, 17}, {18, 19},
    {20, 21}, {22, 23}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {8, 10}, {9, 11}, {12, 14}, {13, 15},
    {16, 18}, {17, 19}, {20, 22}, {21, 23}, {1, 2}, {5, 6}, {9, 10}, {13, 14}, {17, 18},
    {21, 22}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {8, 12}, {9, 13}, {10, 14}, {11, 15}, {16, 20},
    {17, 21}, {18, 22}, {19, 23}, {2, 4}, {3, 5}, {10, 12}, {11, 13}, {18, 20}, {19, 21}, {1, 2},
    {3, 4}, {5, 6}, {9, 10}, {11, 12}, {13, 14}, {17, 18}, {19, 20}, {21, 22}, {0, 8}, {1, 9},
    {2, 10}, {3, 11}, {4, 12}, {5, 13}, {6, 14}, {7, 15}, {16, 24}, {4, 8}, {5, 9}, {6, 10},
    {7, 11}, {20, 24}, {2, 4}, {3, 5}, {6, 8}, {7, 9}, {10, 12}, {11, 13}, {18, 20}, {22, 24},
    {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {17, 18}, {19, 20}, {21, 22}, {23, 24}, {3, 19},
    {4, 20}, {5, 21}, {6, 22}, {7, 23}, {8, 24}, {8, 16}, {9, 17}, {10, 18}, {11, 19}, {12, 20},
    {13, 21}, {6, 10}, {7, 11}, {12, 16}, {13, 17}, {10, 12}, {11, 13}, {11, 12}
};

template <class Lanes, typename Value>
inline Value MedianOfTwentyFive(Value p[25]) {
#pragma GCC unroll 128
    for (const Comparator& comparator : kMedianOfTwentyFive)
        Lanes::Order(p[comparator.low], p[comparator.high]);
    return p[12];
}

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

// The network that selects the median of a (2 Radius + 1)^2 window.
template <class Lanes, int Radius, typename Value>
inline Value MedianOfWindow(Value p[]) {
    if constexpr (Radius == 1)
        return MedianOfNine<Lanes>(p);
    else
        return MedianOfTwentyFive<Lanes>(p);
}

// Lanes::kCount outputs from source columns x - Radius to x + kCount - 1 + Radius of the rows
// around `centre`.
template <class Lanes, int Radius>
inline void MedianOfLanes(const typename Lanes::Sample* centre, ptrdiff_t stride,
                          typename Lanes::Sample* output) {
    constexpr int kSize = 2 * Radius + 1;
    __m128i p[kSize * kSize];
    for (int dy = -Radius; dy <= Radius; ++dy) {
        const auto* row = RowAt(centre, dy * stride);
        for (int dx = -Radius; dx <= Radius; ++dx)
            p[(dy + Radius) * kSize + dx + Radius] = Lanes::Load(row + dx);
    }
    Lanes::Store(output, MedianOfWindow<Lanes, Radius>(p));
}

template <class Lanes, int Radius>
inline void MedianOfOne(const typename Lanes::Sample* centre, ptrdiff_t stride,
                        typename Lanes::Sample* output) {
    constexpr int kSize = 2 * Radius + 1;
    typename Lanes::Sample p[kSize * kSize];
    for (int dy = -Radius; dy <= Radius; ++dy) {
        const auto* row = RowAt(centre, dy * stride);
        for (int dx = -Radius; dx <= Radius; ++dx)
            p[(dy + Radius) * kSize + dx + Radius] = Lanes::Scalar(row[dx]);
    }
    *output = MedianOfWindow<Lanes, Radius>(p);
}

template <class Lanes, int Radius>
void MedianSmallRadius(const typename Lanes::Sample* source, ptrdiff_t sourceStride,
                       typename Lanes::Sample* destination, ptrdiff_t destinationStride,
                       int32_t rows, int32_t columns) {
    using Sample = typename Lanes::Sample;
    constexpr int32_t kLanes = Lanes::kCount;
    for (int32_t i = 0; i < rows; ++i) {
        const Sample* sourceRow = RowAt(source, i * sourceStride);
        Sample* outputRow = RowAt(destination, i * destinationStride);
        if (columns < kLanes) {
            for (int32_t x = 0; x < columns; ++x)
                MedianOfOne<Lanes, Radius>(sourceRow + x, sourceStride, outputRow + x);
            continue;
        }
        // Tail: the last block is moved back to end at the last column, recomputing a few
        // outputs with the same values; it reads nothing beyond column columns - 1 + Radius.
        for (int32_t x = 0; x < columns; x += kLanes) {
            const int32_t start = std::min(x, columns - kLanes);
            MedianOfLanes<Lanes, Radius>(sourceRow + start, sourceStride, outputRow + start);
        }
    }
}

}  // namespace

void Median8Radius1(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* destination,
                    ptrdiff_t destinationStride, int32_t rows, int32_t columns) {
    MedianSmallRadius<Lanes8, 1>(source, sourceStride, destination, destinationStride, rows,
                                 columns);
}

void Median8Radius2(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* destination,
                    ptrdiff_t destinationStride, int32_t rows, int32_t columns) {
    MedianSmallRadius<Lanes8, 2>(source, sourceStride, destination, destinationStride, rows,
                                 columns);
}

void Median16Radius1(const uint16_t* source, ptrdiff_t sourceStride, uint16_t* destination,
                     ptrdiff_t destinationStride, int32_t rows, int32_t columns) {
    MedianSmallRadius<Lanes16, 1>(source, sourceStride, destination, destinationStride, rows,
                                  columns);
}

void Median16Radius2(const uint16_t* source, ptrdiff_t sourceStride, uint16_t* destination,
                     ptrdiff_t destinationStride, int32_t rows, int32_t columns) {
    MedianSmallRadius<Lanes16, 2>(source, sourceStride, destination, destinationStride, rows,
                                  columns);
}
