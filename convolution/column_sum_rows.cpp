// The 32-bit column-sum path: the plan of a kernel, the first row's column sums, the plain
// lanes and the table of paths; compiled for the baseline.
#include "convolution/column_sum_rows.h"

#include "convolution/column_sum_blocks.h"

namespace {

// One lane: the body as the plain formula, column by column.
struct PlainLanes {
    using Vector = uint32_t;
    static constexpr int32_t kLanes = 1;

    static Vector Zero() { return 0; }
    static Vector Broadcast(uint32_t value) { return value; }
    static Vector Load(const uint32_t* from) { return *from; }
    static void Store(uint32_t* to, Vector v) { *to = v; }
    static Vector LoadWidened(const uint16_t* samples) { return *samples; }
    static Vector Add(Vector a, Vector b) { return a + b; }
    static Vector Subtract(Vector a, Vector b) { return a - b; }
    static Vector MultiplyLow(Vector a, Vector b) { return a * b; }
    // The product is widened to 64 bits before the shift; in 32 bits the upper half that the
    // division needs would be lost.
    static Vector MultiplyHigh(Vector v, Vector m) { return uint32_t((uint64_t(v) * m) >> 32); }
    static Vector ShiftRight(Vector v, int32_t count) { return v >> count; }
    // With one lane, the running sum, the last lane and the total across lanes are all the lane
    // itself.
    static Vector PrefixSum(Vector v) { return v; }
    static Vector BroadcastLast(Vector v) { return v; }
    static uint32_t HorizontalSum(Vector v) { return v; }
    static void StoreLow16(Vector v, uint16_t* to) { *to = uint16_t(v); }
    static void StoreLow16Pair(Vector a, Vector b, uint16_t* to) {
        to[0] = uint16_t(a);
        to[1] = uint16_t(b);
    }
    // Keeps the accumulator modulo 2^32, so a negative value becomes its wrapped equivalent: -1
    // gives 4294967295.
    static Vector LoadLowHalves(const int64_t* from) { return uint32_t(uint64_t(*from)); }
};

}  // namespace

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

void ColumnSumRowPlain(const ColumnSumRowPlan& plan, uint32_t* sums, const uint16_t* entering,
                       const uint16_t* leaving, int32_t columns, uint16_t* destination) {
    ColumnSumRowBody<PlainLanes>(plan, sums, entering, leaving, columns, destination);
}

const ColumnSumRowPath kColumnSumRowPaths[3] = {
    {Isa::kSse2, "plain", &ColumnSumRowPlain},
    {Isa::kSse2, "sse2", &ColumnSumRowSse2},
    {Isa::kAvx2, "avx2", &ColumnSumRowAvx2},
};

void NarrowRowOutputPlain(const int64_t* accumulators, int32_t columns,
                          const InvariantDivisor32& divisor, uint16_t* destination) {
    NarrowRowOutputBody<PlainLanes>(accumulators, columns, divisor, destination);
}

const NarrowRowOutputPath kNarrowRowOutputPaths[3] = {
    {Isa::kSse2, "output_plain", &NarrowRowOutputPlain},
    {Isa::kSse2, "output_sse2", &NarrowRowOutputSse2},
    {Isa::kAvx2, "output_avx2", &NarrowRowOutputAvx2},
};
