#include "tools/picture_depths.h"

#include "tools/sample_scales.h"

namespace quorvane_run {

Picture ConvertDepth(const Picture& picture, int depth) {
    if (picture.depth == depth) return picture;
    Picture converted = BlankPicture(picture.width, picture.height, picture.channels, depth);
    converted.metadata = picture.metadata;
    const size_t count = picture.SampleCount();
    const uint32_t maximum = uint32_t(converted.MaximumValue());
    for (size_t i = 0; i < count; ++i) {
        if (picture.IsFloat()) {
            converted.samples[i] = FromUnitScale(picture.floats[i], maximum);
        } else if (depth == 16) {
            converted.samples[i] = uint16_t(picture.samples[i] * 257u);
        } else {
            converted.samples[i] = uint16_t((uint32_t(picture.samples[i]) * 255u + 32767u) / 65535u);
        }
    }
    return converted;
}

Picture FloatOnModuleScale(const Picture& picture) {
    Picture converted = BlankPicture(picture.width, picture.height, picture.channels, 16);
    converted.metadata = picture.metadata;
    for (size_t i = 0; i < picture.SampleCount(); ++i)
        converted.samples[i] = FromModuleScale(UnitToModuleScale(picture.floats[i]), 65535);
    return converted;
}

}  // namespace quorvane_run
