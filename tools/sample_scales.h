// The mappings between a picture's samples and the module's sample scales, all rounding to
// the nearest value (halves up):
//   16-bit routines take 0..32768 (32768 is full scale): 16-bit picture values v in 0..65535
//   go to round(v * 32768 / 65535), 8-bit values to round(v * 32768 / 255); back again by the
//   inverse formula, module values above 32768 counting as full scale.
//   Float routines take 0..1: v / 65535 or v / 255; back by round(f * maximum), clamped to
//   0..maximum, a value that is not a number giving 0.
//   Float pictures go to the float routines as they are. For a 16-bit routine, a float value f
//   goes to round(f * 32768), clamped to 0..32768, a value that is not a number giving 0.
// An 8-bit value that goes to the module and straight back comes back unchanged; the module's
// 16-bit scale has 32769 levels for a 16-bit picture's 65536, so a 16-bit value comes back
// within 1 (every module value survives the way back and forth).
#pragma once

#include <cmath>
#include <cstdint>

namespace quorvane_run {

constexpr uint32_t kModuleFullScale = 32768;

inline uint16_t ToModuleScale(uint32_t value, uint32_t maximum) {
    return uint16_t((uint64_t(value) * kModuleFullScale + maximum / 2) / maximum);
}

inline uint16_t FromModuleScale(uint32_t value, uint32_t maximum) {
    if (value >= kModuleFullScale) return uint16_t(maximum);
    return uint16_t((uint64_t(value) * maximum + kModuleFullScale / 2) / kModuleFullScale);
}

inline float ToUnitScale(uint32_t value, uint32_t maximum) {
    return float(double(value) / double(maximum));
}

inline uint16_t FromUnitScale(float value, uint32_t maximum) {
    if (!(value > 0.0f)) return 0;  // NaN included
    if (value >= 1.0f) return uint16_t(maximum);
    return uint16_t(std::floor(double(value) * maximum + 0.5));
}

inline uint16_t UnitToModuleScale(float value) {
    if (!(value > 0.0f)) return 0;  // NaN included
    if (value >= 1.0f) return uint16_t(kModuleFullScale);
    return uint16_t(std::floor(double(value) * kModuleFullScale + 0.5));
}

}  // namespace quorvane_run
