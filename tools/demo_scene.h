// The demo's built-in picture: a generated scene with edges, gradients, texture and noise.
#pragma once

#include "tools/picture.h"

namespace quorvane_run {

// 8-bit gray, the same on every run.
Picture MakeDemoScene(int width, int height);

// The same scene in 16 bits (every value v as v * 257, so 255 stays full scale).
Picture WidenTo16Bits(const Picture& picture);

}  // namespace quorvane_run
