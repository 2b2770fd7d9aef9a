// The direct window sum of the float range smoothing, written once over a set of vector lanes:
// columns j to j + kCount - 1 of a row side by side, each lane summing its own window in exactly
// the order of the one-by-one sum (DirectQuotient below), so that every form gives the same
// bits. The SSE2 file instantiates it with TwoLanesSse2 (below), the AVX2 file with its own
// four lanes.
//
// Where a sample gets no weight a lane adds +0 instead of skipping the addition. That changes
// nothing: W and S start at +0 and are never -0 (in round-to-nearest a sum is -0 only when both
// terms are), and a sum that is not -0 stays the same when +0 is added. The mask also drops the
// product v * x of a sample without weight, which is NaN for an infinite v. This also spares
// the branch on x > 0, which noisy pictures mispredict about every other sample.
//
// The block width (kCount) and which widths a row's columns go through change only speed: every
// lane of every width gives the one-by-one bits.
//
// A block reads its windows' samples and nothing else: its kCount floats at window column dx
// are columns j + dx to j + kCount - 1 + dx, all inside the footprint when j + kCount - 1 is an
// output column.
//
// The lanes a block runs on are a DirectWindowLanes type (below).
//
// Everything here sits in an anonymous namespace: the AVX2 file includes this header too, and
// its copies, compiled for AVX2, must never stand in for the baseline's at link time.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "range_smooth_float/range_smooth_float_params.h"
#include "range_smooth_float/range_smooth_float_rows.h"

namespace range_smooth_detail {
namespace {

// The vector lanes of the direct window blocks: Vector, kCount doubles (a compile-time constant
// above 0); Splat; Load (kCount floats widened to double); Sub, AndNot (clears in the second
// operand the bits set in the first), Mul, GreaterThan (all bits set in a lane where the first
// operand is above the second, none where either is NaN), And, Add, Div; and Store of the
// quotients to kCount floats (each rounded to the nearest float, as the one-by-one form
// converts it) or doubles.
template <class L>
concept DirectWindowLanes = requires(typename L::Vector v, double value, const float* samples,
                                     float* floats, double* doubles) {
    typename std::integral_constant<int32_t, L::kCount>;
    requires L::kCount > 0;
    { L::Splat(value) } -> std::same_as<typename L::Vector>;
    { L::Load(samples) } -> std::same_as<typename L::Vector>;
    { L::Sub(v, v) } -> std::same_as<typename L::Vector>;
    { L::AndNot(v, v) } -> std::same_as<typename L::Vector>;
    { L::Mul(v, v) } -> std::same_as<typename L::Vector>;
    { L::GreaterThan(v, v) } -> std::same_as<typename L::Vector>;
    { L::And(v, v) } -> std::same_as<typename L::Vector>;
    { L::Add(v, v) } -> std::same_as<typename L::Vector>;
    { L::Div(v, v) } -> std::same_as<typename L::Vector>;
    L::Store(floats, v);
    L::Store(doubles, v);
};

// One output: the window summed row by row, each row left to right, the additions in exactly
// this order. The centre weighs exactly 1. A negative radius has an empty window and gives
// 0 / 0; no address outside the centre's row is formed for it.
template <typename Output>
inline double DirectQuotient(const SmoothFloatRow<Output>& row, int32_t column, double u) {
    const double c = double(row.centres[column]);
    double W = 0, S = 0;
    for (int64_t dy = -row.radius; dy <= row.radius; ++dy) {
        const float* windowRow = row.centres + ptrdiff_t(dy) * row.sourceStep + column;
        for (int64_t dx = -row.radius; dx <= row.radius; ++dx) {
            const double v = double(windowRow[dx]);
            const double x = 1.0 - std::fabs(c - v) * u;
            if (x > 0) {  // a NaN or infinite sample gives x NaN or -inf and no weight
                W = W + x;
                S = S + v * x;
            }
        }
    }
    return S / W;
}

// The outputs of `row` from `column` to its end, one at a time.
template <typename Output>
inline void DirectColumnsOneByOne(const SmoothFloatRow<Output>& row, int32_t column, double u) {
    for (; column < row.columns; ++column) row.output[column] = Output(DirectQuotient(row, column, u));
}

// S / W of the kCount outputs whose centres start at `centre`; windowTop addresses the first
// window row's sample above-left of `centre`. The operations, and the order of the additions
// into W and S, are those of DirectQuotient: they fix the bits.
template <DirectWindowLanes Lanes>
inline typename Lanes::Vector DirectQuotients(const float* centre, const float* windowTop,
                                              ptrdiff_t sourceStep, int64_t size,
                                              typename Lanes::Vector u) {
    using Vector = typename Lanes::Vector;
    const Vector one = Lanes::Splat(1.0);
    const Vector zero = Lanes::Splat(0.0);
    const Vector signBit = Lanes::Splat(-0.0);
    const Vector c = Lanes::Load(centre);
    Vector W = zero, S = zero;
    const float* windowRow = windowTop;
    for (int64_t dy = 0; dy < size; ++dy, windowRow += sourceStep) {
        for (int64_t dx = 0; dx < size; ++dx) {
            const Vector v = Lanes::Load(windowRow + dx);
            const Vector distance = Lanes::AndNot(signBit, Lanes::Sub(c, v));  // |c - v|
            const Vector x = Lanes::Sub(one, Lanes::Mul(distance, u));
            const Vector weighs = Lanes::GreaterThan(x, zero);  // false for NaN
            W = Lanes::Add(W, Lanes::And(weighs, x));
            S = Lanes::Add(S, Lanes::And(weighs, Lanes::Mul(v, x)));
        }
    }
    return Lanes::Div(S, W);
}

// The outputs of `row` (radius 1 or more) from `column` on, kCount at a time while a whole
// block fits; returns the first column not computed.
template <DirectWindowLanes Lanes, typename Output>
inline int32_t DirectColumnBlocks(const SmoothFloatRow<Output>& row, int32_t column,
                                  const RangeSmoothFloatScale& scale) {
    const int64_t size = 2 * row.radius + 1;
    const float* windowTop = row.centres - ptrdiff_t(row.radius) * row.sourceStep - row.radius;
    const typename Lanes::Vector u = Lanes::Splat(scale.u);
    for (; column + Lanes::kCount <= row.columns; column += Lanes::kCount)
        Lanes::Store(row.output + column,
                     DirectQuotients<Lanes>(row.centres + column, windowTop + column,
                                            row.sourceStep, size, u));
    return column;
}

// Two columns in the two lanes of an SSE2 register.
struct TwoLanesSse2 {
    using Vector = __m128d;
    static constexpr int32_t kCount = 2;
    static __m128d Splat(double value) { return _mm_set1_pd(value); }
    static __m128d Load(const float* samples) {
        return _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples))));
    }
    static __m128d Sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
    static __m128d AndNot(__m128d a, __m128d b) { return _mm_andnot_pd(a, b); }
    static __m128d Mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
    static __m128d GreaterThan(__m128d a, __m128d b) { return _mm_cmpgt_pd(a, b); }
    static __m128d And(__m128d a, __m128d b) { return _mm_and_pd(a, b); }
    static __m128d Add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
    static __m128d Div(__m128d a, __m128d b) { return _mm_div_pd(a, b); }
    static void Store(float* output, __m128d quotients) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(output),
                         _mm_castps_si128(_mm_cvtpd_ps(quotients)));
    }
    static void Store(double* output, __m128d quotients) { _mm_storeu_pd(output, quotients); }
};
static_assert(DirectWindowLanes<TwoLanesSse2>);

}  // namespace
}  // namespace range_smooth_detail
