// The update of one block of columns, written once for every block width: the formula takes
// its arithmetic from Add, Sub and Mul of the block's value type (float, __m128, __m256), so
// each lane of every width runs exactly the operations of the one-column form.
//
// Everything here sits in an anonymous namespace: the AVX2 file includes this header too, and
// its copies (compiled for AVX2) must never stand in for the baseline ones at link time.
#pragma once

#include <emmintrin.h>

#include <concepts>
#include <cstddef>
#include <type_traits>

#include "diffusion/diffusion_kernels.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace {

inline float Add(float a, float b) { return a + b; }
inline float Sub(float a, float b) { return a - b; }
inline float Mul(float a, float b) { return a * b; }
inline __m128 Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 Sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 Mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
#if defined(__AVX2__)
inline __m256 Add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 Sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
inline __m256 Mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
#endif

// The time step, the fidelity and the factor 0.5 of the mixed difference, in every lane.
struct ScalarFactors {
    float timeStep, fidelity, half;
};
struct Vector4Factors {
    __m128 timeStep, fidelity, half;
};
#if defined(__AVX2__)
struct Vector8Factors {
    __m256 timeStep, fidelity, half;
};
#endif

// The block widths the step bodies run on: Value, the block's samples (float or a vector of
// floats), with Add, Sub and Mul above; Factors, the time step, the fidelity and the factor 0.5
// in a Value each; kColumns, the columns of a block (a compile-time constant above 0); Splat
// (a float in every lane), Load (from the block's first column on) and Store (kColumns samples
// to the block's first column on, the other lanes never).
template <class B>
concept DiffusionBlock = requires(typename B::Value v, const typename B::Factors& factors,
                                  float value, const float* from, float* to) {
    typename std::integral_constant<int, B::kColumns>;
    requires B::kColumns > 0;
    { B::Splat(value) } -> std::same_as<typename B::Value>;
    { B::Load(from) } -> std::same_as<typename B::Value>;
    B::Store(to, v);
    { Add(v, v) } -> std::same_as<typename B::Value>;
    { Sub(v, v) } -> std::same_as<typename B::Value>;
    { Mul(v, v) } -> std::same_as<typename B::Value>;
    { factors.timeStep } -> std::convertible_to<typename B::Value>;
    { factors.fidelity } -> std::convertible_to<typename B::Value>;
    { factors.half } -> std::convertible_to<typename B::Value>;
};

// Block widths: how a block's samples are loaded and stored. A block reads exactly its own
// columns of a row. A load of two columns repeats them in the upper half of the register, so
// the upper lanes compute the same samples again (and raise no floating-point exception the
// two samples do not raise themselves); they are never stored.
struct OneColumn {
    using Value = float;
    using Factors = ScalarFactors;
    static constexpr int kColumns = 1;
    static Value Splat(float value) { return value; }
    static Value Load(const float* at) { return *at; }
    static void Store(float* at, Value value) { *at = value; }
};
struct TwoColumns {
    using Value = __m128;
    using Factors = Vector4Factors;
    static constexpr int kColumns = 2;
    static Value Splat(float value) { return _mm_set1_ps(value); }
    static Value Load(const float* at) {
        const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(at));
        return _mm_movelh_ps(low, low);
    }
    static void Store(float* at, Value value) { _mm_storel_pi(reinterpret_cast<__m64*>(at), value); }
};
struct FourColumns {
    using Value = __m128;
    using Factors = Vector4Factors;
    static constexpr int kColumns = 4;
    static Value Splat(float value) { return _mm_set1_ps(value); }
    static Value Load(const float* at) { return _mm_loadu_ps(at); }
    static void Store(float* at, Value value) { _mm_storeu_ps(at, value); }
};
#if defined(__AVX2__)
struct EightColumns {
    using Value = __m256;
    using Factors = Vector8Factors;
    static constexpr int kColumns = 8;
    static Value Splat(float value) { return _mm256_set1_ps(value); }
    static Value Load(const float* at) { return _mm256_loadu_ps(at); }
    static void Store(float* at, Value value) { _mm256_storeu_ps(at, value); }
};
static_assert(DiffusionBlock<EightColumns>);
#endif
static_assert(DiffusionBlock<OneColumn> && DiffusionBlock<TwoColumns> &&
              DiffusionBlock<FourColumns>);

// The rows around output row y: `above` is row y - 1 and `below` row y + 1 of the current
// buffer (one stride before and after `centre`).
struct DiffusionRow {
    const float* above;
    const float* centre;
    const float* below;
    const float* data;
    const float* coefYY;
    const float* coefXX;
    const float* coefXY;
    float* next;
};

// The new value of u = current(y, x); `above` is current(y - 1, x), `belowRight` is
// current(y + 1, x + 1) and so on. The order and grouping of every operation below is
// load-bearing: the results are fixed to the bit, so nothing is fused, regrouped or reordered
// (only the two operands of one addition or multiplication may trade places).
template <typename Value, typename Factors>
inline Value NextValue(Value u, Value left, Value right, Value above, Value below,
                       Value aboveLeft, Value aboveRight, Value belowLeft, Value belowRight,
                       Value data, Value coefYY, Value coefXX, Value coefXY,
                       const Factors& factors) {
    const Value twice = Add(u, u);
    const Value horizontal = Mul(Sub(Add(right, left), twice), coefXX);
    const Value vertical = Mul(Sub(Add(below, above), twice), coefYY);
    const Value mixed =
        Mul(Mul(Sub(Sub(Add(belowRight, aboveLeft), belowLeft), aboveRight), factors.half),
            coefXY);
    const Value pull = Mul(Sub(data, u), factors.fidelity);
    // The mixed difference enters with a minus sign.
    const Value change = Add(Add(Sub(horizontal, mixed), vertical), pull);
    return Add(u, Mul(change, factors.timeStep));
}

// One block at column x. The block's three loads per current row (columns x - 1, x, x + 1
// onward) serve all of its samples, and the rows above and below are the next and previous
// output rows' centre rows, so they come from cache.
template <DiffusionBlock Block>
inline void StepBlock(const DiffusionRow& row, ptrdiff_t x,
                      const typename Block::Factors& factors) {
    using B = Block;
    B::Store(row.next + x,
             NextValue(B::Load(row.centre + x), B::Load(row.centre + x - 1),
                       B::Load(row.centre + x + 1), B::Load(row.above + x),
                       B::Load(row.below + x), B::Load(row.above + x - 1),
                       B::Load(row.above + x + 1), B::Load(row.below + x - 1),
                       B::Load(row.below + x + 1), B::Load(row.data + x), B::Load(row.coefYY + x),
                       B::Load(row.coefXX + x), B::Load(row.coefXY + x), factors));
}

template <DiffusionBlock Block>
inline typename Block::Factors FactorsFor(const DiffusionStepPlanes& planes) {
    return {Block::Splat(planes.timeStep), Block::Splat(planes.fidelity), Block::Splat(0.5f)};
}

// Blocks of Block::kColumns from column x while a whole block fits below `end`; returns the
// first column not computed.
template <DiffusionBlock Block>
inline ptrdiff_t StepBlocks(const DiffusionRow& row, ptrdiff_t x, ptrdiff_t end,
                            const typename Block::Factors& factors) {
    for (; x + Block::kColumns <= end; x += Block::kColumns) StepBlock<Block>(row, x, factors);
    return x;
}

inline DiffusionRow RowOf(const DiffusionStepPlanes& planes, int32_t y) {
    const ptrdiff_t offset = ptrdiff_t(y) * planes.stride;
    const float* centre = planes.current + offset;
    return {centre - planes.stride, centre, centre + planes.stride, planes.data + offset,
            planes.coefYY + offset, planes.coefXX + offset, planes.coefXY + offset,
            planes.next + offset};
}

// The columns from x on in blocks of four, then two, then one: the tail of every path.
inline void StepFourTwoOne(const DiffusionRow& row, ptrdiff_t x, ptrdiff_t columns,
                           const Vector4Factors& vectorFactors,
                           const ScalarFactors& scalarFactors) {
    x = StepBlocks<FourColumns>(row, x, columns, vectorFactors);
    x = StepBlocks<TwoColumns>(row, x, columns, vectorFactors);
    StepBlocks<OneColumn>(row, x, columns, scalarFactors);
}

}  // namespace
