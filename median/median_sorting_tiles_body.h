// The median by sorting networks over tiles of output rows on vector lanes: the networks
// (median_tile_networks.h, which also tells the method) run over a set of lanes. The SSE2 and
// the AVX2 files of the 8-bit and of the 16-bit median each instantiate it for their own
// registers and samples; the body knows nothing of the sample width beyond the lanes it is
// given, which meet TileLanes (median_lane_concepts.h).
//
// Everything here has internal linkage on purpose: each including file compiles its own copy
// for its own instruction set, so no AVX2 code can be merged into the baseline's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/plane_ref.h"
#include "median/median_lane_concepts.h"
#include "median/median_tile_heights.h"
#include "median/median_tile_networks.h"

namespace {
namespace sorting_tiles {

template <TileLanes Lanes, const auto& kNet, size_t I>
[[gnu::always_inline]] inline void RunStep(typename Lanes::Vector* p) {
    constexpr Step kStep = kNet.steps[I];
    if constexpr (kStep.keep == 3) {
        const auto smaller = Lanes::Min(p[kStep.low], p[kStep.high]);
        p[kStep.high] = Lanes::Max(p[kStep.low], p[kStep.high]);
        p[kStep.low] = smaller;
    } else if constexpr (kStep.keep == 1) {
        p[kStep.low] = Lanes::Min(p[kStep.low], p[kStep.high]);
    } else {
        p[kStep.high] = Lanes::Max(p[kStep.low], p[kStep.high]);
    }
}

// The steps go through a braced list, not a fold over the comma: a list is evaluated left to
// right as well, and it does not nest one expression per step, which for networks of several
// hundred steps passes clang's limit on expression depth (256).
template <TileLanes Lanes, const auto& kNet, size_t... I>
[[gnu::always_inline]] inline void RunSteps(typename Lanes::Vector* p, std::index_sequence<I...>) {
    const int stepsInOrder[] = {(RunStep<Lanes, kNet, I>(p), 0)...};
    (void)stepsInOrder;
}

// Applies a network's steps in their order to the wires p.
template <TileLanes Lanes, const auto& kNet>
[[gnu::always_inline]] inline void Run(typename Lanes::Vector* p) {
    RunSteps<Lanes, kNet>(p, std::make_index_sequence<kNet.steps.size()>{});
}

// Copies wires, to[i] = from[kNet.order[i]] (a network's results in ascending order; from[i]
// in CopyWires), written out in full: with every index a constant the compiler can keep the
// wires where they are instead of copying arrays through memory.
template <class Vector, const auto& kNet, size_t... I>
[[gnu::always_inline]] inline void GatherWires(Vector* to, const Vector* from,
                                               std::index_sequence<I...>) {
    const int copies[] = {(to[I] = from[kNet.order[I]], 0)...};
    (void)copies;
}

template <class Vector, size_t... I>
[[gnu::always_inline]] inline void CopyWires(Vector* to, const Vector* from,
                                             std::index_sequence<I...>) {
    const int copies[] = {(to[I] = from[I], 0)...};
    (void)copies;
}

// Scratch: the runs of every level for one strip, one row per kept rank of each level, each
// row as long as the strip's source columns. The strip is as wide as the scratch allows; a
// narrower one costs only the start-up of its 2r extra columns. 8-bit runs: a larger scratch
// than 64 KiB measured no faster. 16-bit runs take twice the bytes per column, and at radius 10
// a strip of 64 KiB would hold fewer outputs than its start-up columns: they get 96 KiB (128
// measured no faster).
template <typename Sample>
constexpr size_t kScratchBytes = sizeof(Sample) == 1 ? 64 * 1024 : 96 * 1024;

template <TileLanes Lanes, int R, int T>
struct RunScratch {
    using Sample = typename Lanes::Sample;
    static constexpr int RowsBelow(int level) {
        int rows = 0;
        for (int j = 0; j < level; ++j) rows += RunSizes<R, T>(j).kept.size;
        return rows;
    }
    static constexpr std::array<int, 6> kRowsBelow = {RowsBelow(0), RowsBelow(1), RowsBelow(2),
                                                      RowsBelow(3), RowsBelow(4), RowsBelow(5)};
    static constexpr int kRows = kRowsBelow[Shape<R, T>::kTopLevel + 1];
    static constexpr int kRowLength = [] {
        const int fit = int(kScratchBytes<Sample> / sizeof(Sample)) / kRows;
        return fit < 1024 + 2 * R ? fit : 1024 + 2 * R;
    }();
    static constexpr int32_t kStripColumns = kRowLength - 2 * R;  // outputs per strip
    static_assert(kStripColumns >= 2 * Lanes::kCount, "a strip must hold two vectors of outputs");
    Sample samples[kRows][kRowLength];
    const Sample* Row(int level, int rank) const { return samples[kRowsBelow[level] + rank]; }
    Sample* Row(int level, int rank) { return samples[kRowsBelow[level] + rank]; }
};

// The moved-back vector loop: calls body(at) for at = 0, kCount, ... over `count` positions
// (at least kCount), the last moved back to end at position count - 1. A few positions are done
// twice, with the same results, and nothing beyond them is touched.
template <TileLanes Lanes, typename Body>
[[gnu::always_inline]] inline void ForEachVector(int32_t count, Body body) {
    for (int32_t x = 0; x < count; x += Lanes::kCount)
        body(x < count - Lanes::kCount ? x : count - Lanes::kCount);
}

// Level 0: sorts the core segments of strip columns 0 to stripColumns - 1, whose first core
// sample is at `top` (source rows `step` apart).
template <TileLanes Lanes, int R, int T>
inline void SortCores(const typename Lanes::Sample* top, ptrdiff_t step, int32_t stripColumns,
                      RunScratch<Lanes, R, T>& scratch) {
    using L = LevelNetwork<R, T, 0>;
    ForEachVector<Lanes>(stripColumns, [&](int32_t at) {
        typename Lanes::Vector p[L::kInputs];
        for (int q = 0; q < L::kInputs; ++q) p[q] = Lanes::Load(top + q * step + at);
        Run<Lanes, L::kNet>(p);
        for (size_t q = 0; q < L::kNet.order.size(); ++q)
            Lanes::StoreKept(scratch.Row(0, int(q)) + at, p[L::kNet.order[q]]);
    });
}

// Level j from level j - 1, for every strip column whose run of 2^j columns lies in the strip.
template <TileLanes Lanes, int R, int T, int kLevel>
inline void MergeRuns(int32_t stripColumns, RunScratch<Lanes, R, T>& scratch) {
    using L = LevelNetwork<R, T, kLevel>;
    constexpr int kHalf = L::kInputs / 2;
    constexpr int32_t kApart = 1 << (kLevel - 1);
    ForEachVector<Lanes>(stripColumns - 2 * kApart + 1, [&](int32_t at) {
        typename Lanes::Vector p[L::kInputs];
        for (int q = 0; q < kHalf; ++q) {
            p[q] = Lanes::LoadKept(scratch.Row(kLevel - 1, q) + at);
            p[kHalf + q] = Lanes::LoadKept(scratch.Row(kLevel - 1, q) + at + kApart);
        }
        Run<Lanes, L::kNet>(p);
        for (size_t q = 0; q < L::kNet.order.size(); ++q)
            Lanes::StoreKept(scratch.Row(kLevel, int(q)) + at, p[L::kNet.order[q]]);
    });
}

template <TileLanes Lanes, int R, int T, int... kLevels>
[[gnu::always_inline]] inline void MergeAllRuns(int32_t stripColumns,
                                                RunScratch<Lanes, R, T>& scratch,
                                                std::integer_sequence<int, kLevels...>) {
    (MergeRuns<Lanes, R, T, kLevels + 1>(stripColumns, scratch), ...);
}

template <TileLanes Lanes, int R, int T, size_t W>
[[gnu::always_inline]] inline void LoadWire(typename Lanes::Vector* p,
                                            const RunScratch<Lanes, R, T>& scratch, int32_t x) {
    using N = Networks<R, T>;
    // The run that wire W belongs to, and its rank there: only the wires the band reads.
    constexpr int kRun = [] {
        int run = 0;
        while (run + 1 < N::kBandFull.runCount && N::kBandFull.runs[run + 1].wire <= int(W)) ++run;
        return run;
    }();
    constexpr WindowRun kWindowRun = N::kBandFull.runs[kRun];
    if constexpr (N::kBandFull.loaded[W])
        p[W] = Lanes::LoadKept(scratch.Row(kWindowRun.level, int(W) - kWindowRun.wire) + x +
                           kWindowRun.offset);
}

template <TileLanes Lanes, int R, int T, size_t... W>
[[gnu::always_inline]] inline void LoadWindowRuns(typename Lanes::Vector* p,
                                                  const RunScratch<Lanes, R, T>& scratch,
                                                  int32_t x, std::index_sequence<W...>) {
    (LoadWire<Lanes, R, T, W>(p, scratch, x), ...);
}

// Group j0 to j1 of the tile's rows (FinishGroup): `kept` holds what its parent kept, in
// ascending order; rows[i] is own row i, sorted in the order kRow gives. Stores the outputs of
// its rows.
template <TileLanes Lanes, int R, int T, int J0, int J1>
[[gnu::always_inline]] inline void FinishRows(const typename Lanes::Vector* kept,
                                              const typename Lanes::Vector (*rows)[2 * R + 1],
                                              typename Lanes::Sample* output,
                                              ptrdiff_t outputStep) {
    using G = FinishGroup<R, T, J0, J1>;
    using N = Networks<R, T>;
    using Vector = typename Lanes::Vector;
    constexpr int kSize = Shape<R, T>::kSize;
    if constexpr (G::kWhole) {
        FinishRows<Lanes, R, T, J0, (J0 + J1) / 2>(kept, rows, output, outputStep);
        FinishRows<Lanes, R, T, (J0 + J1) / 2 + 1, J1>(kept, rows, output, outputStep);
    } else {
        Vector w[G::kInputs];
        CopyWires(w, kept, std::make_index_sequence<G::kParent.kept.size>{});
        [&]<size_t... M>(std::index_sequence<M...>) {
            const int copies[] = {(GatherWires<Vector, N::kRow>(
                                       w + G::kParent.kept.size + M * kSize,
                                       rows[G::kNewRows[M]], std::make_index_sequence<kSize>{}),
                                   0)...};
            (void)copies;
        }(std::make_index_sequence<G::kNewCount>{});
        Run<Lanes, G::kNet>(w);
        if constexpr (J0 == J1) {
            Lanes::Store(output + J0 * outputStep, w[G::kNet.order[0]]);
        } else {
            Vector mine[G::kNet.order.size()];
            GatherWires<Vector, G::kNet>(mine, w,
                                               std::make_index_sequence<G::kNet.order.size()>{});
            FinishRows<Lanes, R, T, J0, (J0 + J1) / 2>(mine, rows, output, outputStep);
            FinishRows<Lanes, R, T, (J0 + J1) / 2 + 1, J1>(mine, rows, output, outputStep);
        }
    }
}

// kCount outputs of each of the T rows of a tile at output column x of the strip. `source`
// points at the source sample of tile row 0 and output column x, `output` likewise.
template <TileLanes Lanes, int R, int T>
inline void TileColumns(const RunScratch<Lanes, R, T>& scratch, int32_t x,
                        const typename Lanes::Sample* source, ptrdiff_t sourceStep,
                        typename Lanes::Sample* output, ptrdiff_t outputStep) {
    using S = Shape<R, T>;
    using N = Networks<R, T>;
    using Vector = typename Lanes::Vector;
    Vector core[N::kBandFull.wires];
    LoadWindowRuns<Lanes, R, T>(core, scratch, x,
                                std::make_index_sequence<N::kBandFull.wires>{});
    Run<Lanes, N::kBand>(core);
    Vector band[S::kBand];
    GatherWires<Vector, N::kBand>(band, core, std::make_index_sequence<S::kBand>{});

    if constexpr (S::kOwn == 0) {
        Lanes::Store(output, band[0]);
    } else {
        // The own source rows of the tile, each sorted once, counted from tile row 0: index
        // i < T - 1 is row i - r (above the core), index T - 1 + i is row r + 1 + i (below
        // it). Tile row j owns indices j to T - 2 + j.
        Vector rows[2 * (T - 1)][S::kSize];
        for (int i = 0; i < 2 * (T - 1); ++i) {
            const int dy = i < T - 1 ? i - R : R + 1 + (i - (T - 1));
            for (int dx = -R; dx <= R; ++dx)
                rows[i][dx + R] = Lanes::Load(source + dy * sourceStep + dx);
            Run<Lanes, N::kRow>(rows[i]);
        }
        FinishRows<Lanes, R, T, 0, T - 1>(band, rows, output, outputStep);
    }
}

// One strip of output columns [0, width), width kCount to kStripColumns, rows at least T.
template <TileLanes Lanes, int R, int T>
void MedianStrip(PlaneRef<const typename Lanes::Sample> source,
                 PlaneRef<typename Lanes::Sample> destination, int32_t rows, int32_t width,
                 RunScratch<Lanes, R, T>& scratch) {
    const int32_t stripColumns = width + 2 * R;
    for (int32_t y = 0; y < rows; y += T) {
        // The last tile is moved up to end at the last row; its rows already written are
        // written again with the same samples.
        const int32_t top = y < rows - T ? y : rows - T;
        const auto* sourceRow = source.origin + top * source.step;
        SortCores<Lanes, R, T>(sourceRow + (T - 1 - R) * source.step - R, source.step,
                               stripColumns, scratch);
        MergeAllRuns<Lanes, R, T>(stripColumns, scratch,
                                  std::make_integer_sequence<int, Shape<R, T>::kTopLevel>{});
        auto* outputRow = destination.origin + top * destination.step;
        ForEachVector<Lanes>(width, [&](int32_t at) {
            TileColumns<Lanes, R, T>(scratch, at, sourceRow + at, source.step, outputRow + at,
                                     destination.step);
        });
    }
}

// The whole plane: rows at least T, columns at least kCount.
template <TileLanes Lanes, int R, int T>
void MedianPlane(PlaneRef<const typename Lanes::Sample> source,
                 PlaneRef<typename Lanes::Sample> destination, int32_t rows, int32_t columns) {
    RunScratch<Lanes, R, T> scratch;
    constexpr int32_t kWidest = RunScratch<Lanes, R, T>::kStripColumns;
    for (int32_t x = 0; x < columns; x += kWidest) {
        // A last strip narrower than a vector is moved back to be one vector wide.
        int32_t start = x, width = columns - x < kWidest ? columns - x : kWidest;
        if (width < Lanes::kCount) {
            start = columns - Lanes::kCount;
            width = Lanes::kCount;
        }
        MedianStrip<Lanes, R, T>({source.origin + start, source.step},
                                 {destination.origin + start, destination.step}, rows, width,
                                 scratch);
    }
}

// The whole plane at one of the radii kFirst to kLast (a radius above kLast takes kLast's
// networks, one below kFirst kFirst's: callers pass only radii in range): the radius picks the
// networks built for it, once for every lane width.
template <TileLanes Lanes, int kFirst, int kLast>
void MedianPlaneAtRadius(int32_t radius, PlaneRef<const typename Lanes::Sample> source,
                         PlaneRef<typename Lanes::Sample> destination, int32_t rows,
                         int32_t columns) {
    if constexpr (kFirst < kLast) {
        if (radius > kFirst)
            return MedianPlaneAtRadius<Lanes, kFirst + 1, kLast>(radius, source, destination,
                                                                 rows, columns);
    }
    MedianPlane<Lanes, kFirst, TileHeight<typename Lanes::Sample>(kFirst)>(source, destination,
                                                                           rows, columns);
}

}  // namespace sorting_tiles
}  // namespace
