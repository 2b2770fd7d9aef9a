// The comparator networks on AVX2 lanes: 32 columns of 8-bit samples or 16 of 16-bit ones at
// once. This file alone is compiled with AVX2 enabled; it is reached only where the CPU has it.
#if !defined(__AVX2__)
#error "median_small_radius_avx2.cpp must be compiled with -mavx2"
#endif

#include "median/median_lanes16.h"
#include "median/median_lanes8.h"
#include "median/median_networks.h"
#include "median/median_small_radius.h"

// The width gate: a row narrower than one AVX2 vector would run entirely on the scalar tail
// (MedianOfOne), which is slower than the SSE2 lanes, so such calls go to those. It changes only
// the speed: every path gives the same samples.
void Median8NetworkAvx2(int32_t radius, PlaneRef<const uint8_t> source,
                        PlaneRef<uint8_t> destination, int32_t rows, int32_t columns) {
    if (columns < Lanes8Avx2::kCount)
        Median8NetworkSse2(radius, source, destination, rows, columns);
    else
        RunNetwork<Lanes8Avx2>(radius, source, destination, rows, columns);
}

void Median16NetworkAvx2(int32_t radius, PlaneRef<const uint16_t> source,
                         PlaneRef<uint16_t> destination, int32_t rows, int32_t columns) {
    if (columns < Lanes16Avx2::kCount)
        Median16NetworkSse2(radius, source, destination, rows, columns);
    else
        RunNetwork<Lanes16Avx2>(radius, source, destination, rows, columns);
}
