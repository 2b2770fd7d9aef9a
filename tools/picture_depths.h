// Conversions of a whole picture between sample depths, for --depth and for the 16-bit routines
// on float pictures.
#pragma once

#include "tools/picture.h"

namespace quorvane_run {

// The picture with `depth` bits per sample (8 or 16), rounding to the nearest value:
// 8 -> 16 bits v * 257; 16 -> 8 bits round(v * 255 / 65535); float -> 8 or 16 bits
// round(f * maximum), clamped to 0..maximum, a value that is not a number giving 0.
Picture ConvertDepth(const Picture& picture, int depth);

// A float picture as the 16-bit picture whose samples go to the module's scale exactly as the
// float samples would (round(f * 32768), clamped, NaN giving 0): every module value m is stored
// as the 16-bit value that maps back onto m.
Picture FloatOnModuleScale(const Picture& picture);

}  // namespace quorvane_run
