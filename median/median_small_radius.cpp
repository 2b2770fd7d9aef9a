// The 3 x 3 and 5 x 5 medians by comparator networks: the median of a window is a single order
// statistic, so any correct selection gives the histogram search's result bit for bit, and a
// network selects it for a whole vector of output samples at once. This file holds the SSE2
// lanes (the x86-64 baseline: 16 columns of 8-bit samples or 8 of 16-bit ones);
// median_small_radius_avx2.cpp holds the AVX2 ones.
#include "median/median_small_radius.h"

#include <emmintrin.h>

#include "median/median_networks.h"

namespace {

// 8-bit samples: unsigned byte minimum and maximum, 16 lanes.
struct Lanes8 : ScalarLanes8 {
    using ScalarLanes8::Order;
    using Sample = uint8_t;
    using Vector = __m128i;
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
};

// 16-bit samples, 8 lanes. SSE2 compares 16-bit lanes as signed numbers only, so samples are
// moved by 32768 on loading (the sign bit flipped), which keeps their order, and back on
// storing. A sample above 32768 becomes positive then, and the minimum with 0 (32768 moved)
// makes it count as 32768.
struct Lanes16 : ScalarLanes16 {
    using ScalarLanes16::Order;
    using Sample = uint16_t;
    using Vector = __m128i;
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
};

}  // namespace

void Median8NetworkSse2(int32_t radius, PlaneRef<const uint8_t> source,
                        PlaneRef<uint8_t> destination, int32_t rows, int32_t columns) {
    RunNetwork<Lanes8>(radius, source, destination, rows, columns);
}

void Median16NetworkSse2(int32_t radius, PlaneRef<const uint16_t> source,
                         PlaneRef<uint16_t> destination, int32_t rows, int32_t columns) {
    RunNetwork<Lanes16>(radius, source, destination, rows, columns);
}
