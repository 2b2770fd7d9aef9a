// Samples compared and shown by their bits. Every output of the module is exact to the last bit,
// and so are its NaNs: the only NaN the routines' arithmetic makes is the processor's default
// NaN, so a NaN of other bits in an output is a fault like any other wrong value.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>

namespace testing_support {

inline uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline uint64_t BitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Equal bits, NaNs included; -0 and +0 differ.
template <typename Sample>
bool SameSample(Sample got, Sample want) {
    return std::memcmp(&got, &want, sizeof got) == 0;
}

template <typename Sample>
std::string SampleText(Sample value) {
    std::ostringstream text;
    if constexpr (std::is_floating_point_v<Sample>) {
        text.precision(9);
        text << value << " (0x" << std::hex << BitsOf(value) << ")";
    } else {
        text << int64_t(value);
    }
    return text.str();
}

// The processor's default NaN, what its invalid operations give: 0 / 0, divided at run time (a
// division the compiler folded could give another NaN). On x86 the negative quiet NaN without
// payload, 0xFFC00000 as a float. Test inputs hold no NaN but this one where two NaNs can meet
// in one operation: which of two different NaNs an operation passes on depends on the order of
// its operands, which the compiler may swap for an addition or a multiplication.
template <typename Float>
Float DefaultNaN() {
    volatile Float zero = 0;
    return zero / zero;
}

// A float of the given bits (a NaN with a payload of the tests' own, for instance).
constexpr float FloatOfBits(uint32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace testing_support
