/*
 * Computes a picture sample by sample: gradient, disc and block follow the position relative to
 * the picture size, so they scale with it, while the texture follows pixel indices.
 */
#include "tools/demo_scene.h"

#include <cmath>

namespace quorvane_run {

// A photograph-like scene: a lit gradient, hard-edged shapes, a fine texture and noise.
Picture MakeDemoScene(int width, int height) {
    Picture image = BlankPicture(width, height, 1, 8);
    // The xorshift state must not be zero, which shifts and XORs would keep at zero forever.
    uint64_t noise = 0x243F6A8885A308D3ull;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            double value = 60 + 110 * u * (1 - 0.4 * v);
            const double dx = u - 0.32, dy = v - 0.40;
            if (dx * dx + dy * dy < 0.05) value = 215;                           // a disc
            if (u > 0.6 && u < 0.9 && v > 0.55 && v < 0.85) value = 35;         // a block
            if (u > 0.62 && v < 0.35) value += 40 * std::sin(x * 0.9) * std::sin(y * 0.7);  // texture
            noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
            value += double(int(noise % 41) - 20);                              // noise
            image.at(y, x, 0) = uint16_t(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    return image;
}

Picture WidenTo16Bits(const Picture& picture) {
    Picture wide = picture;
    wide.depth = 16;
    // 257 is 65535 / 255, so 255 becomes 65535; a sample above 255 would wrap in the cast.
    for (uint16_t& sample : wide.samples) sample = uint16_t(sample * 257);
    return wide;
}

}  // namespace quorvane_run
