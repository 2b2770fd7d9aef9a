// The convolution family's code paths by name (bench/path_benchmarks.h): each change-list step
// on the 16-bit scene for the disc kernels, over the scene's rows in tiles of kTileColumns as
// the entry walks them. Only the step is timed: the accumulators are cleared here instead of
// through the host, and the first-column sums (not part of the step) are left out. Box kernels
// do not take the change lists in the module (they go by column sums), so they have no entry
// here.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/bench_scene.h"
#include "tests/support/module_kernel.h"
#include "bench/path_benchmarks.h"
#include "convolution/change_list_step.h"
#include "convolution/column_sum_rows.h"
#include "convolution/convolution_plan.h"
#include "convolution/invariant_division.h"
#include "convolution/uniform_rows.h"
#include "host/sparse_kernel.h"

namespace bench {

namespace {

int32_t PairCount(const host::SparseKernel& kernel) {
    int32_t pairs = 0;
    const int16_t* next = kernel.changes.data();
    for (int k = 0; k < kernel.rows; ++k) {
        const int32_t count = *next++;
        if (count <= 0) continue;
        pairs += count;
        next += 2 * ptrdiff_t(count);
    }
    return pairs;
}

void ChangeListStepOnScene(benchmark::State& state, ChangeListStep step, bool plain,
                           int diameter) {
    host::SparseKernel kernel;  // built in place: the record points into it
    host::MakeDiscKernel(kernel, diameter);
    const ScenePlane<uint16_t>& scene = Scene16();
    // The plain formula costs one multiply-add per pair and output: a part of the rows keeps
    // an iteration short (the rate per output does not depend on the row count).
    const int rows = plain ? RowsForWork(PairCount(kernel), kSceneColumns, kSceneRows, 2.5e8)
                           : kSceneRows;
    const ptrdiff_t stride = scene.RowLength();
    int64_t accumulators[kTileColumns];
    for (auto _ : state) {
        for (int tileStart = 0; tileStart < kSceneColumns; tileStart += kTileColumns) {
            const int32_t columns = std::min(kTileColumns, int32_t(kSceneColumns - tileStart));
            const uint16_t* topLeft = &scene.storage[scene.Index(
                -(kernel.rows >> 1), tileStart - (kernel.columns >> 1))];
            for (int y = 0; y < rows; ++y) {
                std::fill(accumulators, accumulators + columns, int64_t(0));
                step(topLeft, stride, kernel.rows, kernel.changes.data(), columns, accumulators);
                benchmark::DoNotOptimize(accumulators);
                topLeft += stride;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel("change-list step only: no first-column sums, no host calls");
    ReportPixelRate(state, double(rows) * kSceneColumns);
}

void ColumnSumRowsOnScene(benchmark::State& state, ColumnSumRowStep step, int diameter) {
    host::SparseKernel kernel;  // built in place: the record points into it
    host::MakeBoxKernel(kernel, diameter, diameter);
    const SparseKernel moduleKernel = ModuleKernelOf(kernel.record);
    const ConvolutionPlan plan =
        PlanConvolution(moduleKernel, kSceneRows, kSceneColumns, ProcessorIsa());
    if (plan.method != ConvolutionMethod::kColumnSums)
        return state.SkipWithError("the box does not take the 32-bit column sums");
    static ColumnSumRowPlan rowPlan;
    static ColumnSums32 sums;
    MakeColumnSumRowPlan(plan.row, kernel.divisor, &rowPlan);
    const ScenePlane<uint16_t>& scene = Scene16();
    const ptrdiff_t stride = scene.RowLength();
    static std::vector<uint16_t> destination(size_t(kSceneRows) * size_t(kSceneColumns));
    for (auto _ : state) {
        for (int tileStart = 0; tileStart < kSceneColumns; tileStart += kTileColumns) {
            const int32_t columns = std::min(kTileColumns, int32_t(kSceneColumns - tileStart));
            const uint16_t* spanTopLeft = &scene.storage[scene.Index(
                -(kernel.rows >> 1), tileStart - (kernel.columns >> 1) + plan.row.start)];
            StartColumnSums32(sums, rowPlan, spanTopLeft, stride, kernel.rows, columns);
            uint16_t* row = destination.data() + tileStart;
            for (int y = 0; y < kSceneRows; ++y) {
                step(rowPlan, sums.sums(),
                     y == 0 ? nullptr : spanTopLeft + ptrdiff_t(kernel.rows - 1) * stride,
                     y == 0 ? nullptr : spanTopLeft - stride, columns, row);
                spanTopLeft += stride;
                row += kSceneColumns;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel("column-sum rows only: no host calls, no prefetch");
    ReportPixelRate(state, double(kSceneRows) * kSceneColumns);
}

// The 32-bit output step of the change lists over the scene's rows in tiles: running sums and
// divisor of a disc of diameter 31 on samples up to 32768.
void NarrowRowOutputOnScene(benchmark::State& state, NarrowRowOutput output) {
    const uint32_t divisor = 709;  // the disc's weight count
    const InvariantDivisor32 invariant = MakeInvariantDivisor32(divisor);
    int64_t accumulators[kTileColumns];
    accumulators[0] = int64_t(divisor) * 16000;
    for (int32_t x = 1; x < kTileColumns; ++x) accumulators[x] = int64_t((x * 7919) % 4001) - 2000;
    static std::vector<uint16_t> destination(size_t(kSceneRows) * size_t(kSceneColumns));
    for (auto _ : state) {
        for (int tileStart = 0; tileStart < kSceneColumns; tileStart += kTileColumns) {
            const int32_t columns = std::min(kTileColumns, int32_t(kSceneColumns - tileStart));
            uint16_t* row = destination.data() + tileStart;
            for (int y = 0; y < kSceneRows; ++y) {
                output(accumulators, columns, invariant, row);
                row += kSceneColumns;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel("output step only");
    ReportPixelRate(state, double(kSceneRows) * kSceneColumns);
}

}  // namespace

void RegisterConvolutionPathBenchmarks(Family family) {
    if (family == Family::kConvolveBox) {
        for (int diameter : kDiscDiameters)
            RegisterPaths(family, kColumnSumRowPaths, "diameter", diameter,
                          [diameter](benchmark::State& state, ColumnSumRowStep step) {
                              ColumnSumRowsOnScene(state, step, diameter);
                          });
        return;
    }
    if (family != Family::kConvolveDisc) return;
    RegisterPaths(family, kNarrowRowOutputPaths, "tile", kTileColumns,
                  [](benchmark::State& state, NarrowRowOutput output) {
                      NarrowRowOutputOnScene(state, output);
                  });
    for (int diameter : kDiscDiameters)
        RegisterPaths(family, kChangeListPaths, "diameter", diameter,
                      [diameter](benchmark::State& state, ChangeListStep step) {
                          // The table's first entry is the plain formula.
                          ChangeListStepOnScene(state, step,
                                                step == kChangeListPaths[0].function, diameter);
                      });
}

}  // namespace bench
