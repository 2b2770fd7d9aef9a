/*
 * Builds a synthetic image from fixed seeds, so that each run gets the same scene. For each sample
 * SceneValue starts from the background, lets each covering shape replace it, adds noise and
 * clamps to 0..1. BuildSceneFloat does this over the rectangle and its margin, and Scaled rounds
 * the float plane to the integer formats. The accessors hold the planes in function-local statics,
 * so asking for an integer plane first builds the float one too.
 */
#include "bench/bench_scene.h"

#include <algorithm>
#include <cmath>

namespace bench {

namespace {

// splitmix64's finaliser: a hash that is the same on every platform.
uint64_t Mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Maps a pair to [0, 1): the top 53 bits of the hash, as many as a double holds exactly, divided
// by 2^53. Distinct pairs give distinct keys while b stays below the multiplier.
double UnitHash(uint64_t a, uint64_t b, uint64_t seed) {
    return double(Mix(Mix(a * 0x1000003ull + b) ^ seed) >> 11) * (1.0 / 9007199254740992.0);
}

// Smooth random relief: hashed values on a square lattice of `cell` samples, blended with a
// smoothstep, so it varies over about one cell.
double ValueNoise(double y, double x, double cell, uint64_t seed) {
    // With the finest cell, 3, y = -127 gives about 4053.7; a negative value could not be
    // converted to uint64_t below.
    const double gy = y / cell + 4096.0, gx = x / cell + 4096.0;  // keep the lattice positive
    const double fy = std::floor(gy), fx = std::floor(gx);
    const double ty = gy - fy, tx = gx - fx;
    // These weights have zero slope at 0 and 1, so neighbouring cells meet without a crease.
    const double sy = ty * ty * (3 - 2 * ty), sx = tx * tx * (3 - 2 * tx);
    const auto iy = uint64_t(fy), ix = uint64_t(fx);
    const double top = UnitHash(iy, ix, seed) * (1 - sx) + UnitHash(iy, ix + 1, seed) * sx;
    const double bottom =
        UnitHash(iy + 1, ix, seed) * (1 - sx) + UnitHash(iy + 1, ix + 1, seed) * sx;
    return top * (1 - sy) + bottom * sy;
}

enum class ShapeKind { kDisc, kBox, kSlantedBar };
enum class Texture { kNone, kFabric, kFoliage };

// An object in front of the background: flat-ish surface with its own shading and texture,
// and a hard edge against whatever lies behind it.
struct Shape {
    ShapeKind kind;
    Texture texture;
    // size is the disc's radius and half the side of the square that bounds every kind; width and
    // angle matter only to the slanted bar.
    double centreY, centreX, size, width, angle;
    double value, shadeY, shadeX;
    uint64_t seed;
};

constexpr int kShapeCount = 70;

std::vector<Shape> MakeShapes() {
    std::vector<Shape> shapes;
    uint64_t draw = 0x5EED0001ull;
    // Each call moves the shared state on, so adding, removing or reordering a draw changes every
    // later value and with it the scene.
    auto next = [&draw](double low, double high) {
        draw = Mix(draw);
        return low + (high - low) * double(draw >> 11) * (1.0 / 9007199254740992.0);
    };
    for (int i = 0; i < kShapeCount; ++i) {
        Shape shape{};
        const double kindDraw = next(0, 1), textureDraw = next(0, 1);
        shape.kind = kindDraw < 0.45 ? ShapeKind::kDisc
                     : kindDraw < 0.8 ? ShapeKind::kBox
                                      : ShapeKind::kSlantedBar;
        shape.texture = textureDraw < 0.6 ? Texture::kNone
                        : textureDraw < 0.8 ? Texture::kFabric
                                            : Texture::kFoliage;
        shape.centreY = next(-100, kSceneRows + 100);
        shape.centreX = next(-100, kSceneColumns + 100);
        shape.size = next(20, i < 10 ? 420 : 180);  // a few large objects, many small ones
        shape.width = next(6, 60);
        shape.angle = next(0, 3.14159265358979);
        shape.value = next(0.08, 0.88);
        // Dividing by the size limits the shading to 0.15 per axis at the shape's bounds: at size
        // 100 the slope is at most 0.0015 per sample.
        shape.shadeY = next(-0.15, 0.15) / shape.size;
        shape.shadeX = next(-0.15, 0.15) / shape.size;
        shape.seed = Mix(uint64_t(i) + 77);
        shapes.push_back(shape);
    }
    return shapes;
}

bool Covers(const Shape& shape, double y, double x) {
    const double dy = y - shape.centreY, dx = x - shape.centreX;
    // More than a quick rejection: it also sets the box's width and the bar's ends, which the
    // tests below leave open.
    if (std::fabs(dy) > shape.size || std::fabs(dx) > shape.size) return false;
    switch (shape.kind) {
        case ShapeKind::kDisc: return dy * dy + dx * dx <= shape.size * shape.size;
        case ShapeKind::kBox: return std::fabs(dy) <= 0.6 * shape.size;
        case ShapeKind::kSlantedBar: {
            const double across = -std::sin(shape.angle) * dx + std::cos(shape.angle) * dy;
            return std::fabs(across) <= 0.5 * shape.width;
        }
    }
    return false;
}

double Surface(const Shape& shape, double y, double x) {
    const double dy = y - shape.centreY, dx = x - shape.centreX;
    // The relief adds at most 0.04 either way. The result may leave 0..1; SceneValue clamps it.
    double value = shape.value + shape.shadeY * dy + shape.shadeX * dx +
                   0.08 * (ValueNoise(y, x, 40, shape.seed) - 0.5);
    switch (shape.texture) {
        case Texture::kNone: break;
        case Texture::kFabric:  // a fine woven pattern
            value += 0.07 * std::sin(0.9 * x + 0.3 * y) * std::sin(0.25 * x - 0.8 * y);
            break;
        case Texture::kFoliage:  // leaves: strong detail a few samples across
            value += 0.22 * (ValueNoise(y, x, 3, shape.seed ^ 0xF0F0) - 0.5);
            break;
    }
    return value;
}

// The lit background: slow light fall-off with some broad relief.
double Background(double y, double x) {
    return 0.2 + 0.5 * ValueNoise(y, x, 700, 11) + 0.2 * ValueNoise(y, x, 150, 12) +
           0.06 * ValueNoise(y, x, 25, 13);
}

// Sensor noise of about 1.2 % of the range, roughly Gaussian (a sum of three uniforms).
double SensorNoise(int y, int x) {
    const auto yy = uint64_t(int64_t(y) + 65536), xx = uint64_t(int64_t(x) + 65536);
    const double sum = UnitHash(yy, xx, 21) + UnitHash(yy, xx, 22) + UnitHash(yy, xx, 23);
    // The sum has mean 1.5 and standard deviation 0.5, so the result centres on 0 with deviation
    // 0.012 and stays within 0.036 either way.
    return 0.024 * (sum - 1.5);
}

double SceneValue(const std::vector<Shape>& shapes, int y, int x) {
    double value = Background(y, x);
    for (const Shape& shape : shapes)  // later shapes lie in front
        if (Covers(shape, y, x)) value = Surface(shape, y, x);
    // Noise comes after the shapes so that objects and background carry it alike, and before the
    // clamp, because Scaled's casts need values in 0..1.
    value += SensorNoise(y, x);
    return std::clamp(value, 0.0, 1.0);
}

ScenePlane<float> BuildSceneFloat() {
    const std::vector<Shape> shapes = MakeShapes();
    ScenePlane<float> plane{kSceneRows, kSceneColumns, kSceneMargin, {}};
    plane.storage.resize(size_t(plane.RowLength()) * size_t(kSceneRows + 2 * kSceneMargin));
    for (int y = -kSceneMargin; y < kSceneRows + kSceneMargin; ++y)
        for (int x = -kSceneMargin; x < kSceneColumns + kSceneMargin; ++x)
            plane.storage[plane.Index(y, x)] = float(SceneValue(shapes, y, x));
    return plane;
}

template <typename Sample>
ScenePlane<Sample> Scaled(const ScenePlane<float>& scene, double fullScale) {
    ScenePlane<Sample> plane{scene.rows, scene.columns, scene.margin, {}};
    plane.storage.resize(scene.storage.size());
    // Rounds to nearest, halves away from zero: 0.5 becomes 128 at full scale 255 and 16384 at
    // 32768. The full scale must fit the sample type.
    for (size_t i = 0; i < scene.storage.size(); ++i)
        plane.storage[i] = Sample(std::lround(double(scene.storage[i]) * fullScale));
    return plane;
}

}  // namespace

const ScenePlane<float>& SceneFloat() {
    static const ScenePlane<float> plane = BuildSceneFloat();
    return plane;
}

const ScenePlane<uint8_t>& Scene8() {
    static const ScenePlane<uint8_t> plane = Scaled<uint8_t>(SceneFloat(), 255.0);
    return plane;
}

const ScenePlane<uint16_t>& Scene16() {
    static const ScenePlane<uint16_t> plane = Scaled<uint16_t>(SceneFloat(), 32768.0);
    return plane;
}

}  // namespace bench
