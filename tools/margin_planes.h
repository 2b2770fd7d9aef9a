// The source planes the routines read: one channel of the picture with the margin around it
// that the routine's window reaches into, filled by the chosen border rule. The routines
// themselves never clamp or mirror at the edges; whatever this margin holds is what the
// border windows see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane_run {

enum class BorderMode {
    kReplicate,  // the nearest edge sample:          a a a | a b c d | d d d
    kMirror,     // reflected about the edge sample:  d c b | a b c d | c b a  (repeatedly)
    kZero,       // zero samples:                     0 0 0 | a b c d | 0 0 0
};

bool ParseBorderMode(const std::string& text, BorderMode* mode);
const char* BorderModeName(BorderMode mode);

// Samples a routine reads beyond the rectangle on each side.
struct Margins {
    int top = 0, bottom = 0, left = 0, right = 0;
};
inline Margins EvenMargins(int width) { return Margins{width, width, width, width}; }

// Where picture coordinate `index` (possibly outside 0..count-1) takes its sample from, or -1
// for a zero sample.
int BorderSourceIndex(int index, int count, BorderMode mode);

// Bytes a plane of width x height samples with these margins takes.
double MarginPlaneBytes(int width, int height, const Margins& margins, size_t sampleBytes);

template <typename Sample>
struct MarginPlane {
    int width = 0, height = 0;
    Margins margins;
    int rowLength = 0;  // samples from one stored row to the next
    std::vector<Sample> storage;

    Sample* RowStart(int y) {
        return storage.data() + ptrdiff_t(y + margins.top) * rowLength + margins.left;
    }
    const Sample* RowStart(int y) const {
        return storage.data() + ptrdiff_t(y + margins.top) * rowLength + margins.left;
    }
    Sample at(int y, int x) const { return RowStart(y)[x]; }
    int32_t StrideBytes() const { return int32_t(size_t(rowLength) * sizeof(Sample)); }
};

// sampleAt(y, x) gives the rectangle's sample in the routine's scale for 0 <= y < height,
// 0 <= x < width; the margin is filled from it by `mode`.
template <typename Sample, typename SampleAt>
MarginPlane<Sample> BuildMarginPlane(int width, int height, const Margins& margins,
                                     BorderMode mode, SampleAt sampleAt) {
    MarginPlane<Sample> plane;
    plane.width = width;
    plane.height = height;
    plane.margins = margins;
    plane.rowLength = margins.left + width + margins.right;
    const int storedRows = margins.top + height + margins.bottom;
    plane.storage.assign(size_t(storedRows) * size_t(plane.rowLength), Sample(0));
    std::vector<int> columnSource(size_t(plane.rowLength));
    for (int x = -margins.left; x < width + margins.right; ++x)
        columnSource[size_t(x + margins.left)] = BorderSourceIndex(x, width, mode);
    for (int y = -margins.top; y < height + margins.bottom; ++y) {
        const int sourceRow = BorderSourceIndex(y, height, mode);
        if (sourceRow < 0) continue;  // a zero row, already cleared
        Sample* row = plane.RowStart(y) - margins.left;
        for (int i = 0; i < plane.rowLength; ++i)
            if (columnSource[size_t(i)] >= 0) row[i] = sampleAt(sourceRow, columnSource[size_t(i)]);
    }
    return plane;
}

}  // namespace quorvane_run
