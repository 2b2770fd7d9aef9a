// The source planes the routines read: one channel of the picture with the margin around it
// that the routine's window reaches into, filled by the chosen border rule. The routines
// themselves never clamp or mirror at the edges; whatever this margin holds is what the
// border windows see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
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

// An allocator whose resize leaves the new samples unset: every sample of a margin plane is
// written before it is read, and clearing hundreds of megabytes first would cost a pass over
// them.
template <typename T>
struct UnsetSamples : std::allocator<T> {
    UnsetSamples() = default;
    template <typename U>
    UnsetSamples(const UnsetSamples<U>&) noexcept {}
    template <typename U>
    struct rebind {
        using other = UnsetSamples<U>;
    };
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};
template <typename Sample>
using UnsetVector = std::vector<Sample, UnsetSamples<Sample>>;

template <typename Sample>
struct MarginPlane {
    int width = 0, height = 0;
    Margins margins;
    int rowLength = 0;  // samples from one stored row to the next
    UnsetVector<Sample> storage;

    Sample* RowStart(int y) {
        return storage.data() + ptrdiff_t(y + margins.top) * rowLength + margins.left;
    }
    const Sample* RowStart(int y) const {
        return storage.data() + ptrdiff_t(y + margins.top) * rowLength + margins.left;
    }
    Sample at(int y, int x) const { return RowStart(y)[x]; }
    int32_t StrideBytes() const { return int32_t(size_t(rowLength) * sizeof(Sample)); }
};

// A plane of width x height samples with these margins, its samples not yet filled: the
// caller fills rows 0..height-1 (RowStart) and then calls FillMargins. One plane serves every
// channel of a picture in turn.
template <typename Sample>
MarginPlane<Sample> AllocateMarginPlane(int width, int height, const Margins& margins) {
    MarginPlane<Sample> plane;
    plane.width = width;
    plane.height = height;
    plane.margins = margins;
    plane.rowLength = margins.left + width + margins.right;
    const int storedRows = margins.top + height + margins.bottom;
    plane.storage.resize(size_t(storedRows) * size_t(plane.rowLength));
    return plane;
}

// Fills the left and right margins of picture rows first..last-1 (already filled) by `mode`,
// from each row itself. Rows are independent, so bands of them may be filled at once.
template <typename Sample>
void FillSideMargins(MarginPlane<Sample>& plane, BorderMode mode, int first, int last) {
    const Margins& m = plane.margins;
    if (m.left == 0 && m.right == 0) return;
    // Where each margin column takes its sample from, or -1 for a zero.
    std::vector<int> leftSource(size_t(m.left)), rightSource(size_t(m.right));
    for (int i = 0; i < m.left; ++i)
        leftSource[size_t(i)] = BorderSourceIndex(i - m.left, plane.width, mode);
    for (int i = 0; i < m.right; ++i)
        rightSource[size_t(i)] = BorderSourceIndex(plane.width + i, plane.width, mode);
    for (int y = first; y < last; ++y) {
        Sample* row = plane.RowStart(y);
        for (int i = 0; i < m.left; ++i)
            row[i - m.left] = leftSource[size_t(i)] < 0 ? Sample(0) : row[leftSource[size_t(i)]];
        for (int i = 0; i < m.right; ++i)
            row[plane.width + i] =
                rightSource[size_t(i)] < 0 ? Sample(0) : row[rightSource[size_t(i)]];
    }
}

// Fills the rows above and below the picture by `mode`, once every picture row and its side
// margins are filled: each is a copy of the stored row it takes its samples from (the columns
// map alike in every row), or zeros.
template <typename Sample>
void FillTopAndBottomMargins(MarginPlane<Sample>& plane, BorderMode mode) {
    const Margins& m = plane.margins;
    const size_t rowBytes = size_t(plane.rowLength) * sizeof(Sample);
    auto fillRow = [&](int y) {
        Sample* row = plane.RowStart(y) - m.left;
        const int sourceRow = BorderSourceIndex(y, plane.height, mode);
        if (sourceRow < 0) std::memset(row, 0, rowBytes);
        else std::memcpy(row, plane.RowStart(sourceRow) - m.left, rowBytes);
    };
    for (int y = -m.top; y < 0; ++y) fillRow(y);
    for (int y = plane.height; y < plane.height + m.bottom; ++y) fillRow(y);
}

// sampleAt(y, x) gives the rectangle's sample in the routine's scale for 0 <= y < height,
// 0 <= x < width; the margin is filled from it by `mode`.
template <typename Sample, typename SampleAt>
MarginPlane<Sample> BuildMarginPlane(int width, int height, const Margins& margins,
                                     BorderMode mode, SampleAt sampleAt) {
    MarginPlane<Sample> plane = AllocateMarginPlane<Sample>(width, height, margins);
    for (int y = 0; y < height; ++y) {
        Sample* row = plane.RowStart(y);
        for (int x = 0; x < width; ++x) row[x] = sampleAt(y, x);
    }
    FillSideMargins(plane, mode, 0, height);
    FillTopAndBottomMargins(plane, mode);
    return plane;
}

}  // namespace quorvane_run
