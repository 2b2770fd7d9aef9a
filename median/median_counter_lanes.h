// Sixteen 16-bit counters as one vector, the shape both histogram medians count in (the 8-bit
// median's column histograms and the 16-bit median's banded counts): a pair of 128-bit
// registers on SSE2, one 256-bit register on AVX2. Each family's lane trait derives from these
// and adds what only it needs; CounterLanes says what these give. Internal linkage, so that an
// AVX2 copy never serves an SSE2 caller.
#pragma once

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <concepts>
#include <cstdint>

namespace {

// Vector (sixteen 16-bit counters), Load and Store of sixteen counters at any address, Zero,
// Fill of every lane with one value, and lane-by-lane Add and Sub, which wrap.
template <class L>
concept CounterLanes = requires(const uint16_t* from, uint16_t* to, typename L::Vector v,
                                uint16_t value) {
    { L::Load(from) } -> std::same_as<typename L::Vector>;
    L::Store(to, v);
    { L::Zero() } -> std::same_as<typename L::Vector>;
    { L::Fill(value) } -> std::same_as<typename L::Vector>;
    { L::Add(v, v) } -> std::same_as<typename L::Vector>;
    { L::Sub(v, v) } -> std::same_as<typename L::Vector>;
};

struct Counters16Sse2 {
    struct Vector {
        __m128i low, high;
    };
    static Vector Load(const uint16_t* at) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8))};
    }
    static void Store(uint16_t* at, Vector value) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value.low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 8), value.high);
    }
    static Vector Zero() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
    static Vector Fill(uint16_t value) {
        const __m128i all = _mm_set1_epi16(int16_t(value));
        return {all, all};
    }
    static Vector Add(Vector a, Vector b) {
        return {_mm_add_epi16(a.low, b.low), _mm_add_epi16(a.high, b.high)};
    }
    static Vector Sub(Vector a, Vector b) {
        return {_mm_sub_epi16(a.low, b.low), _mm_sub_epi16(a.high, b.high)};
    }
};
static_assert(CounterLanes<Counters16Sse2>);

#if defined(__AVX2__)
struct Counters16Avx2 {
    using Vector = __m256i;
    static Vector Load(const uint16_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    static void Store(uint16_t* at, Vector value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
    }
    static Vector Zero() { return _mm256_setzero_si256(); }
    static Vector Fill(uint16_t value) { return _mm256_set1_epi16(int16_t(value)); }
    static Vector Add(Vector a, Vector b) { return _mm256_add_epi16(a, b); }
    static Vector Sub(Vector a, Vector b) { return _mm256_sub_epi16(a, b); }
};
static_assert(CounterLanes<Counters16Avx2>);
#endif

}  // namespace
