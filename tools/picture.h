// A picture as the tool reads and writes it: interleaved channels of 8- or 16-bit samples,
// row by row from the top, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvane_run {

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 1;  // 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
    int depth = 8;     // bits per sample: 8 (0..255) or 16 (0..65535)
    std::vector<uint16_t> samples;

    bool HasAlpha() const { return channels == 2 || channels == 4; }
    int AlphaChannel() const { return channels - 1; }
    int MaximumValue() const { return depth == 16 ? 65535 : 255; }
    size_t Index(int y, int x, int channel) const {
        return (size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(channel);
    }
    uint16_t at(int y, int x, int channel) const { return samples[Index(y, x, channel)]; }
    uint16_t& at(int y, int x, int channel) { return samples[Index(y, x, channel)]; }
};

inline Picture BlankPicture(int width, int height, int channels, int depth) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.depth = depth;
    picture.samples.assign(size_t(width) * size_t(height) * size_t(channels), 0);
    return picture;
}

}  // namespace quorvane_run
