#include "convolution/uniform_rows.h"

namespace {

// The change between kernel columns m - 1 and m of the row: weights outside the span count
// as 0.
int32_t ChangeAt(const UniformRow& row, int32_t m) {
    const auto weight = [&](int32_t column) {
        return column >= row.start && column < row.end ? int32_t(row.weights[column]) : 0;
    };
    return weight(m - 1) - weight(m);
}

int32_t ExpectedPairCount(const UniformRow& row) {
    int32_t count = 0;
    for (int32_t m = row.start; m <= row.end; ++m) count += ChangeAt(row, m) != 0;
    return count;
}

// The list of one kernel row against the one the weights give, pair by pair in column order.
bool ListFollowsWeights(const UniformRow& row, const int16_t* list) {
    if (list[0] != row.pairCount) return false;
    const int16_t* pair = list + 1;
    for (int32_t m = row.start; m <= row.end; ++m) {
        const int32_t change = ChangeAt(row, m);
        if (change == 0) continue;
        if (pair[0] != m || pair[1] != change) return false;
        pair += 2;
    }
    return true;
}

}  // namespace

bool FindUniformRow(const SparseKernel& kernel, UniformRow* row) {
    if (kernel.kernelColumns > kWidestUniformKernel || kernel.kernelRows <= 0) return false;
    row->start = kernel.spans[0];
    row->end = kernel.spans[1];
    row->weights = kernel.weights;
    if (row->start < 0 || row->start >= row->end || row->end > kernel.kernelColumns) return false;
    for (int32_t m = row->start; m < row->end; ++m)
        if (row->weights[m] == 0) return false;
    row->pairCount = ExpectedPairCount(*row);
    row->pairs = kernel.changes + 1;
    const int16_t* list = kernel.changes;
    for (int32_t k = 0; k < kernel.kernelRows; ++k) {
        if (kernel.spans[2 * ptrdiff_t(k)] != row->start ||
            kernel.spans[2 * ptrdiff_t(k) + 1] != row->end)
            return false;
        const uint8_t* weights = kernel.weights + ptrdiff_t(k) * ptrdiff_t(kernel.weightStride);
        for (int32_t m = row->start; m < row->end; ++m)
            if (weights[m] != row->weights[m]) return false;
        if (!ListFollowsWeights(*row, list)) return false;
        list += 1 + 2 * ptrdiff_t(row->pairCount);
    }
    return true;
}

namespace {

// The weight of kernel row k at column m, 0 outside the row's span.
int32_t WeightInSpan(const SparseKernel& kernel, int32_t k, int32_t m) {
    const int32_t start = kernel.spans[2 * ptrdiff_t(k)];
    const int32_t end = kernel.spans[2 * ptrdiff_t(k) + 1];
    if (m < start || m >= end) return 0;
    return kernel.weights[ptrdiff_t(k) * ptrdiff_t(kernel.weightStride) + m];
}

// True when every row's change list is the one its weights give and the weights within the
// spans sum to *weightSum, at most 65537 (above it no sum can stay below 2^32, and the walk
// stops with false, which also keeps the sum far from overflowing).
bool ListsFollowWeights(const SparseKernel& kernel, uint64_t* weightSum) {
    *weightSum = 0;
    const int16_t* list = kernel.changes;
    for (int32_t k = 0; k < kernel.kernelRows; ++k) {
        const int32_t start = kernel.spans[2 * ptrdiff_t(k)];
        const int32_t end = kernel.spans[2 * ptrdiff_t(k) + 1];
        const int32_t count = list[0];
        const int16_t* pair = list + 1;
        int32_t listed = 0;
        if (start < end) {
            if (start < 0 || end > kernel.kernelColumns) return false;
            for (int32_t m = start; m <= end; ++m) {
                if (m < end) *weightSum += uint64_t(WeightInSpan(kernel, k, m));
                if (*weightSum > 65537) return false;
                const int32_t change =
                    (m > start ? WeightInSpan(kernel, k, m - 1) : 0) - WeightInSpan(kernel, k, m);
                if (change == 0) continue;
                if (listed == count || pair[0] != m || pair[1] != change) return false;
                pair += 2;
                ++listed;
            }
        }
        if (listed != count) return false;
        list = pair;
    }
    return true;
}

}  // namespace

bool ChangeListsFitThirtyTwoBits(const SparseKernel& kernel) {
    uint64_t weightSum = 0;
    return ListsFollowWeights(kernel, &weightSum) &&
           weightSum * 65535u + (kernel.divisor >> 1) <= UINT32_MAX;
}

bool ColumnSumsFitThirtyTwoBits(const SparseKernel& kernel, const UniformRow& row) {
    uint64_t rowWeights = 0;
    for (int32_t m = row.start; m < row.end; ++m) rowWeights += row.weights[m];
    // The largest sum any output can reach: every weight on a sample of 65535 (a kernel of
    // more than 65536 rows is wide at once, which also keeps the product within 64 bits).
    return kernel.kernelRows <= 65536 &&
           rowWeights * uint64_t(kernel.kernelRows) * 65535u + (kernel.divisor >> 1) <= UINT32_MAX;
}

// With columns = 1 only the span is summed; otherwise the change lists reach end + columns - 2.
void StartColumnSums(ColumnSums& sums, const UniformRow& row, const uint16_t* topLeft,
                     ptrdiff_t sourceStride, int32_t kernelRows, int32_t columns) {
    sums.count = row.end - row.start + (columns > 1 ? columns - 1 : 0);
    const uint16_t* first = topLeft + row.start;
    for (int32_t c = 0; c < sums.count; ++c) sums.sums[c] = 0;
    for (int32_t k = 0; k < kernelRows; ++k) {
        const uint16_t* samples = first + ptrdiff_t(k) * sourceStride;
        for (int32_t c = 0; c < sums.count; ++c) sums.sums[c] += samples[c];
    }
}

void MoveColumnSumsDown(ColumnSums& sums, const UniformRow& row, const uint16_t* topLeft,
                        ptrdiff_t sourceStride, int32_t kernelRows) {
    const uint16_t* leaving = topLeft + row.start - sourceStride;
    const uint16_t* entering = topLeft + row.start + ptrdiff_t(kernelRows - 1) * sourceStride;
    for (int32_t c = 0; c < sums.count; ++c)
        sums.sums[c] += int64_t(entering[c]) - int64_t(leaving[c]);
}

void AccumulateFromColumnSums(const ColumnSums& sums, const UniformRow& row, int32_t columns,
                              int64_t* accumulators) {
    int64_t first = 0;
    for (int32_t m = row.start; m < row.end; ++m)
        first += int64_t(row.weights[m]) * sums.sums[m - row.start];
    accumulators[0] += first;
    for (int32_t p = 0; p < row.pairCount; ++p) {
        const int64_t change = row.pairs[2 * p + 1];
        const int64_t* column = sums.sums + (row.pairs[2 * p] - row.start);
        for (int32_t x = 0; x + 1 < columns; ++x) accumulators[x + 1] += change * column[x];
    }
}
