// Unsigned 64-bit division by a 32-bit divisor that stays the same for a whole request, by a
// multiply and shifts (Granlund and Montgomery, "Division by invariant integers using
// multiplication", 1994, figure 4.1). The quotient equals n / divisor, truncated, for every n
// from 0 to 2^64 - 1 and every divisor from 1 to 2^32 - 1; a hardware division per output
// sample costs several times as much.
#pragma once

#include <cstdint>

struct InvariantDivisor {
    uint64_t multiplier;
    int32_t firstShift;   // min(l, 1)
    int32_t secondShift;  // max(l - 1, 0)
};

// divisor at least 1. With l = ceil(log2 divisor), multiplier = floor(2^64 x (2^l - divisor)
// / divisor) + 1, which is below 2^64 because 2^l - divisor < divisor.
inline InvariantDivisor MakeInvariantDivisor(uint32_t divisor) {
    int32_t l = 0;
    while ((uint64_t(1) << l) < divisor) ++l;
    const unsigned __int128 numerator = (unsigned __int128)((uint64_t(1) << l) - divisor) << 64;
    InvariantDivisor result;
    result.multiplier = uint64_t(numerator / divisor) + 1;
    result.firstShift = l < 1 ? l : 1;
    result.secondShift = l > 1 ? l - 1 : 0;
    return result;
}

// n / divisor. The order is load-bearing: n - high cannot wrap since high <= n, and halving it
// before adding keeps the sum within 64 bits.
inline uint64_t DivideInvariant(uint64_t n, const InvariantDivisor& divisor) {
    const uint64_t high = uint64_t((unsigned __int128)n * divisor.multiplier >> 64);
    return (high + ((n - high) >> divisor.firstShift)) >> divisor.secondShift;
}

// The same for 32-bit dividends, as the column-sum path's vector lanes divide: with
// l = ceil(log2 divisor), multiplier = floor(2^32 x (2^l - divisor) / divisor) + 1 < 2^32, and
// n / divisor = (high + ((n - high) >> min(l, 1))) >> max(l - 1, 0), high being the upper half
// of n x multiplier, for every n from 0 to 2^32 - 1 and every divisor from 1 to 2^32 - 1.
struct InvariantDivisor32 {
    uint32_t multiplier;
    int32_t firstShift;
    int32_t secondShift;
};

inline InvariantDivisor32 MakeInvariantDivisor32(uint32_t divisor) {
    int32_t l = 0;
    while ((uint64_t(1) << l) < divisor) ++l;
    const uint64_t numerator = (((uint64_t(1) << l) - divisor) << 32);
    InvariantDivisor32 result;
    result.multiplier = uint32_t(numerator / divisor + 1);
    result.firstShift = l < 1 ? l : 1;
    result.secondShift = l > 1 ? l - 1 : 0;
    return result;
}

inline uint32_t DivideInvariant32(uint32_t n, const InvariantDivisor32& divisor) {
    const uint32_t high = uint32_t((uint64_t(n) * divisor.multiplier) >> 32);
    return (high + ((n - high) >> divisor.firstShift)) >> divisor.secondShift;
}
