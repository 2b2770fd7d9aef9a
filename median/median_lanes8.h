// The vector lanes of the 8-bit medians, shared by their comparator networks
// (median_networks.h) and their sorting tiles (median_sorting_tiles_body.h): 16 samples per
// SSE2 register (the x86-64 baseline) and, in the files compiled with AVX2 only, 32 per AVX2
// register. Samples are held as they are, in the scratch too.
//
// Each set of lanes meets NetworkLanes and TileLanes (median_lane_concepts.h).
//
// Everything here has internal linkage on purpose: each including file compiles its own copy
// for its own instruction set.
#pragma once

#include <cstdint>

#include "median/median_lane_concepts.h"

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace {

struct ScalarLanes8 {
    static uint8_t Scalar(uint8_t value) { return value; }
    static void Order(uint8_t& a, uint8_t& b) {
        const uint8_t smaller = a < b ? a : b;
        b = a < b ? b : a;
        a = smaller;
    }
};

// 16 lanes: unsigned byte minimum and maximum.
struct Lanes8 : ScalarLanes8 {
    using ScalarLanes8::Order;
    using Sample = uint8_t;
    using Vector = __m128i;
    static constexpr int32_t kCount = 16;
    static __m128i LoadKept(const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static void StoreKept(uint8_t* at, __m128i value) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
    }
    static __m128i Load(const uint8_t* at) { return LoadKept(at); }
    static void Store(uint8_t* at, __m128i value) { StoreKept(at, value); }
    static __m128i Min(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
    static __m128i Max(__m128i a, __m128i b) { return _mm_max_epu8(a, b); }
    static void Order(__m128i& a, __m128i& b) {
        const __m128i smaller = Min(a, b);
        b = Max(a, b);
        a = smaller;
    }
};
static_assert(NetworkLanes<Lanes8> && TileLanes<Lanes8>);

#if defined(__AVX2__)
// 32 lanes.
struct Lanes8Avx2 : ScalarLanes8 {
    using ScalarLanes8::Order;
    using Sample = uint8_t;
    using Vector = __m256i;
    static constexpr int32_t kCount = 32;
    static __m256i LoadKept(const uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    static void StoreKept(uint8_t* at, __m256i value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
    }
    static __m256i Load(const uint8_t* at) { return LoadKept(at); }
    static void Store(uint8_t* at, __m256i value) { StoreKept(at, value); }
    static __m256i Min(__m256i a, __m256i b) { return _mm256_min_epu8(a, b); }
    static __m256i Max(__m256i a, __m256i b) { return _mm256_max_epu8(a, b); }
    static void Order(__m256i& a, __m256i& b) {
        const __m256i smaller = Min(a, b);
        b = Max(a, b);
        a = smaller;
    }
};
static_assert(NetworkLanes<Lanes8Avx2> && TileLanes<Lanes8Avx2>);
#endif

}  // namespace
