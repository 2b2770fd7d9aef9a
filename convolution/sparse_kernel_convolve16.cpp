// The sparse-kernel convolution of 16-bit samples, by one of four methods chosen from the
// kernel (PlanConvolution, convolution_plan.h), all giving the same bits:
//
//   - kernels whose rows are all alike: column sums carried down the rows and row sums along
//     them, in 32-bit lanes where no sum can reach 2^32 (column_sum_rows.h), else in 64 bits
//     (two methods);
//   - any other kernel: the whole kernel summed for the first column of a tile's first row,
//     carried down the rows by the kernel's vertical changes where it has few (span_sums.h);
//     every further column follows from the previous one by the change lists, so the cost per
//     sample follows the number of weight changes, not the area. Lists that follow the weights
//     with sums below 2^32 take a 32-bit output step (two methods again).
//
// An empty kernel is copied through the host instead, and a request without outputs computes
// nothing (the plan's other methods).
//
// Every tile makes the same host calls whatever the method: memory routine 3 per output row.
//
// Reads: for the first column of every row the samples under the kernel's spans; for the
// other columns the samples at the change lists' offsets. With lists consistent with the
// weights that is the kernel window around every output sample. Prefetches touch only rows of
// that window. Writes rows x columns samples and nothing else. All sums are exact integers, so
// no order of addition is load-bearing.
#include <xmmintrin.h>

#include "convolution/change_list_step.h"
#include "convolution/column_sum_rows.h"
#include "convolution/convolution_plan.h"
#include "convolution/invariant_division.h"
#include "convolution/span_sums.h"
#include "convolution/sparse_kernel_convolve.h"
#include "convolution/sparse_kernel_record.h"
#include "convolution/uniform_rows.h"
#include "base/cpu_dispatch.h"
#include "base/host_rectangle_copy.h"
#include "base/host_calls.h"
#include "base/plane_ref.h"

namespace {

void ClearAccumulators(int64_t* accumulators, int32_t columns) {
    reinterpret_cast<MemoryFillBytes>(HostMemoryTable()[kMemoryFillBytes])(
        accumulators, int32_t(sizeof(int64_t)) * columns, 0);
}

// Output x is the running sum up to acc[x] divided by the divisor (unsigned 64-bit, quotient
// truncated), low 16 bits; acc[columns] is not part of the row, so the last addition is left
// out.
void WriteRow(const int64_t* accumulators, int32_t columns, const InvariantDivisor& divisor,
              uint16_t* destination) {
    uint64_t total = uint64_t(accumulators[0]);
    for (int32_t x = 0;; ++x) {
        destination[x] = uint16_t(DivideInvariant(total, divisor));
        if (x + 1 == columns) return;
        total += uint64_t(accumulators[x + 1]);
    }
}

constexpr int32_t kPrefetchRows = 8;
constexpr int32_t kLargestPrefetch = 8192;  // bytes per row

// Asks for the cache lines of byteCount (at least 1) bytes from first on.
void PrefetchBytes(const uint16_t* first, int32_t byteCount) {
    const char* bytes = reinterpret_cast<const char*>(first);
    for (int32_t offset = 0; offset < byteCount; offset += 64)
        _mm_prefetch(bytes + offset, _MM_HINT_T0);
    _mm_prefetch(bytes + byteCount - 1, _MM_HINT_T0);
}

// The plan of a request and what its method prepares once per request.
struct RequestPaths {
    ConvolutionPlan plan;
    const ColumnSumRowPlan* rowPlan;  // for ConvolutionMethod::kColumnSums
    // For the change lists: output column 0's sums carried down the rows, or null to form
    // each row's sum in full.
    const VerticalChanges* verticalChanges;
};

// A tile of a kernel whose rows are all alike and whose sums stay below 2^32, 1 to
// kTileColumns columns: the same host calls as by the change lists; the accumulators are
// cleared but not used, the column-sum row writes the outputs itself.
void ConvolveTileByColumnSums32(const uint16_t* topLeft, ptrdiff_t sourceSamples,
                                uint16_t* destination, ptrdiff_t destinationSamples,
                                int32_t rows, int32_t columns, const SparseKernel& kernel,
                                const RequestPaths& paths, int64_t* accumulators) {
    ColumnSums32 sums;
    const uint16_t* spanTopLeft = topLeft + paths.plan.row.start;
    const ptrdiff_t lastKernelRow = ptrdiff_t(kernel.kernelRows - 1) * sourceSamples;
    StartColumnSums32(sums, *paths.rowPlan, spanTopLeft, sourceSamples, kernel.kernelRows,
                      columns);
    const int32_t rowBytes = int32_t(sizeof(uint16_t)) * (paths.rowPlan->length + columns - 1);
    for (int32_t y = 0; y < rows; ++y) {
        // The source row that enters kPrefetchRows rows further down: each row's columns are
        // a short run far from the last, which the processor does not foresee by itself.
        if (y + kPrefetchRows < rows) {
            PrefetchBytes(spanTopLeft + lastKernelRow + kPrefetchRows * sourceSamples, rowBytes);
            PrefetchBytes(destination + kPrefetchRows * destinationSamples,
                          int32_t(sizeof(uint16_t)) * columns);
        }
        ClearAccumulators(accumulators, columns);
        if (y == 0)
            paths.plan.columnSumRowStep(*paths.rowPlan, sums.sums(), nullptr, nullptr, columns,
                                        destination);
        else
            paths.plan.columnSumRowStep(*paths.rowPlan, sums.sums(),
                                        spanTopLeft + lastKernelRow,
                                        spanTopLeft - sourceSamples, columns, destination);
        spanTopLeft += sourceSamples;
        destination += destinationSamples;
    }
}

// A tile of a kernel whose rows are all alike, 1 to kTileColumns columns: the same host calls
// and the same sums as by the rows' change lists, from one 64-bit column sum per source column.
void ConvolveTileByColumnSums(const uint16_t* topLeft, ptrdiff_t sourceSamples,
                              uint16_t* destination, ptrdiff_t destinationSamples, int32_t rows,
                              int32_t columns, const SparseKernel& kernel,
                              const UniformRow& uniformRow, const InvariantDivisor& divisor,
                              int64_t* accumulators) {
    ColumnSums sums;
    for (int32_t y = 0; y < rows; ++y) {
        ClearAccumulators(accumulators, columns);
        if (y == 0)
            StartColumnSums(sums, uniformRow, topLeft, sourceSamples, kernel.kernelRows, columns);
        else
            MoveColumnSumsDown(sums, uniformRow, topLeft, sourceSamples, kernel.kernelRows);
        accumulators[0] = int64_t(kernel.divisor >> 1);
        AccumulateFromColumnSums(sums, uniformRow, columns, accumulators);
        WriteRow(accumulators, columns, divisor, destination);
        topLeft += sourceSamples;
        destination += destinationSamples;
    }
}

// One tile of 0 to kTileColumns columns (0 only for a request of 0 columns), all rows, by the
// request's plan: a complete request of its own.
void ConvolveTile(const uint16_t* source, uint16_t* destination, int32_t rows, int32_t columns,
                  int32_t sourceStride, int32_t destinationStride, const SparseKernel& kernel,
                  const RequestPaths& paths) {
    const ptrdiff_t sourceSamples = PlaneFromByteStride(source, sourceStride).step;
    const ptrdiff_t destinationSamples = PlaneFromByteStride(destination, destinationStride).step;
    const uint16_t* topLeft = source - (kernel.kernelColumns >> 1) -
                              ptrdiff_t(kernel.kernelRows >> 1) * sourceSamples;
    if (paths.plan.method == ConvolutionMethod::kHostCopy) {
        CopyRectangleThroughHost(topLeft, destination, rows, columns, int32_t(sizeof(uint16_t)),
                                 sourceStride, destinationStride);
        return;
    }
    if (paths.plan.method == ConvolutionMethod::kNothing) return;

    int64_t accumulators[kTileColumns];  // one output row of the tile
    if (paths.plan.method == ConvolutionMethod::kRowClearsOnly) {
        for (int32_t y = 0; y < rows; ++y) ClearAccumulators(accumulators, columns);
        return;
    }
    const InvariantDivisor divisor = MakeInvariantDivisor(kernel.divisor);
    const InvariantDivisor32 narrowDivisor = MakeInvariantDivisor32(kernel.divisor);
    if (paths.plan.method == ConvolutionMethod::kColumnSums) {
        ConvolveTileByColumnSums32(topLeft, sourceSamples, destination, destinationSamples, rows,
                                   columns, kernel, paths, accumulators);
        return;
    }
    if (paths.plan.method == ConvolutionMethod::kWideColumnSums) {
        ConvolveTileByColumnSums(topLeft, sourceSamples, destination, destinationSamples, rows,
                                 columns, kernel, paths.plan.row, divisor, accumulators);
        return;
    }
    uint64_t firstColumnSum = 0;
    const ptrdiff_t lastKernelRow = ptrdiff_t(kernel.kernelRows - 1) * sourceSamples;
    // A row's reach, capped: the lists of a very wide kernel need not be fetched in full.
    const int64_t reach = int64_t(sizeof(uint16_t)) * (int64_t(kernel.kernelColumns) + columns - 1);
    const int32_t rowBytes = int32_t(reach < kLargestPrefetch ? reach : kLargestPrefetch);
    for (int32_t y = 0; y < rows; ++y) {
        // The kernel's bottom row and the output row kPrefetchRows rows further down.
        if (y + kPrefetchRows < rows) {
            PrefetchBytes(topLeft + lastKernelRow + kPrefetchRows * sourceSamples, rowBytes);
            PrefetchBytes(destination + kPrefetchRows * destinationSamples,
                          int32_t(sizeof(uint16_t)) * columns);
        }
        ClearAccumulators(accumulators, columns);
        if (y == 0 || paths.verticalChanges == nullptr)
            firstColumnSum = FirstColumnSum(kernel, topLeft, sourceSamples);
        else
            firstColumnSum += FirstColumnSumChange(*paths.verticalChanges, topLeft, sourceSamples);
        accumulators[0] = int64_t(kernel.divisor >> 1) + int64_t(firstColumnSum);
        paths.plan.changeListStep(topLeft, sourceSamples, kernel.kernelRows, kernel.changes,
                                  columns, accumulators);
        if (paths.plan.method == ConvolutionMethod::kNarrowChangeLists)
            paths.plan.narrowRowOutput(accumulators, columns, narrowDivisor, destination);
        else
            WriteRow(accumulators, columns, divisor, destination);
        topLeft += sourceSamples;
        destination += destinationSamples;
    }
}

}  // namespace

void SparseKernelConvolve16(const void* source, void* destination, int32_t rows,
                            int32_t columns, int32_t sourceStride, int32_t destinationStride,
                            const void* params) {
    const SparseKernel& kernel = *static_cast<const ConvolutionParams*>(params)->kernel;
    // Every method that computes outputs gives the same bits. An empty kernel, or a request
    // without outputs, reads no more of the kernel than its sizes and divisor.
    RequestPaths paths{};
    paths.plan = PlanConvolution(kernel, rows, columns, ProcessorIsa());
    ColumnSumRowPlan rowPlan;
    VerticalChanges verticalChanges;
    if (paths.plan.method == ConvolutionMethod::kColumnSums) {
        MakeColumnSumRowPlan(paths.plan.row, kernel.divisor, &rowPlan);
        paths.rowPlan = &rowPlan;
    }
    if ((paths.plan.method == ConvolutionMethod::kChangeLists ||
         paths.plan.method == ConvolutionMethod::kNarrowChangeLists) &&
        rows > 1 && FindVerticalChanges(kernel, &verticalChanges))
        paths.verticalChanges = &verticalChanges;
    const auto* tileSource = static_cast<const uint16_t*>(source);
    auto* tileDestination = static_cast<uint16_t*>(destination);
    // Tiles left to right: full tiles of kTileColumns while more remain, then the last 1 to
    // kTileColumns columns (or the whole request when it has no more than that).
    int32_t columnsLeft = columns;
    while (columnsLeft > kTileColumns) {
        ConvolveTile(tileSource, tileDestination, rows, kTileColumns, sourceStride,
                     destinationStride, kernel, paths);
        tileSource += kTileColumns;
        tileDestination += kTileColumns;
        columnsLeft -= kTileColumns;
    }
    ConvolveTile(tileSource, tileDestination, rows, columnsLeft, sourceStride, destinationStride,
                 kernel, paths);
}
