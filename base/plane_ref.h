// A plane of samples as the code paths address it: the sample of row 0, column 0 and the
// distance from one row to the next, in samples.
#pragma once

#include <cstddef>
#include <cstdint>

//
// The record is plain data on purpose, and the functions below have internal linkage: files
// compiled for AVX2 include this header too, and an out-of-line copy of a member function or
// of a template with external linkage, compiled there, could be the one the linker keeps for
// every caller, baseline callers included.
template <typename Sample>
struct PlaneRef {
    Sample* origin;
    ptrdiff_t step;  // samples from row y to row y + 1; negative for a bottom-up plane
};

namespace {

template <typename Sample>
inline Sample* PlaneRow(const PlaneRef<Sample>& plane, ptrdiff_t y) {
    return plane.origin + y * plane.step;
}

// The host gives strides in bytes. A stride that is no whole number of samples is rounded by
// an arithmetic shift, toward minus infinity: for a 16-bit plane that is the stride with its
// lowest bit cleared, for a float plane with its two lowest bits cleared. Every routine of the
// module rounds its strides this way, its source's and its destination's alike.
template <typename Sample>
inline PlaneRef<Sample> PlaneFromByteStride(Sample* origin, int32_t strideBytes) {
    static_assert(sizeof(Sample) == 1 || sizeof(Sample) == 2 || sizeof(Sample) == 4 ||
                      sizeof(Sample) == 8,
                  "samples of 1, 2, 4 or 8 bytes");
    constexpr int kShift = sizeof(Sample) == 1 ? 0 : sizeof(Sample) == 2 ? 1
                           : sizeof(Sample) == 4 ? 2 : 3;
    return PlaneRef<Sample>{origin, ptrdiff_t(strideBytes >> kShift)};
}

}  // namespace
