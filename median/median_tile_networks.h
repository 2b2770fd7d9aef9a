// The comparator networks of the median by sorting networks over tiles of output rows, built
// and pruned at compile time from the radius and the tile height alone; the vector runner
// (median_sorting_tiles_body.h) applies them to its lanes.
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

namespace {
namespace sorting_tiles {

// ---- The networks, built at compile time ----------------------------------------------------

// Room for the networks while they are built, as the tiles are instantiated (median_plan.h):
// wires for the window's core samples, k (k - T + 1), at most 304 (16-bit lanes at radius 9,
// k = 19, T = 4; every other network has fewer inputs), and steps for the comparators before
// pruning, at most 897 (the same tile). A network that outgrows them stops the build
// (RoomExceeded). Only the pruned networks, cut to their size, reach the object code; the room
// itself costs compile time, since every network is built and copied whole.
constexpr int kMaxWires = 320;
constexpr int kMaxSteps = 1024;

// Not constexpr: reached while a network is built at compile time, it ends the build there with
// an error that names it.
inline void RoomExceeded() {}

// A comparator on two wires; `keep` says which of its results are used later: 1 the smaller
// (left on wire `low`), 2 the larger (left on wire `high`), 3 both.
struct Step {
    uint16_t low = 0, high = 0;
    uint8_t keep = 3;
};

struct WireList {
    std::array<uint16_t, kMaxWires> wire{};
    int size = 0;
    constexpr void Push(int w) {
        if (size >= kMaxWires) RoomExceeded();
        wire[size++] = uint16_t(w);
    }
};

struct Network {
    std::array<Step, kMaxSteps> steps{};
    int count = 0;
    constexpr void Add(int low, int high) {
        if (count >= kMaxSteps || low >= kMaxWires || high >= kMaxWires) RoomExceeded();
        steps[count++] = Step{uint16_t(low), uint16_t(high), 3};
    }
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

// Element q of a part's kept list has rank droppedBelow + q within the part, so its core rank
// among all `total` core samples lies between that and that plus the samples outside the part:
// true when that range meets [lowest, highest], so that the element must be kept.
constexpr bool MayHoldRank(const Part& part, int q, int total, int lowest, int highest) {
    const int rank = part.droppedBelow + q;
    return rank <= highest && rank + (total - part.samples) >= lowest;
}

// Drops the elements of `part` whose core rank cannot lie in [lowest, highest].
constexpr Part Prune(const Part& part, int total, int lowest, int highest) {
    Part out;
    out.samples = part.samples;
    out.droppedBelow = part.droppedBelow;
    bool first = true;
    for (int q = 0; q < part.kept.size; ++q) {
        if (!MayHoldRank(part, q, total, lowest, highest)) continue;
        if (first) out.droppedBelow = part.droppedBelow + q;
        first = false;
        out.kept.Push(part.kept.wire[q]);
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
        if (!MayHoldRank(part, q, total, lowest, highest)) continue;
        if (first) out.droppedBelow = part.droppedBelow + q;
        first = false;
        ++out.kept.size;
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

}  // namespace sorting_tiles
}  // namespace
