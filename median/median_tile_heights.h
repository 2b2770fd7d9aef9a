// The tile height of the sorting tiles (median_sorting_tiles_body.h) per radius and sample
// width, and whether a plane holds one tile: the plan (median_plan.h) sends a plane that does
// not to another method.
#pragma once

#include <cstdint>

namespace {
namespace sorting_tiles {

// From the bench scene and the networks' sizes: taller tiles share the runs and the band among
// more rows but give each row more samples of its own to merge (shared within the rows'
// groups); they also keep fewer core ranks per column, so that a strip of 16-bit runs holds
// more columns. 16-bit lanes, measured with AVX2: 5 rows at radius 6 beat 4 by about 35 %, 6 at
// radius 7 by about 20 %, 5 at 8 by up to 10 %; taller tiles were no faster; 4 and 5 tie at 9
// and 10. It changes only the speed.
template <typename Sample>
constexpr int TileHeight(int radius) {
    if constexpr (sizeof(Sample) == 1) return radius <= 4 ? 2 : radius <= 9 ? 3 : 4;
    return radius == 4 ? 2 : radius <= 5 ? 3 : radius == 7 ? 6 : radius <= 8 ? 5 : 4;
}

// A plane holds a tile when it has at least the tile's rows and one vector of the narrowest
// (SSE2) lanes: 16 columns of 8-bit samples, 8 of 16-bit ones.
template <typename Sample>
constexpr int32_t kNarrowestTileColumns = sizeof(Sample) == 1 ? 16 : 8;

template <typename Sample>
constexpr bool HoldsTile(int32_t radius, int32_t rows, int32_t columns) {
    return columns >= kNarrowestTileColumns<Sample> && rows >= TileHeight<Sample>(radius);
}

}  // namespace sorting_tiles
}  // namespace
