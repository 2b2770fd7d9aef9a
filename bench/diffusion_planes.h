// The six planes of the diffusion benchmarks, one stride for all: two solution buffers with
// the one-sample margin they need, the data plane (the scene) and an edge-following diffusion
// tensor, strong along the scene's edges and weak across them.
#pragma once

#include <cstddef>
#include <vector>

#include "bench/bench_scene.h"

namespace bench {

struct DiffusionPlanes {
    int stride = kSceneColumns + 2;  // in samples: the rectangle and a margin of one sample
    std::vector<float> solution[2], data, coefYY, coefXX, coefXY;

    // Row y, column x of the rectangle; y and x from -1 are valid.
    size_t Index(int y, int x) const { return size_t(y + 1) * size_t(stride) + size_t(x + 1); }
    float* Origin(std::vector<float>& plane) { return plane.data() + Index(0, 0); }
};

// Built from the float scene on first use and kept for the whole run; the module's benchmark
// steps its solution on from one iteration to the next.
DiffusionPlanes& SceneDiffusionPlanes();

}  // namespace bench
