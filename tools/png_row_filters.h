// PNG's row filters. Every stored row starts with a byte naming its filter, which predicts each
// byte from the byte one pixel to its left, the byte above it and the byte above that one
// (zeros outside the picture) and stores the difference modulo 256. The writer filters rows,
// the reader undoes the filters; libpng does both for the files it reads and writes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quorvane_run {

constexpr uint8_t kPngFilterNone = 0;
constexpr uint8_t kPngFilterSub = 1;
constexpr uint8_t kPngFilterUp = 2;
constexpr uint8_t kPngFilterAverage = 3;
constexpr uint8_t kPngFilterPaeth = 4;

// How far past the end of its rows UnfilterPngRow reads (each pixel is loaded as 8 bytes).
constexpr size_t kPngUnfilterReadsPast = 7;

// PNG's Paeth predictor: of the left, upper and upper-left bytes, the one nearest to
// left + upper - upper-left, ties going to left, then to upper.
inline uint8_t PaethPredictor(int left, int upper, int upperLeft) {
    const int towardsLeft = std::abs(upper - upperLeft);
    const int towardsUpper = std::abs(left - upperLeft);
    const int towardsUpperLeft = std::abs(left + upper - 2 * upperLeft);
    if (towardsLeft <= towardsUpper && towardsLeft <= towardsUpperLeft) return uint8_t(left);
    if (towardsUpper <= towardsUpperLeft) return uint8_t(upper);
    return uint8_t(upperLeft);
}

// One filtered row (its filter byte first, then rowBytes bytes) from the row and the one above
// it (zeros above the first); `pixelBytes` is the distance to the byte on the left. Paeth or
// none, the two filters the tool writes.
void FilterPngRow(const uint8_t* row, const uint8_t* above, size_t rowBytes, size_t pixelBytes,
                  bool paeth, uint8_t* filtered);

// Undoes `filter` on the rowBytes bytes at `row`, in place, given the row above as it was before
// filtering (zeros above the first row). rowBytes is a whole number of pixels of pixelBytes
// bytes (1, 2, 3, 4, 6 or 8). Both rows are read up to kPngUnfilterReadsPast bytes past their
// end. False for a filter type PNG does not define.
bool UnfilterPngRow(uint8_t filter, uint8_t* row, const uint8_t* above, size_t rowBytes,
                    size_t pixelBytes);

}  // namespace quorvane_run
