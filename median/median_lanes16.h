// The vector lanes of the 16-bit medians, shared by their comparator networks
// (median_networks.h) and their sorting tiles (median_sorting_tiles_body.h): 8 samples per
// SSE2 register (the x86-64 baseline) and, in the files compiled with AVX2 only, 16 per AVX2
// register. Each set of lanes meets NetworkLanes and TileLanes (median_lane_concepts.h).
//
// Samples above 32768 count as 32768, as the sliding histogram counts them. The clamp is
// applied to each output on storing, not to each sample on loading: a median, and every step
// of a comparator network, commutes with a non-decreasing map, so the median of the window is
// clamped once instead of its (2r + 1)^2 samples.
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

struct ScalarLanes16 {
    static uint16_t Scalar(uint16_t value) { return value < 32768 ? value : 32768; }
    static void Order(uint16_t& a, uint16_t& b) {
        const uint16_t smaller = a < b ? a : b;
        b = a < b ? b : a;
        a = smaller;
    }
};

// 8 lanes. SSE2 compares 16-bit lanes as signed numbers only, so the lanes hold each sample
// moved by 32768 (its top bit flipped), which keeps the order of 0 to 65535, and the scratch
// keeps that form. On storing, the minimum with 0 (32768 moved) clamps before moving back.
struct Lanes16 : ScalarLanes16 {
    using ScalarLanes16::Order;
    using Sample = uint16_t;
    using Vector = __m128i;
    static constexpr int32_t kCount = 8;
    static __m128i LoadKept(const uint16_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static void StoreKept(uint16_t* at, __m128i value) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
    }
    static __m128i Load(const uint16_t* at) {
        return _mm_xor_si128(LoadKept(at), _mm_set1_epi16(int16_t(0x8000)));
    }
    static void Store(uint16_t* at, __m128i value) {
        StoreKept(at, _mm_xor_si128(_mm_min_epi16(value, _mm_setzero_si128()),
                                    _mm_set1_epi16(int16_t(0x8000))));
    }
    static __m128i Min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
    static __m128i Max(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
    static void Order(__m128i& a, __m128i& b) {
        const __m128i smaller = Min(a, b);
        b = Max(a, b);
        a = smaller;
    }
};
static_assert(NetworkLanes<Lanes16> && TileLanes<Lanes16>);

#if defined(__AVX2__)
// 16 lanes. AVX2 has unsigned 16-bit minimum and maximum: the lanes hold the samples as they
// are, and the minimum with 32768 clamps on storing.
struct Lanes16Avx2 : ScalarLanes16 {
    using ScalarLanes16::Order;
    using Sample = uint16_t;
    using Vector = __m256i;
    static constexpr int32_t kCount = 16;
    static __m256i LoadKept(const uint16_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    static void StoreKept(uint16_t* at, __m256i value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
    }
    static __m256i Load(const uint16_t* at) { return LoadKept(at); }
    static void Store(uint16_t* at, __m256i value) {
        StoreKept(at, _mm256_min_epu16(value, _mm256_set1_epi16(int16_t(0x8000))));
    }
    static __m256i Min(__m256i a, __m256i b) { return _mm256_min_epu16(a, b); }
    static __m256i Max(__m256i a, __m256i b) { return _mm256_max_epu16(a, b); }
    static void Order(__m256i& a, __m256i& b) {
        const __m256i smaller = Min(a, b);
        b = Max(a, b);
        a = smaller;
    }
};
static_assert(NetworkLanes<Lanes16Avx2> && TileLanes<Lanes16Avx2>);
#endif

}  // namespace
