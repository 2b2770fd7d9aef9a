// The 32-bit column-sum row (column_sum_rows.h), written once for every lane width: SSE2 and
// AVX2 each instantiate it with their own lanes.
//
// Everything here sits in an anonymous namespace: the AVX2 file includes this header too, and
// its copies (compiled for AVX2) must never stand in for the baseline ones at link time.
//
// The lanes a body runs on are a ColumnSumLanes type (below).
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "convolution/column_sum_rows.h"

namespace {

// The lanes of the column-sum bodies, on vectors of kLanes unsigned 32-bit lanes (a
// compile-time constant above 0; arithmetic modulo 2^32):
//   Zero(), Broadcast(value)     all lanes 0, all lanes value;
//   Load(from), Store(to, v)     kLanes values, unaligned;
//   LoadWidened(samples)         kLanes 16-bit samples, zero-extended;
//   Add, Subtract, MultiplyLow   lane by lane, the low 32 bits;
//   MultiplyHigh(v, m)           the upper 32 bits of each lane x m (both unsigned);
//   ShiftRight(v, count)         logical shift of every lane by count (0 to 31);
//   PrefixSum(v)                 lane i becomes the sum of lanes 0 to i;
//   BroadcastLast(v)             every lane the last lane's value;
//   HorizontalSum(v)             the sum of the lanes;
//   StoreLow16(v, to)            the low 16 bits of each lane as kLanes samples;
//   StoreLow16Pair(a, b, to)     the same for a, then b: 2 x kLanes samples;
//   LoadLowHalves(from)          the low 32 bits of kLanes 64-bit values.
template <class L>
concept ColumnSumLanes = requires(typename L::Vector v, uint32_t value, const uint32_t* from,
                                  uint32_t* to, const uint16_t* samples, uint16_t* out,
                                  int32_t count, const int64_t* wide) {
    typename std::integral_constant<int32_t, L::kLanes>;
    requires L::kLanes > 0;
    { L::Zero() } -> std::same_as<typename L::Vector>;
    { L::Broadcast(value) } -> std::same_as<typename L::Vector>;
    { L::Load(from) } -> std::same_as<typename L::Vector>;
    L::Store(to, v);
    { L::LoadWidened(samples) } -> std::same_as<typename L::Vector>;
    { L::Add(v, v) } -> std::same_as<typename L::Vector>;
    { L::Subtract(v, v) } -> std::same_as<typename L::Vector>;
    { L::MultiplyLow(v, v) } -> std::same_as<typename L::Vector>;
    { L::MultiplyHigh(v, v) } -> std::same_as<typename L::Vector>;
    { L::ShiftRight(v, count) } -> std::same_as<typename L::Vector>;
    { L::PrefixSum(v) } -> std::same_as<typename L::Vector>;
    { L::BroadcastLast(v) } -> std::same_as<typename L::Vector>;
    { L::HorizontalSum(v) } -> std::same_as<uint32_t>;
    L::StoreLow16(v, out);
    L::StoreLow16Pair(v, v, out);
    { L::LoadLowHalves(wide) } -> std::same_as<typename L::Vector>;
};

// 3. totals / divisor, exactly (invariant_division.h).
template <ColumnSumLanes Lanes>
inline typename Lanes::Vector Divide(typename Lanes::Vector totals,
                                     typename Lanes::Vector multiplier, int32_t firstShift,
                                     int32_t secondShift) {
    const typename Lanes::Vector high = Lanes::MultiplyHigh(totals, multiplier);
    return Lanes::ShiftRight(
        Lanes::Add(high, Lanes::ShiftRight(Lanes::Subtract(totals, high), firstShift)),
        secondShift);
}

// Steps 2 and 3 from the differences: differencesAt(x) gives, for the kLanes columns from x
// on, each column's sum less the one before it; carry holds the sum before column x = 0 less
// lane 0's difference.
template <ColumnSumLanes Lanes, typename DifferencesAt>
inline void WriteRowSums(const InvariantDivisor32& divisor, typename Lanes::Vector carry,
                         int32_t columns, uint16_t* destination, DifferencesAt differencesAt) {
    using Vector = typename Lanes::Vector;
    constexpr int32_t kLanes = Lanes::kLanes;
    const int32_t firstShift = divisor.firstShift;
    const int32_t secondShift = divisor.secondShift;
    const Vector multiplier = Lanes::Broadcast(divisor.multiplier);
    // Two vectors at a time while they fit, so that the divisions of one overlap the scan of
    // the other; then one, with the last one's outputs cut to the row.
    int32_t x = 0;
    for (; x + 2 * kLanes <= columns; x += 2 * kLanes) {
        const Vector scannedFront = Lanes::PrefixSum(differencesAt(x));
        const Vector scannedBack = Lanes::PrefixSum(differencesAt(x + kLanes));
        const Vector totalsFront = Lanes::Add(scannedFront, carry);
        carry = Lanes::Add(carry, Lanes::BroadcastLast(scannedFront));
        const Vector totalsBack = Lanes::Add(scannedBack, carry);
        carry = Lanes::Add(carry, Lanes::BroadcastLast(scannedBack));
        Lanes::StoreLow16Pair(Divide<Lanes>(totalsFront, multiplier, firstShift, secondShift),
                              Divide<Lanes>(totalsBack, multiplier, firstShift, secondShift),
                              destination + x);
    }
    for (; x < columns; x += kLanes) {
        // The running sum: the scan within the vector, then the carry of the blocks before
        // (the carry's chain is one addition per block).
        const Vector scanned = Lanes::PrefixSum(differencesAt(x));
        const Vector totals = Lanes::Add(scanned, carry);
        carry = Lanes::Add(carry, Lanes::BroadcastLast(scanned));
        const Vector quotients = Divide<Lanes>(totals, multiplier, firstShift, secondShift);
        if (x + kLanes <= columns) {
            Lanes::StoreLow16(quotients, destination + x);
        } else {
            uint16_t tail[kLanes];
            Lanes::StoreLow16(quotients, tail);
            for (int32_t i = 0; i < columns - x; ++i) destination[x + i] = tail[i];
        }
    }
}

template <ColumnSumLanes Lanes>
inline void ColumnSumRowBody(const ColumnSumRowPlan& plan, uint32_t* sums,
                             const uint16_t* entering, const uint16_t* leaving, int32_t columns,
                             uint16_t* destination) {
    using Vector = typename Lanes::Vector;
    constexpr int32_t kLanes = Lanes::kLanes;
    const int32_t count = plan.length + columns - 1;

    // 1. One row down. The tail goes singly: a vector there would read past the footprint.
    if (entering != nullptr) {
        int32_t c = 0;
        for (; c + kLanes <= count; c += kLanes) {
            const Vector moved = Lanes::Subtract(
                Lanes::Add(Lanes::Load(sums + c), Lanes::LoadWidened(entering + c)),
                Lanes::LoadWidened(leaving + c));
            Lanes::Store(sums + c, moved);
        }
        for (; c < count; ++c) sums[c] += uint32_t(entering[c]) - uint32_t(leaving[c]);
    }

    // 2. Output column 0: the weights against the first column sums (the weights are 0 past
    // the span, so the sums read beyond it add nothing).
    Vector firstProducts = Lanes::Zero();
    for (int32_t m = 0; m < plan.length; m += kLanes)
        firstProducts = Lanes::Add(firstProducts, Lanes::MultiplyLow(Lanes::Load(sums + m),
                                                                     Lanes::Load(plan.weights + m)));
    const uint32_t columnZero = plan.half + Lanes::HorizontalSum(firstProducts);
    // Lane 0 of the first block holds the pairs applied at column -1 (sums[-1] is 0, the other
    // offsets read sums of the row); the carry takes it out again so that column 0 gets
    // exactly columnZero.
    uint32_t laneZero = 0;
    for (int32_t p = 0; p < plan.pairCount; ++p)
        laneZero += plan.pairChanges[p] * sums[plan.pairOffsets[p]];
    Vector carry = Lanes::Broadcast(columnZero - laneZero);

    if (plan.pairCount == 2 && plan.pairChanges[0] == ~uint32_t(0) && plan.pairChanges[1] == 1) {
        // A box of weight 1: the column sum that enters the window less the one that leaves.
        const uint32_t* leavingSums = sums + plan.pairOffsets[0];
        const uint32_t* enteringSums = sums + plan.pairOffsets[1];
        WriteRowSums<Lanes>(plan.divisor, carry, columns, destination, [&](int32_t x) {
            return Lanes::Subtract(Lanes::Load(enteringSums + x), Lanes::Load(leavingSums + x));
        });
        return;
    }
    WriteRowSums<Lanes>(plan.divisor, carry, columns, destination, [&](int32_t x) {
        // Unit changes without a multiplication.
        Vector differences = Lanes::Zero();
        for (int32_t p = 0; p < plan.pairCount; ++p) {
            const Vector columnSums = Lanes::Load(sums + plan.pairOffsets[p] + x);
            const uint32_t change = plan.pairChanges[p];
            if (change == 1)
                differences = Lanes::Add(differences, columnSums);
            else if (change == ~uint32_t(0))
                differences = Lanes::Subtract(differences, columnSums);
            else
                differences = Lanes::Add(
                    differences, Lanes::MultiplyLow(columnSums, Lanes::Broadcast(change)));
        }
        return differences;
    });
}

// The output step of the change lists in 32-bit lanes (column_sum_rows.h): the running sums of
// the accumulators' low halves, divided.
template <ColumnSumLanes Lanes>
inline void NarrowRowOutputBody(const int64_t* accumulators, int32_t columns,
                                const InvariantDivisor32& divisor, uint16_t* destination) {
    WriteRowSums<Lanes>(divisor, Lanes::Zero(), columns, destination,
                        [&](int32_t x) { return Lanes::LoadLowHalves(accumulators + x); });
}

}  // namespace
