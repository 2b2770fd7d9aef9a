// The comparator networks of the 3 x 3 and 5 x 5 medians (median/median_networks.h) on every
// input of zeros and ones: a comparator network commutes with every non-decreasing map, so it
// leaves the k-th smallest input on a wire for all inputs if and only if it does so for all
// inputs of zeros and ones (the 0-1 principle). That is 2^9 inputs for the 3 x 3 window and
// 2^25 for the 5 x 5 one.
//
// The inputs run bit-sliced, 64 at a time: bit b of a wire's word is that wire's value in
// input 64 j + b, and a comparator on such words is AND (the smaller of two bits) and OR (the
// larger). Input i gives wire w bit w of i.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "median/median_networks.h"

namespace {

// 64 inputs of zeros and ones per word; the networks see the same type as scalar and vector.
struct BitSlicedLanes {
    using Sample = uint64_t;
    using Vector = uint64_t;
    static constexpr int32_t kCount = 64;
    static uint64_t Load(const uint64_t* at) { return *at; }
    static void Store(uint64_t* at, uint64_t value) { *at = value; }
    static uint64_t Scalar(uint64_t value) { return value; }
    static void Order(uint64_t& a, uint64_t& b) {
        const uint64_t smaller = a & b;
        b = a | b;
        a = smaller;
    }
};
static_assert(NetworkLanes<BitSlicedLanes>);

// Wire w's word for inputs 64 j to 64 j + 63.
uint64_t WireWord(int w, uint64_t j) {
    static constexpr uint64_t kLowBits[6] = {
        0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
        0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
    if (w < 6) return kLowBits[w];
    return (j >> (w - 6)) & 1 ? ~0ull : 0;
}

// Runs `network` over every input of `wires` zeros and ones and checks that it leaves the
// (wires + 1) / 2-th smallest, 1 exactly where at least that many inputs are 1; returns the
// first failing input, or -1.
template <typename Network>
int64_t FirstWrongInput(int wires, Network network) {
    const int least = (wires + 1) / 2;
    const uint64_t words = wires <= 6 ? 1 : uint64_t(1) << (wires - 6);
    for (uint64_t j = 0; j < words; ++j) {
        uint64_t p[25];
        for (int w = 0; w < wires; ++w) p[w] = WireWord(w, j);
        const uint64_t median = network(p);
        const int inputs = wires < 6 ? 1 << wires : 64;
        for (int b = 0; b < inputs; ++b) {
            const uint64_t input = 64 * j + uint64_t(b);
            const bool expected = std::popcount(input) >= least;
            if (((median >> b) & 1) != uint64_t(expected)) return int64_t(input);
        }
    }
    return -1;
}

TEST(MedianNetworks, NineInputsSelectTheFifthSmallestOnEveryZeroOneInput) {
    EXPECT_EQ(FirstWrongInput(9, [](uint64_t* p) { return MedianOfNine<BitSlicedLanes>(p); }),
              -1);
}

TEST(MedianNetworks, TwentyFiveInputsSelectTheThirteenthSmallestOnEveryZeroOneInput) {
    EXPECT_EQ(FirstWrongInput(
                  25, [](uint64_t* p) { return MedianOfTwentyFive<BitSlicedLanes>(p); }),
              -1);
}

// The check itself fails a network that is wrong: the 25-input network without its last
// comparator.
TEST(MedianNetworks, ZeroOneCheckFindsAMissingComparator) {
    const int64_t wrong = FirstWrongInput(25, [](uint64_t* p) {
        constexpr size_t kAllButLast = std::size(kMedianOfTwentyFive) - 1;
        for (size_t s = 0; s < kAllButLast; ++s)
            BitSlicedLanes::Order(p[kMedianOfTwentyFive[s].low], p[kMedianOfTwentyFive[s].high]);
        return p[12];
    });
    EXPECT_NE(wrong, -1);
}

}  // namespace
