// The comparator networks of the 3 x 3 and 5 x 5 medians and the loops that run them over a
// plane, written once over a set of vector lanes: the SSE2 and the AVX2 files each instantiate
// them for their own registers.
//
// Everything here has internal linkage on purpose: each including file compiles its own copy
// for its own instruction set, so no AVX2 code can be merged into the baseline's.
//
// The lanes (median_lanes8.h, median_lanes16.h) meet NetworkLanes (median_lane_concepts.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/plane_ref.h"
#include "median/median_lane_concepts.h"

namespace {

// A comparator: after it, wire `low` holds the smaller of the two values and `high` the larger.
struct Comparator {
    uint8_t low, high;
};

// The median-of-25 network: Batcher's odd-even merge sort of 32 wires restricted to 25, cut
// down to the comparators that still decide wire 12 and then, one by one, to those whose
// removal changes it for some input. After it, wire 12 holds the 13th smallest of the 25
// inputs: tests/median_networks_test.cpp checks it on all 2^25 inputs of zeros and ones, which
// suffices for a comparator network (the 0-1 principle). The outputs of some comparators are never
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

template <NetworkLanes Lanes, typename Value>
inline Value MedianOfTwentyFive(Value p[25]) {
#pragma GCC unroll 128
    for (const Comparator& comparator : kMedianOfTwentyFive)
        Lanes::Order(p[comparator.low], p[comparator.high]);
    return p[12];
}

// The median-of-nine network: after these 19 steps p[4] holds the 5th smallest of p[0..8]
// (tests/median_networks_test.cpp checks all 512 inputs of zeros and ones, which suffices for
// a comparator network).
// Order(a, b) leaves the smaller of the two in a and the larger in b.
template <NetworkLanes Lanes, typename Value>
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

// The network that selects the median of a (2 Radius + 1)^2 window.
template <NetworkLanes Lanes, int Radius, typename Value>
inline Value MedianOfWindow(Value p[]) {
    if constexpr (Radius == 1)
        return MedianOfNine<Lanes>(p);
    else
        return MedianOfTwentyFive<Lanes>(p);
}

// Lanes::kCount outputs from source columns x - Radius to x + kCount - 1 + Radius of the rows
// around `centre`; `step` in samples.
template <NetworkLanes Lanes, int Radius>
inline void MedianOfLanes(const typename Lanes::Sample* centre, ptrdiff_t step,
                          typename Lanes::Sample* output) {
    constexpr int kSize = 2 * Radius + 1;
    typename Lanes::Vector p[kSize * kSize];
    for (int dy = -Radius; dy <= Radius; ++dy) {
        const auto* row = centre + dy * step;
        for (int dx = -Radius; dx <= Radius; ++dx)
            p[(dy + Radius) * kSize + dx + Radius] = Lanes::Load(row + dx);
    }
    Lanes::Store(output, MedianOfWindow<Lanes, Radius>(p));
}

template <NetworkLanes Lanes, int Radius>
inline void MedianOfOne(const typename Lanes::Sample* centre, ptrdiff_t step,
                        typename Lanes::Sample* output) {
    constexpr int kSize = 2 * Radius + 1;
    typename Lanes::Sample p[kSize * kSize];
    for (int dy = -Radius; dy <= Radius; ++dy) {
        const auto* row = centre + dy * step;
        for (int dx = -Radius; dx <= Radius; ++dx)
            p[(dy + Radius) * kSize + dx + Radius] = Lanes::Scalar(row[dx]);
    }
    *output = MedianOfWindow<Lanes, Radius>(p);
}

template <NetworkLanes Lanes, int Radius>
void MedianSmallRadius(PlaneRef<const typename Lanes::Sample> source,
                       PlaneRef<typename Lanes::Sample> destination, int32_t rows,
                       int32_t columns) {
    using Sample = typename Lanes::Sample;
    constexpr int32_t kLanes = Lanes::kCount;
    for (int32_t i = 0; i < rows; ++i) {
        // Rows by hand, not by PlaneRef::Row: that member has external linkage, and its copy
        // compiled in the AVX2 file must not be what a baseline caller links to.
        const Sample* sourceRow = source.origin + i * source.step;
        Sample* outputRow = destination.origin + i * destination.step;
        if (columns < kLanes) {
            for (int32_t x = 0; x < columns; ++x)
                MedianOfOne<Lanes, Radius>(sourceRow + x, source.step, outputRow + x);
            continue;
        }
        // Tail: the last block is moved back to end at the last column, recomputing a few
        // outputs with the same values; it reads nothing beyond column columns - 1 + Radius.
        for (int32_t x = 0; x < columns; x += kLanes) {
            const int32_t start = x < columns - kLanes ? x : columns - kLanes;
            MedianOfLanes<Lanes, Radius>(sourceRow + start, source.step, outputRow + start);
        }
    }
}

// Radius 1 or 2.
template <NetworkLanes Lanes>
void RunNetwork(int32_t radius, PlaneRef<const typename Lanes::Sample> source,
                PlaneRef<typename Lanes::Sample> destination, int32_t rows, int32_t columns) {
    if (radius == 1)
        MedianSmallRadius<Lanes, 1>(source, destination, rows, columns);
    else
        MedianSmallRadius<Lanes, 2>(source, destination, rows, columns);
}

}  // namespace
