// The photograph-like scene every benchmark runs on: lit surfaces, hard-edged objects, textured
// patches and sensor noise, sampled once with a margin wide enough for the widest window, and
// the 8-bit, 16-bit and float sample planes made from it. Content matters here: the median's
// searches, the smoothing's histogram rebuilds and the convolution's sums all depend on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

constexpr int kSceneRows = 2048;
constexpr int kSceneColumns = 2048;
constexpr int kSceneMargin = 127;  // the widest reach: the median at radius 127

// rows x columns samples with `margin` samples on every side, rows stored top-down with no
// padding. Row y and column x count from the rectangle's top-left; y and x from -margin are valid.
template <typename Sample>
struct ScenePlane {
    int rows = 0, columns = 0, margin = 0;
    std::vector<Sample> storage;

    int RowLength() const { return columns + 2 * margin; }
    size_t Index(int y, int x) const {
        return size_t(y + margin) * size_t(RowLength()) + size_t(x + margin);
    }
    Sample at(int y, int x) const { return storage[Index(y, x)]; }
    const Sample* origin() const { return &storage[Index(0, 0)]; }
    int32_t StrideBytes() const { return int32_t(RowLength() * int(sizeof(Sample))); }
};

// The scene as values 0 to 1, and scaled to each sample format: 8-bit 0..255, 16-bit
// 0..32768 (full scale), float 0..1. Built on first use and kept for the whole run.
const ScenePlane<float>& SceneFloat();
const ScenePlane<uint8_t>& Scene8();
const ScenePlane<uint16_t>& Scene16();

}  // namespace bench
