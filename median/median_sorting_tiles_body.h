// The median by sorting networks over tiles of output rows, written once over a set of vector
// lanes: the SSE2 and the AVX2 files of the 8-bit and of the 16-bit median each instantiate it
// for their own registers and samples. The body knows nothing of the sample width beyond the
// lanes it is given.
//
// A Lanes type (median_lanes8.h, median_lanes16.h) gives: Sample, Vector, kCount (samples per
// vector); Load of a vector of source samples and Store of a vector of output samples at any
// address, each mapping between the samples and the lanes' own form of them (16-bit lanes on
// SSE2 hold them moved by 32768, since SSE2 compares 16-bit lanes as signed numbers); LoadKept
// and StoreKept of a vector in the lanes' own form, for the scratch runs; Min and Max of two
// vectors, lane by lane. Store may apply any non-decreasing map to the medians (the 16-bit
// median's clamp of samples above 32768 to 32768): a median commutes with such a map, so
// clamping the one output equals clamping the (2r + 1)^2 samples of its window.
//
// The method, for a window of k = 2r + 1 rows and columns and a tile of T output rows y to
// y + T - 1 (the lanes of a vector are kCount neighbouring output columns):
//  - the core: source rows y + T - 1 - r to y + r lie in the window of every row of the tile.
//    Each source column's core segment (k - T + 1 samples) is sorted once.
//  - runs: for every column c, the sorted core samples of columns c to c + 2^j - 1 (level j),
//    merged from two runs of level j - 1, kept in scratch one row per rank, so that every output
//    whose window holds that run loads it from there at its own offset. A window's k columns
//    are one run of each level whose bit is set in k.
//  - the band: the runs of an output column's window are merged. Every element whose rank among
//    the window's core samples is too far from the median rank ever to be the median is dropped
//    on the way (in the runs too: which ones depends only on a run's size), since each output
//    adds only E = k (T - 1) samples of its own. What remains are the E + 1 core samples of core
//    ranks t - E to t (t = k * k / 2, the rank of the median counted from 0): every core sample
//    of a lower rank lies below the median of each output of the tile, every one of a higher
//    rank above it. One band serves the T rows.
//  - each output row's own samples are T - 1 source rows of k samples; the tile's 2 (T - 1)
//    such rows are sorted once. The tile's rows are halved, recursively: each half merges the
//    own rows all of its rows hold into what the larger group kept, once for all of them, and
//    keeps only what can still be the middle one of the 2E + 1 for any of them; a single row
//    ends with that one.
// Every step is a comparator network, so the result is the order statistic of rank t of the
// window, exactly the sample the histogram search finds: the output is the same bit for bit.
// The networks are Batcher's odd-even merges, built and pruned at compile time.
//
// Everything here has internal linkage on purpose: each including file compiles its own copy
// for its own instruction set, so no AVX2 code can be merged into the baseline's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/plane_ref.h"

namespace {
namespace sorting_tiles {

// ---- The networks, built at compile time ----------------------------------------------------

// Room for the networks while they are built: the window's core samples, k (k - T + 1) (550 at
// the largest window served, k = 25, T = 4), and the comparators before pruning. Only the pruned
// networks, cut to their size, reach the object code.
constexpr int kMaxWires = 640;
constexpr int kMaxSteps = 24000;

// A comparator on two wires; `keep` says which of its results are used later: 1 the smaller
// (left on wire `low`), 2 the larger (left on wire `high`), 3 both.
struct Step {
    uint16_t low = 0, high = 0;
    uint8_t keep = 3;
};

struct WireList {
    std::array<uint16_t, kMaxWires> wire{};
    int size = 0;
    constexpr void Push(int w) { wire[size++] = uint16_t(w); }
};

struct Network {
    std::array<Step, kMaxSteps> steps{};
    int count = 0;
    constexpr void Add(int low, int high) { steps[count++] = Step{uint16_t(low), uint16_t(high), 3}; }
};

// Batcher's odd-even merge of two sorted lists of wires of any sizes: merges the even-indexed
// and the odd-indexed elements of both separately, interleaves the results and orders each
// odd position with the next one. Returns the wires in ascending order of their values.
constexpr WireList Merge(Network& net, const WireList& a, const WireList& b) {
    if (a.size == 0) return b;
    if (b.size == 0) return a;
    if (a.size == 1 && b.size == 1) {
        net.Add(a.wire[0], b.wire[0]);
        WireList out;
        out.Push(a.wire[0]);
        out.Push(b.wire[0]);
        return out;
    }
    WireList aEven, aOdd, bEven, bOdd;
    for (int i = 0; i < a.size; ++i) (i % 2 ? aOdd : aEven).Push(a.wire[i]);
    for (int i = 0; i < b.size; ++i) (i % 2 ? bOdd : bEven).Push(b.wire[i]);
    const WireList even = Merge(net, aEven, bEven);
    const WireList odd = Merge(net, aOdd, bOdd);
    WireList out;
    for (int i = 0; i < even.size || i < odd.size; ++i) {
        if (i < even.size) out.Push(even.wire[i]);
        if (i < odd.size) out.Push(odd.wire[i]);
    }
    for (int p = 1; p + 1 < out.size; p += 2) net.Add(out.wire[p], out.wire[p + 1]);
    return out;
}

// Batcher's merge sort of a list of wires.
constexpr WireList Sort(Network& net, const WireList& list) {
    if (list.size <= 1) return list;
    WireList first, second;
    for (int i = 0; i < list.size; ++i) (i < list.size / 2 ? first : second).Push(list.wire[i]);
    return Merge(net, Sort(net, first), Sort(net, second));
}

// Marks which results of each step are used, from the wires needed at the end backwards, and
// drops the steps none of whose results are.
constexpr void KeepOnlyNeeded(Network& net, const WireList& needed) {
    std::array<bool, kMaxWires> live{};
    for (int i = 0; i < needed.size; ++i) live[needed.wire[i]] = true;
    for (int s = net.count - 1; s >= 0; --s) {
        Step step = net.steps[s];
        step.keep = uint8_t((live[step.low] ? 1 : 0) | (live[step.high] ? 2 : 0));
        if (step.keep == 0) {
            net.steps[s].keep = 0;
            continue;
        }
        live[step.low] = live[step.high] = true;
        net.steps[s] = step;
    }
    int to = 0;
    for (int s = 0; s < net.count; ++s)
        if (net.steps[s].keep != 0) net.steps[to++] = net.steps[s];
    net.count = to;
}

// A sorted part of the core while the band is merged: its kept wires, the number of core
// samples it stands for and how many of its lowest ones were dropped.
struct Part {
    WireList kept;
    int samples = 0;
    int droppedBelow = 0;
};

// Drops the elements of `part` whose rank among all `total` core samples cannot lie in
// [lowest, highest]: element q of the kept list has rank droppedBelow + q within the part, so
// its core rank lies between that and that plus the samples outside the part.
constexpr Part Prune(const Part& part, int total, int lowest, int highest) {
    Part out;
    out.samples = part.samples;
    out.droppedBelow = part.droppedBelow;
    bool first = true;
    for (int q = 0; q < part.kept.size; ++q) {
        const int rank = part.droppedBelow + q;
        if (rank <= highest && rank + (total - part.samples) >= lowest) {
            if (first) out.droppedBelow = rank;
            first = false;
            out.kept.Push(part.kept.wire[q]);
        }
    }
    return out;
}

// The shape of the work for radius R and tile height T.
template <int R, int T>
struct Shape {
    static constexpr int kSize = 2 * R + 1;                  // k
    static constexpr int kCore = kSize - T + 1;              // core samples per column
    static constexpr int kCoreSamples = kSize * kCore;       // core samples per output column
    static constexpr int kOwn = kSize * (T - 1);             // E, each output's own samples
    static constexpr int kMedianRank = kSize * kSize / 2;    // t
    static constexpr int kBand = kOwn + 1;
    static constexpr int kLowest = kMedianRank - kOwn;       // the band's core ranks
    static constexpr int kHighest = kMedianRank;
    // Runs of 2^j neighbouring columns for j = 0 to kTopLevel: the window's k columns are one run
    // of each level whose bit is set in k.
    static constexpr int kTopLevel = kSize >= 16 ? 4 : kSize >= 8 ? 3 : kSize >= 4 ? 2 : 1;
    static_assert(T >= 1 && kCore >= 1 && kCoreSamples <= kMaxWires);
    static_assert(kLowest >= 0, "the band must start at a core rank of 0 or more");
};

// The size of a part after pruning, from sizes alone (as Prune drops wires).
constexpr Part PruneSizes(Part part, int total, int lowest, int highest) {
    Part out;
    out.samples = part.samples;
    out.droppedBelow = part.droppedBelow;
    bool first = true;
    for (int q = 0; q < part.kept.size; ++q) {
        const int rank = part.droppedBelow + q;
        if (rank <= highest && rank + (total - part.samples) >= lowest) {
            if (first) out.droppedBelow = rank;
            first = false;
            ++out.kept.size;
        }
    }
    return out;
}

// The run of level j: the core samples of 2^j neighbouring columns, sorted, with those that can
// never be in the band dropped (which depends only on the run's size, not on where it lies in
// a window). Only the sizes; the wires are those of the level's network.
template <int R, int T>
constexpr Part RunSizes(int level) {
    using S = Shape<R, T>;
    Part part;
    part.samples = S::kCore;
    part.kept.size = S::kCore;
    part = PruneSizes(part, S::kCoreSamples, S::kLowest, S::kHighest);
    for (int j = 1; j <= level; ++j) {
        Part merged;
        merged.samples = 2 * part.samples;
        merged.droppedBelow = 2 * part.droppedBelow;
        merged.kept.size = 2 * part.kept.size;
        part = PruneSizes(merged, S::kCoreSamples, S::kLowest, S::kHighest);
    }
    return part;
}

// A network with the wires that hold its results, in ascending order of their values.
struct OrderedNetwork {
    Network net;
    WireList order;
};

// Level 0 sorts a column's core segment (wires 0 to kCore - 1, in source row order); level j
// merges the runs of level j - 1 at columns c (wires 0 to a - 1) and c + 2^(j-1) (wires a to
// 2a - 1) into the run of level j at column c.
template <int R, int T>
constexpr OrderedNetwork BuildLevel(int level) {
    using S = Shape<R, T>;
    OrderedNetwork out;
    Part part;
    if (level == 0) {
        WireList wires;
        for (int w = 0; w < S::kCore; ++w) wires.Push(w);
        part.kept = Sort(out.net, wires);
        part.samples = S::kCore;
    } else {
        const Part below = RunSizes<R, T>(level - 1);
        WireList first, second;
        for (int q = 0; q < below.kept.size; ++q) {
            first.Push(q);
            second.Push(below.kept.size + q);
        }
        part.kept = Merge(out.net, first, second);
        part.samples = 2 * below.samples;
        part.droppedBelow = 2 * below.droppedBelow;
    }
    part = Prune(part, S::kCoreSamples, S::kLowest, S::kHighest);
    out.order = part.kept;
    KeepOnlyNeeded(out.net, out.order);
    return out;
}

// Merges parts[0 .. count - 1], each sorted, into one: always the two with the fewest kept
// wires next, each merge pruned to the ranks (of `total` samples) that can still be the median
// (Prune with lowest and highest). Returns the kept wires of the last part, ascending.
template <size_t N>
constexpr WireList MergeSmallestFirst(Network& net, std::array<Part, N>& parts, int count,
                                      int total, int lowest, int highest) {
    while (count > 1) {
        for (int pass = 0; pass < 2; ++pass) {
            int smallest = pass;
            for (int i = pass + 1; i < count; ++i)
                if (parts[i].kept.size < parts[smallest].kept.size) smallest = i;
            std::swap(parts[pass], parts[smallest]);
        }
        Part merged;
        merged.kept = Merge(net, parts[0].kept, parts[1].kept);
        merged.samples = parts[0].samples + parts[1].samples;
        merged.droppedBelow = parts[0].droppedBelow + parts[1].droppedBelow;
        parts[0] = Prune(merged, total, lowest, highest);
        parts[1] = parts[count - 1];
        --count;
    }
    return parts[0].kept;
}

// The window of an output column: one run per bit set in k, from the highest level down; run i
// starts `offset` columns into the window and its wires start at `wire`.
struct WindowRun {
    int level = 0, offset = 0, wire = 0;
};

struct BandNetwork {
    Network net;
    WireList band;  // the band's wires, in ascending order
    std::array<WindowRun, 5> runs{};
    int runCount = 0;
    int wires = 0;
    std::array<bool, kMaxWires> loaded{};  // the input wires any step or the band reads
};

// The runs of the window merged, two smallest parts at a time, down to the band, dropping on
// the way every element whose core rank cannot lie in the band.
template <int R, int T>
constexpr BandNetwork BuildBand() {
    using S = Shape<R, T>;
    BandNetwork out;
    std::array<Part, 5> parts{};
    int count = 0, offset = 0;
    for (int level = S::kTopLevel; level >= 0; --level) {
        if (!(S::kSize & (1 << level))) continue;
        const Part sizes = RunSizes<R, T>(level);
        Part part;
        part.samples = sizes.samples;
        part.droppedBelow = sizes.droppedBelow;
        for (int q = 0; q < sizes.kept.size; ++q) part.kept.Push(out.wires + q);
        out.runs[out.runCount++] = WindowRun{level, offset, out.wires};
        out.wires += sizes.kept.size;
        offset += 1 << level;
        parts[count++] = part;
    }
    out.band = MergeSmallestFirst(out.net, parts, count, S::kCoreSamples, S::kLowest,
                                  S::kHighest);
    KeepOnlyNeeded(out.net, out.band);
    for (int s = 0; s < out.net.count; ++s)
        out.loaded[out.net.steps[s].low] = out.loaded[out.net.steps[s].high] = true;
    for (int i = 0; i < out.band.size; ++i) out.loaded[out.band.wire[i]] = true;
    return out;
}

constexpr OrderedNetwork BuildSort(int n) {
    OrderedNetwork out;
    WireList wires;
    for (int w = 0; w < n; ++w) wires.Push(w);
    out.order = Sort(out.net, wires);
    return out;
}

// A network cut to its size, the form the kernels read at compile time.
template <int kSteps, int kOrder>
struct FixedNetwork {
    std::array<Step, kSteps> steps{};
    std::array<uint16_t, kOrder> order{};
};

template <int kSteps, int kOrder>
constexpr FixedNetwork<kSteps, kOrder> Fix(const Network& net, const WireList& order) {
    FixedNetwork<kSteps, kOrder> out;
    for (int s = 0; s < kSteps; ++s) out.steps[s] = net.steps[s];
    for (int i = 0; i < kOrder; ++i) out.order[i] = order.wire[i];
    return out;
}

template <int R, int T, int kLevel>
struct LevelNetwork {
    static constexpr OrderedNetwork kFull = BuildLevel<R, T>(kLevel);
    static constexpr auto kNet = Fix<kFull.net.count, kFull.order.size>(kFull.net, kFull.order);
    static constexpr int kInputs = kLevel == 0 ? Shape<R, T>::kCore
                                               : 2 * RunSizes<R, T>(kLevel - 1).kept.size;
};

template <int R, int T>
struct Networks {
    using S = Shape<R, T>;
    static constexpr BandNetwork kBandFull = BuildBand<R, T>();
    static_assert(kBandFull.band.size == S::kBand);
    static constexpr auto kBand = Fix<kBandFull.net.count, S::kBand>(kBandFull.net, kBandFull.band);
    static constexpr OrderedNetwork kRowFull = BuildSort(S::kSize);
    static constexpr auto kRow = Fix<kRowFull.net.count, S::kSize>(kRowFull.net, kRowFull.order);
};

// The last steps: the band (wires 0 to E, sorted) and each tile row's T - 1 own source rows
// of k samples (each sorted) merged, keeping only what can still be the middle one of the
// 2E + 1, down to that one. Neighbouring tile rows share most of their own rows, so the rows
// are split in halves, recursively: a group of tile rows j0 to j1 merges, once for all of its
// rows, the own rows every one of them holds (indices j1 to j0 + T - 2, see TileColumns) into
// what its parent group kept, and prunes the result to the ranks that can still be the middle
// one for any of its rows (each of them adds the same number of samples on top of the group's,
// so one pruning serves all). Each single row merges its last own rows and keeps the middle.
//
// The group that holds tile rows j0 to j1 within the group p0 to p1 (the whole tile is its own
// parent): the range of its parent in the halving from the whole tile.
template <int T>
constexpr std::pair<int, int> ParentGroup(int j0, int j1) {
    int p0 = 0, p1 = T - 1;
    while (!(p0 == j0 && p1 == j1)) {
        const int mid = (p0 + p1) / 2;
        const int c0 = j1 <= mid ? p0 : mid + 1;
        const int c1 = j1 <= mid ? mid : p1;
        if (c0 == j0 && c1 == j1) return {p0, p1};
        p0 = c0;
        p1 = c1;
    }
    return {p0, p1};
}

// The network of group j0 to j1: its inputs are what the parent kept (wires 0 to P - 1,
// ascending) and, after them, the own rows the group holds and its parent does not (each
// sorted, k wires per row, in the order of kNewRows).
template <int R, int T, int J0, int J1>
struct FinishGroup {
    using S = Shape<R, T>;
    static constexpr int kTotal = 2 * S::kOwn + 1;
    static constexpr bool kWhole = J0 == 0 && J1 == T - 1;
    static constexpr std::pair<int, int> kParentRange = ParentGroup<T>(J0, J1);
    static constexpr int kP0 = kParentRange.first, kP1 = kParentRange.second;
    static constexpr Part Parent() {
        if constexpr (kWhole) {
            Part band;
            band.samples = S::kBand;
            for (int w = 0; w < S::kBand; ++w) band.kept.Push(w);
            return band;
        } else {
            const Part& kept = FinishGroup<R, T, kP0, kP1>::kResult;
            Part part;
            part.samples = kept.samples;
            part.droppedBelow = kept.droppedBelow;
            for (int w = 0; w < kept.kept.size; ++w) part.kept.Push(w);
            return part;
        }
    }
    static constexpr Part kParent = Parent();
    // The rows held by this group and not by its parent: indices J1 to P1 - 1 and P0 + T - 1
    // to J0 + T - 2 (the whole tile holds none).
    static constexpr int kNewCount =
        kWhole ? 0 : (kP1 - J1) + (J0 + T - 2 - (kP0 + T - 1) + 1);
    static constexpr std::array<int, (kNewCount > 0 ? kNewCount : 1)> kNewRows = [] {
        std::array<int, (kNewCount > 0 ? kNewCount : 1)> rows{};
        int m = 0;
        if constexpr (!kWhole) {
            for (int i = J1; i < kP1; ++i) rows[m++] = i;
            for (int i = kP0 + T - 1; i <= J0 + T - 2; ++i) rows[m++] = i;
        }
        return rows;
    }();
    static constexpr int kInputs = kParent.kept.size + kNewCount * S::kSize;
    struct Built {
        OrderedNetwork network;
        Part result;
    };
    static constexpr Built Build() {
        Built out;
        std::array<Part, T> parts{};
        int count = 0;
        parts[count++] = kParent;
        for (int m = 0; m < kNewCount; ++m) {
            Part row;
            row.samples = S::kSize;
            for (int q = 0; q < S::kSize; ++q)
                row.kept.Push(kParent.kept.size + m * S::kSize + q);
            parts[count++] = Prune(row, kTotal, S::kOwn, S::kOwn);
        }
        out.network.order =
            MergeSmallestFirst(out.network.net, parts, count, kTotal, S::kOwn, S::kOwn);
        out.result = parts[0];
        KeepOnlyNeeded(out.network.net, out.network.order);
        return out;
    }
    static constexpr Built kBuilt = Build();
    static constexpr Part kResult = kBuilt.result;
    static constexpr auto kNet = Fix<kBuilt.network.net.count, kBuilt.network.order.size>(
        kBuilt.network.net, kBuilt.network.order);
    static_assert(J0 != J1 || kNet.order.size() == 1, "a single row keeps its median alone");
};

// The tile height per radius and sample width, from the bench scene and the networks' sizes:
// taller tiles share the runs and the band among more rows but give each row more samples of
// its own to merge (shared within the rows' groups); they also keep fewer core ranks per
// column, so that a strip of 16-bit runs holds more columns. 16-bit lanes, measured with AVX2:
// 5 rows at radius 6 beat 4 by about 35 %, 6 at radius 7 by about 20 %, 5 at 8 by up to 10 %;
// taller tiles were no faster; 4 and 5 tie at 9 and 10. It changes only the speed.
template <typename Sample>
constexpr int TileHeight(int radius) {
    if constexpr (sizeof(Sample) == 1) return radius <= 4 ? 2 : radius <= 9 ? 3 : 4;
    return radius == 4 ? 2 : radius <= 5 ? 3 : radius == 7 ? 6 : radius <= 8 ? 5 : 4;
}

// ---- Running them on vectors ----------------------------------------------------------------

template <class Lanes, const auto& kNet, size_t I>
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
template <class Lanes, const auto& kNet, size_t... I>
[[gnu::always_inline]] inline void RunSteps(typename Lanes::Vector* p, std::index_sequence<I...>) {
    const int stepsInOrder[] = {(RunStep<Lanes, kNet, I>(p), 0)...};
    (void)stepsInOrder;
}

// Applies a network's steps in their order to the wires p.
template <class Lanes, const auto& kNet>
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

template <class Lanes, int R, int T>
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
template <class Lanes, typename Body>
[[gnu::always_inline]] inline void ForEachVector(int32_t count, Body body) {
    for (int32_t x = 0; x < count; x += Lanes::kCount)
        body(x < count - Lanes::kCount ? x : count - Lanes::kCount);
}

// Level 0: sorts the core segments of strip columns 0 to stripColumns - 1, whose first core
// sample is at `top` (source rows `step` apart).
template <class Lanes, int R, int T>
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
template <class Lanes, int R, int T, int kLevel>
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

template <class Lanes, int R, int T, int... kLevels>
[[gnu::always_inline]] inline void MergeAllRuns(int32_t stripColumns,
                                                RunScratch<Lanes, R, T>& scratch,
                                                std::integer_sequence<int, kLevels...>) {
    (MergeRuns<Lanes, R, T, kLevels + 1>(stripColumns, scratch), ...);
}

template <class Lanes, int R, int T, size_t W>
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

template <class Lanes, int R, int T, size_t... W>
[[gnu::always_inline]] inline void LoadWindowRuns(typename Lanes::Vector* p,
                                                  const RunScratch<Lanes, R, T>& scratch,
                                                  int32_t x, std::index_sequence<W...>) {
    (LoadWire<Lanes, R, T, W>(p, scratch, x), ...);
}

// Group j0 to j1 of the tile's rows (FinishGroup): `kept` holds what its parent kept, in
// ascending order; rows[i] is own row i, sorted in the order kRow gives. Stores the outputs of
// its rows.
template <class Lanes, int R, int T, int J0, int J1>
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
template <class Lanes, int R, int T>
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
            for (int dx = -R; dx <= R; ++dx) rows[i][dx + R] = Lanes::Load(source + dy * sourceStep + dx);
            Run<Lanes, N::kRow>(rows[i]);
        }
        FinishRows<Lanes, R, T, 0, T - 1>(band, rows, output, outputStep);
    }
}

// One strip of output columns [0, width), width kCount to kStripColumns, rows at least T.
template <class Lanes, int R, int T>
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
template <class Lanes, int R, int T>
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
template <class Lanes, int kFirst, int kLast>
void MedianPlaneAtRadius(int32_t radius, PlaneRef<const typename Lanes::Sample> source,
                         PlaneRef<typename Lanes::Sample> destination, int32_t rows,
                         int32_t columns) {
    if constexpr (kFirst < kLast) {
        if (radius > kFirst)
            return MedianPlaneAtRadius<Lanes, kFirst + 1, kLast>(radius, source, destination,
                                                                 rows, columns);
    }
    MedianPlane<Lanes, kFirst, TileHeight<typename Lanes::Sample>(kFirst)>(source, destination, rows, columns);
}

}  // namespace sorting_tiles
}  // namespace
