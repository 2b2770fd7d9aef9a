#include "tools/smooth_weights.h"

#include <cmath>

#include "tools/sample_scales.h"

namespace quorvane_run {

namespace {

// The weight of a value difference of `levels` 8-bit levels.
double Weight(const WeightTableShape& shape, double levels) {
    const double distance = std::fabs(levels);
    switch (shape.shape) {
        case WeightShape::kGaussian:
            return std::exp(-(distance * distance) / (2.0 * shape.width * shape.width));
        case WeightShape::kTriangle:
            return distance < shape.width ? 1.0 - distance / shape.width : 0.0;
        case WeightShape::kBox:
            return distance <= shape.width ? 1.0 : 0.0;
    }
    return 0.0;
}

}  // namespace

std::vector<float> BuildWeightTable(const WeightTableShape& shape) {
    std::vector<float> table(2 * kModuleFullScale + 1);
    for (int d = -int(kModuleFullScale); d <= int(kModuleFullScale); ++d)
        table[size_t(d + int(kModuleFullScale))] =
            float(Weight(shape, double(d) * 255.0 / double(kModuleFullScale)));
    return table;
}

}  // namespace quorvane_run
