// A picture as the tool reads and writes it: interleaved channels, row by row from the top, no
// padding. Samples are 8-bit (0..255) or 16-bit (0..65535) integers, kept in `samples`, or 32-bit
// floats, kept in `floats` as the file holds them (no scale, no clamp: 0..1 is only the usual
// range, and NaN or infinities may occur).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvane_run {

constexpr int kFloatDepth = 32;  // Picture::depth of float samples

// What a file says of its picture beside the samples, read where the format holds it and
// written again wherever the output's format can (picture_metadata.h says what cannot).
struct PictureMetadata {
    std::vector<uint8_t> iccProfile;  // the colour profile as stored; empty: none
    int orientation = 0;              // 1..8 as EXIF and TIFF number it; 0: not stated
    double xDpi = 0, yDpi = 0;        // pixels per inch; 0: not stated
    // EXIF as a block of TIFF structure (from "II" or "MM" on, without JPEG's "Exif\0\0"),
    // from a JPEG's APP1 or a PNG's eXIf; empty: none.
    std::vector<uint8_t> exif;
    bool associatedAlpha = false;  // the colours are premultiplied by alpha (TIFF ExtraSamples 1)
};

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 1;  // 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
    int depth = 8;     // bits per sample: 8, 16 or kFloatDepth
    std::vector<uint16_t> samples;  // depth 8 or 16
    std::vector<float> floats;      // depth kFloatDepth
    PictureMetadata metadata;

    bool IsFloat() const { return depth == kFloatDepth; }
    bool HasAlpha() const { return channels == 2 || channels == 4; }
    int AlphaChannel() const { return channels - 1; }
    int MaximumValue() const { return depth == 16 ? 65535 : 255; }  // integer depths
    size_t SampleCount() const { return size_t(width) * size_t(height) * size_t(channels); }
    size_t Index(int y, int x, int channel) const {
        return (size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(channel);
    }
    uint16_t at(int y, int x, int channel) const { return samples[Index(y, x, channel)]; }
    uint16_t& at(int y, int x, int channel) { return samples[Index(y, x, channel)]; }
    float floatAt(int y, int x, int channel) const { return floats[Index(y, x, channel)]; }
};

inline Picture BlankPicture(int width, int height, int channels, int depth) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.depth = depth;
    if (depth == kFloatDepth) picture.floats.assign(picture.SampleCount(), 0.0f);
    else picture.samples.assign(picture.SampleCount(), 0);
    return picture;
}

// "8-bit", "16-bit" or "float", for messages.
inline const char* DepthName(int depth) {
    return depth == kFloatDepth ? "float" : depth == 16 ? "16-bit" : "8-bit";
}

// "gray", "gray + alpha", "RGB" or "RGBA", for messages.
inline const char* ChannelsName(int channels) {
    static const char* const kNames[] = {"gray", "gray + alpha", "RGB", "RGBA"};
    return channels >= 1 && channels <= 4 ? kNames[channels - 1] : "?";
}

}  // namespace quorvane_run
