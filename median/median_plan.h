// Which method serves a median request, and which entry of its table of code paths: one pure
// plan for each sample width, asked once per request by the routine's entry (median_filter8.cpp,
// median_filter16.cpp). Every method gives the same samples, so every switch below changes only
// the speed, never an output bit; the footprint and the host calls are those of the request,
// whatever the method.
//
// The switch constants were set on the bench scene (2048 x 2048 photograph-like samples with a
// margin of 127, one thread; bench/bench_scene.cpp) by the path rows of quorvane_bench
// (median8/path_<name>/radius:<r>, median16/path_<name>/radius:<r>), each path called by name.
// The tiles are built exactly for the radii below (median8_sorting_tiles.cpp and the others), so
// moving a switch up means building more of them.
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "median/median16_coarse_fine.h"
#include "median/median16_sorting_tiles.h"
#include "median/median8_column_histograms.h"
#include "median/median8_sorting_tiles.h"
#include "median/median_params.h"
#include "median/median_small_radius.h"

enum class MedianMethod {
    kNothing,            // outside the contract: no sample read or written
    kCopy,               // radius 0: every window is the sample under it
    kNetworks,           // comparator networks, radii 1 and 2 (median_networks.h)
    kSortingTiles,       // sorting networks over tiles of output rows
    kColumnHistograms,   // 8-bit: cumulative counts per source column
    kCoarseFine,         // 16-bit: banded coarse and fine counts
    kSlidingHistogram16, // the sliding two-level histogram with 16-bit counters
    kSlidingHistogram32, // the same with 32-bit counters, for the windows above radius 127
};

const char* MedianMethodName(MedianMethod method);

// The path name of the methods that have no table of code paths.
inline constexpr const char kMedianPathNone[] = "none";
inline constexpr const char kMedianPathCopy[] = "copy";
inline constexpr const char kMedianPathSliding16[] = "sliding_histogram16";
inline constexpr const char kMedianPathSliding32[] = "sliding_histogram32";

// ---- The switches ------------------------------------------------------------------------------
//
// Figures in Mpix/s; "then" is the run that set a switch, on 2026-12-24, one thread of the
// 15-core AMD EPYC at 2.45 GHz shared with other work; "checked" is the run of 2027-01-03 on the
// same machine, pinned to one core (taskset -c 12), five repetitions of 0.3 s in random order,
// medians of the five.
//
// Radius 0 is a copy: a window of one sample has that sample as its median (the 16-bit median
// counts a sample above 32768 as 32768, so its copy clamps). On 8000 x 6000 samples, pinned to
// one core (2027-01-03), the sliding histogram took 1190 ms for it with 8-bit samples and
// 3440 ms with 16-bit ones; the copy takes 4 and 8.4 ms.
//
// The comparator networks serve radii 1 and 2, the only radii they are built for; no tile is
// built below radius 3, so no crossing was measured: at radius 2 they ran 1107 through the
// filter table (median8/ours/radius:2, then), twice what the tiles give at 3 (519).
inline constexpr int32_t kMedianNetworksTo = 2;

// 8-bit: the sorting tiles from radius 3 to this one on both lane widths, the column histograms
// above it to 127. The tiles' cost grows with the radius and halves with twice the lanes; the
// histograms' stays about the same at every radius; since the tiles share their finish between
// rows, both lane widths cross after radius 5.
//   then:    median8/path_tiles_sse2/radius:5 about 154 against 134 for
//            median8/path_column_histograms_sse2/radius:5; with AVX2 a tie at radius 6.
//   checked: path_tiles_sse2 r5 154, r6 92.5; path_column_histograms_sse2 r5 132, r6 132;
//            path_tiles_avx2 r5 277, r6 179; path_column_histograms_avx2 r5 180, r6 181.
inline constexpr int32_t kMedian8SortingTilesTo = 5;

// 16-bit: the sorting tiles from radius 3 to this one, the banded counts above it to 127. The
// tiles' cost grows with the radius about as its square and halves with twice the lanes; the
// banded counts' grows slowly, so the wider lanes keep the tiles longer (set then
// from the path rows, no figures kept).
//   checked: median16/path_tiles16_sse2 r8 29.0, r9 20.3; median16/path_coarse_fine_sse2
//            r8 20.9, r9 20.4 (a tie at 9); path_tiles16_avx2 r9 36.0, r10 23.9;
//            path_coarse_fine_avx2 r9 27.1, r10 26.6.
//   re-checked after the banded counts' speed-up (2027-01-03, taskset -c 13, the same five
//   repetitions): path_tiles16_sse2 r8 28.6; path_coarse_fine_sse2 r8 21.4, r9 21.0;
//   path_tiles16_avx2 r8 55.9, r9 38.2; path_coarse_fine_avx2 r9 27.7, r10 27.2: the
//   crossings stay where they were.
//   after the banded counts stopped summing the blocks under each search's start (2027-01-03,
//   taskset -c 13, five repetitions of 0.3 s, medians): path_tiles16_sse2 r7 36.1, r8 28.0;
//   path_coarse_fine_sse2 r7 31.2, r8 30.1 (three more: 28.95 against 29.66): SSE2 crosses
//   after 7 now. path_tiles16_avx2 r9 39.3; path_coarse_fine_avx2 r9 36.8, r10 36.1: AVX2
//   stays at 9.
inline constexpr int32_t kMedian16SortingTilesToSse2 = 7;
inline constexpr int32_t kMedian16SortingTilesToAvx2 = 9;
constexpr int32_t Median16SortingTilesTo(Isa isa) {
    return IsaIncludes(isa, Isa::kAvx2) ? kMedian16SortingTilesToAvx2
                                        : kMedian16SortingTilesToSse2;
}

// The tiles of the 8-bit median hand a plane smaller than one tile (median_tile_heights.h) to
// the column histograms, those of the 16-bit median to the sliding histogram (such a plane has
// only a few rows or columns; nothing was measured there), and the 16-bit banded counts serve
// every size. Above radius 127 only 32-bit counters count a window (median_params.h).
inline constexpr int32_t kMedianSortingTilesFrom = kMedianNetworksTo + 1;

// ---- The plans ---------------------------------------------------------------------------------

// The method for a request and, for a method with a table of code paths, that table's entry
// for the level: its name and its function (the one field of the method's kind that is set).
struct Median8Plan {
    MedianMethod method;
    const char* pathName;
    Median8NetworkPath networks = nullptr;
    Median8TilePath tiles = nullptr;
    Median8ColumnHistogramPath columnHistograms = nullptr;
};

struct Median16Plan {
    MedianMethod method;
    const char* pathName;
    Median16NetworkPath networks = nullptr;
    Median16TilePath tiles = nullptr;
    Median16CoarseFinePath coarseFine = nullptr;
};

// Pure: asks no processor and reads no plane. `isa` is the highest level the processor runs.
//
// 8-bit: above radius 127 the 32-bit counters, whatever the rectangle: that step makes a host
// call of its own (core routine 0 a second time), also for a request outside the contract,
// where it reads and writes nothing. A negative radius, or rows or columns below 1 up to radius
// 127: nothing. Planes too small for one tile go to the column histograms.
Median8Plan PlanMedian8(int32_t radius, int32_t rows, int32_t columns, Isa isa);

// 16-bit (no host call on any method): a radius outside 0..32767, rows or columns below 1:
// nothing. Planes too small for one tile go to the sliding histogram.
Median16Plan PlanMedian16(int32_t radius, int32_t rows, int32_t columns, Isa isa);
