// The float range smoothing's direct row kernel four outputs per AVX2 register
// (range_smooth_float/range_smooth_float_direct_window.h), the last columns of a row in pairs and one by
// one. Built with -mavx2 alone (no FMA); called only where CpuHas(Isa::kAvx2). Everything it
// takes from the shared headers has internal linkage.
#if !defined(__AVX2__)
#error "range_smooth_float_direct_avx2.cpp must be compiled with -mavx2"
#endif

#include <immintrin.h>

#include "range_smooth_float/range_smooth_float_direct_window.h"
#include "range_smooth_float/range_smooth_float_rows.h"

namespace range_smooth_detail {
namespace {

// Four columns in the four lanes of an AVX2 register.
struct FourLanesAvx2 {
    using Vector = __m256d;
    static constexpr int32_t kCount = 4;
    static __m256d Splat(double value) { return _mm256_set1_pd(value); }
    static __m256d Load(const float* samples) { return _mm256_cvtps_pd(_mm_loadu_ps(samples)); }
    static __m256d Sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
    static __m256d AndNot(__m256d a, __m256d b) { return _mm256_andnot_pd(a, b); }
    static __m256d Mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
    static __m256d GreaterThan(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static __m256d And(__m256d a, __m256d b) { return _mm256_and_pd(a, b); }
    static __m256d Add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
    static __m256d Div(__m256d a, __m256d b) { return _mm256_div_pd(a, b); }
    static void Store(float* output, __m256d quotients) {
        _mm_storeu_ps(output, _mm256_cvtpd_ps(quotients));
    }
    static void Store(double* output, __m256d quotients) { _mm256_storeu_pd(output, quotients); }
};
static_assert(DirectWindowLanes<FourLanesAvx2>);

}  // namespace

template <typename Output>
void DirectRowInQuadsAvx2(const SmoothFloatRow<Output>& row, const RangeSmoothFloatScale& scale) {
    int32_t column = DirectColumnBlocks<FourLanesAvx2>(row, 0, scale);
    column = DirectColumnBlocks<TwoLanesSse2>(row, column, scale);
    DirectColumnsOneByOne(row, column, scale.u);
}

// The module's outputs are floats. The kernel tests' double outputs (the quotients before their
// rounding) are built from this same file into the tests alone, with QUORVANE_DOUBLE_QUOTIENTS
// (tests/CMakeLists.txt): no plan of the module calls them.
#if defined(QUORVANE_DOUBLE_QUOTIENTS)
template void DirectRowInQuadsAvx2<double>(const SmoothFloatRow<double>&,
                                           const RangeSmoothFloatScale&);
#else
template void DirectRowInQuadsAvx2<float>(const SmoothFloatRow<float>&,
                                          const RangeSmoothFloatScale&);
#endif

}  // namespace range_smooth_detail
