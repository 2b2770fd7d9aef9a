// The 3 x 3 and 5 x 5 medians by comparator networks: the median of a window is a single order
// statistic, so any correct selection gives the histogram search's result bit for bit, and a
// network selects it for a whole vector of output samples at once. This file runs them on the
// SSE2 lanes (the x86-64 baseline: 16 columns of 8-bit samples or 8 of 16-bit ones, see
// median_lanes8.h and median_lanes16.h); median_small_radius_avx2.cpp on the AVX2 ones.
#include "median/median_small_radius.h"

#include "median/median_lanes16.h"
#include "median/median_lanes8.h"
#include "median/median_networks.h"

void Median8NetworkSse2(int32_t radius, PlaneRef<const uint8_t> source,
                        PlaneRef<uint8_t> destination, int32_t rows, int32_t columns) {
    RunNetwork<Lanes8>(radius, source, destination, rows, columns);
}

void Median16NetworkSse2(int32_t radius, PlaneRef<const uint16_t> source,
                         PlaneRef<uint16_t> destination, int32_t rows, int32_t columns) {
    RunNetwork<Lanes16>(radius, source, destination, rows, columns);
}
