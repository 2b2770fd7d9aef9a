/*
 * Derives per-sample diffusion weights from local gradients. Gradient products are summed over the
 * channels into three planes, each plane is blurred with the same Gaussian, and the 2 x 2 matrix
 * at each sample is then split into a direction and a strength, from which the weights are built.
 * The isotropic variant ignores picture content.
 */
#include "tools/diffusion_coefficients.h"

#include <algorithm>
#include <cmath>

#include "tools/channel_planes.h"

namespace quorvane_run {

namespace {

// Members run xx, xy, yy, while DiffusionCoefficientPlanes runs xx, yy, xy: positional
// initialisers cannot be swapped between the two.
struct TensorPlanes {
    std::vector<double> xx, xy, yy;
};

// Keeps products of gradients, not the gradients, so that opposite slopes on the two sides of a
// thin line add up in the later blur instead of cancelling.
TensorPlanes StructureTensor(const Picture& picture) {
    const size_t count = size_t(picture.width) * size_t(picture.height);
    TensorPlanes tensor{std::vector<double>(count), std::vector<double>(count),
                        std::vector<double>(count)};
    const std::vector<int> colours = ChannelsToFilter(picture, false);
    const double maximum = picture.MaximumValue();
    auto value = [&](int y, int x, int channel) {
        // Clamping makes a border gradient half the one-sided step: at x = 0 it is 0.5 * (value(1)
        // - value(0)).
        y = std::clamp(y, 0, picture.height - 1);
        x = std::clamp(x, 0, picture.width - 1);
        return picture.IsFloat() ? double(picture.floatAt(y, x, channel)) : picture.at(y, x, channel) / maximum;
    };
    for (int channel : colours)
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const double gx = 0.5 * (value(y, x + 1, channel) - value(y, x - 1, channel));
                const double gy = 0.5 * (value(y + 1, x, channel) - value(y - 1, x, channel));
                const size_t i = size_t(y) * size_t(picture.width) + size_t(x);
                tensor.xx[i] += gx * gx;
                tensor.xy[i] += gx * gy;
                tensor.yy[i] += gy * gy;
            }
    return tensor;
}

// Separable Gaussian blur, edges replicated.
void Blur(std::vector<double>& plane, int width, int height, double sigma) {
    if (sigma <= 0) return;
    const int reach = int(std::ceil(3 * sigma));
    std::vector<double> taps(size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) sum += taps[size_t(i + reach)] = std::exp(-i * i / (2 * sigma * sigma));
    // Normalising makes up for the tails cut off at 3 sigma, so a constant plane keeps its value.
    for (double& tap : taps) tap /= sum;
    // The horizontal result needs its own buffer: written into plane, it would feed blurred
    // samples to the neighbours still to come.
    std::vector<double> pass(plane.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double total = 0;
            for (int i = -reach; i <= reach; ++i)
                total += taps[size_t(i + reach)] * plane[size_t(y) * size_t(width) + size_t(std::clamp(x + i, 0, width - 1))];
            pass[size_t(y) * size_t(width) + size_t(x)] = total;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double total = 0;
            for (int i = -reach; i <= reach; ++i)
                total += taps[size_t(i + reach)] * pass[size_t(std::clamp(y + i, 0, height - 1)) * size_t(width) + size_t(x)];
            plane[size_t(y) * size_t(width) + size_t(x)] = total;
        }
}

}  // namespace

DiffusionCoefficientPlanes IsotropicCoefficients(int width, int height) {
    const size_t count = size_t(width) * size_t(height);
    return {std::vector<float>(count, 1.0f), std::vector<float>(count, 1.0f),
            std::vector<float>(count, 0.0f)};
}

DiffusionCoefficientPlanes EdgeFollowingCoefficients(const Picture& picture, double contrast,
                                                     double tensorScale) {
    TensorPlanes tensor = StructureTensor(picture);
    Blur(tensor.xx, picture.width, picture.height, tensorScale);
    Blur(tensor.xy, picture.width, picture.height, tensorScale);
    Blur(tensor.yy, picture.width, picture.height, tensorScale);
    const size_t count = tensor.xx.size();
    DiffusionCoefficientPlanes planes{std::vector<float>(count), std::vector<float>(count),
                                      std::vector<float>(count)};
    for (size_t i = 0; i < count; ++i) {
        const double a = tensor.xx[i], b = tensor.xy[i], c = tensor.yy[i];
        // Eigenvalues of [[a, b], [b, c]]; (cos, sin) is the eigenvector of the larger one,
        // the direction across the edge.
        const double half = 0.5 * (a - c);
        const double root = std::sqrt(half * half + b * b);
        const double larger = 0.5 * (a + c) + root;
        // In a flat area a, b and c are 0, atan2(0, 0) gives 0 and across is 1, so D becomes the
        // identity.
        const double angle = 0.5 * std::atan2(2 * b, a - c);
        const double cosine = std::cos(angle), sine = std::sin(angle);
        // With contrast 0.2, a = 0.04 and b = c = 0 give larger 0.04, angle 0 and across 0.5,
        // hence xx 0.5, yy 1 and xy 0: diffusion is halved across the edge only.
        const double across = 1.0 / (1.0 + larger / (contrast * contrast));
        const double along = 1.0;
        // D = across v v^T + along w w^T with v = (cos, sin), w = (-sin, cos).
        planes.xx[i] = float(across * cosine * cosine + along * sine * sine);
        planes.yy[i] = float(across * sine * sine + along * cosine * cosine);
        planes.xy[i] = float(-((across - along) * cosine * sine));
    }
    return planes;
}

}  // namespace quorvane_run
