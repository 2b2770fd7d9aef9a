// The 32-bit column-sum path: the plan of a kernel's row, the first row's column sums and the
// tables of paths; compiled for the baseline.
#include "convolution/column_sum_rows.h"

void MakeColumnSumRowPlan(const UniformRow& row, uint32_t divisor, ColumnSumRowPlan* plan) {
    plan->length = row.end - row.start;
    plan->pairCount = row.pairCount;
    for (int32_t p = 0; p < row.pairCount; ++p) {
        // The pairs are stored as offset, change. With start 3, a pair at offset 3 becomes -1, so
        // output column 1 reads sums[0].
        plan->pairOffsets[p] = row.pairs[2 * p] - row.start - 1;
        // A negative change wraps, -2 to 4294967294, and multiplying by it modulo 2^32 still
        // subtracts.
        plan->pairChanges[p] = uint32_t(int32_t(row.pairs[2 * p + 1]));
    }
    // The zero tail lets a vector load run past the last weight: with length 5 and four lanes, the
    // second load also takes weights 5 to 7, which add nothing.
    for (int32_t m = 0; m < plan->length + kColumnSumPadding; ++m)
        plan->weights[m] = m < plan->length ? row.weights[row.start + m] : 0;
    // Added before the truncating division, this rounds to nearest: with divisor 5, half is 2, so
    // a sum of 7 gives 9 / 5 = 1 and 8 gives 10 / 5 = 2.
    plan->half = divisor >> 1;
    // The divisor must not be 0, since the multiplier is formed by dividing by it;
    // SparseKernelConvolve16 plans no row for such a kernel.
    plan->divisor = MakeInvariantDivisor32(divisor);
}

void StartColumnSums32(ColumnSums32& sums, const ColumnSumRowPlan& plan,
                       const uint16_t* spanTopLeft, ptrdiff_t sourceStride, int32_t kernelRows,
                       int32_t columns) {
    // The whole storage is cleared, not just the sums in use, because the slot before them and the
    // padding after them must read as 0.
    for (uint32_t& slot : sums.storage) slot = 0;
    uint32_t* columnSums = sums.sums();
    // Length 5 and 8 output columns need 12 column sums: the last output's span covers sums 7 to
    // 11.
    const int32_t count = plan.length + columns - 1;
    for (int32_t k = 0; k < kernelRows; ++k) {
        const uint16_t* samples = spanTopLeft + ptrdiff_t(k) * sourceStride;
        // Samples are added unweighted; as all kernel rows are alike, the weights are applied
        // later, along the row.
        for (int32_t c = 0; c < count; ++c) columnSums[c] += samples[c];
    }
}

const ColumnSumRowPath kColumnSumRowPaths[2] = {
    {Isa::kSse2, "sse2", &ColumnSumRowSse2},
    {Isa::kAvx2, "avx2", &ColumnSumRowAvx2},
};

const NarrowRowOutputPath kNarrowRowOutputPaths[2] = {
    {Isa::kSse2, "output_sse2", &NarrowRowOutputSse2},
    {Isa::kAvx2, "output_avx2", &NarrowRowOutputAvx2},
};
