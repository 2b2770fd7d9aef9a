// The comparator networks on AVX2 lanes: 32 columns of 8-bit samples or 16 of 16-bit ones at
// once. This file alone is compiled with AVX2 enabled; it is reached only where the CPU has it.
#if !defined(__AVX2__)
#error "median_small_radius_avx2.cpp must be compiled with -mavx2"
#endif

#include <immintrin.h>

#include "median/median_networks.h"
#include "median/median_small_radius.h"

namespace {

struct Lanes8Avx2 : ScalarLanes8 {
    using ScalarLanes8::Order;
    using Sample = uint8_t;
    using Vector = __m256i;
    static constexpr int32_t kCount = 32;
    static __m256i Load(const uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    static void Store(uint8_t* at, __m256i value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
    }
    static void Order(__m256i& a, __m256i& b) {
        const __m256i smaller = _mm256_min_epu8(a, b);
        b = _mm256_max_epu8(a, b);
        a = smaller;
    }
};

// AVX2 has unsigned 16-bit minimum and maximum, so no sign flip is needed; samples above 32768
// are clamped to it as the histogram counts them.
struct Lanes16Avx2 : ScalarLanes16 {
    using ScalarLanes16::Order;
    using Sample = uint16_t;
    using Vector = __m256i;
    static constexpr int32_t kCount = 16;
    static __m256i Load(const uint16_t* at) {
        return _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                                _mm256_set1_epi16(int16_t(0x8000)));
    }
    static void Store(uint16_t* at, __m256i value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
    }
    static void Order(__m256i& a, __m256i& b) {
        const __m256i smaller = _mm256_min_epu16(a, b);
        b = _mm256_max_epu16(a, b);
        a = smaller;
    }
};

}  // namespace

// The width gate: a row narrower than one AVX2 vector would run entirely on the scalar tail
// (MedianOfOne), which is slower than the SSE2 lanes, so such calls go to those. It changes only
// the speed: every path gives the same samples.
void Median8NetworkAvx2(int32_t radius, PlaneRef<const uint8_t> source,
                        PlaneRef<uint8_t> destination, int32_t rows, int32_t columns) {
    if (columns < Lanes8Avx2::kCount)
        Median8NetworkSse2(radius, source, destination, rows, columns);
    else
        RunNetwork<Lanes8Avx2>(radius, source, destination, rows, columns);
}

void Median16NetworkAvx2(int32_t radius, PlaneRef<const uint16_t> source,
                         PlaneRef<uint16_t> destination, int32_t rows, int32_t columns) {
    if (columns < Lanes16Avx2::kCount)
        Median16NetworkSse2(radius, source, destination, rows, columns);
    else
        RunNetwork<Lanes16Avx2>(radius, source, destination, rows, columns);
}
