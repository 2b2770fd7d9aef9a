#include "bench/diffusion_planes.h"

#include <cmath>

namespace bench {

namespace {

// Diffusion of strength 0.2 along an edge, falling to nothing across a strong one: every
// coefficient is at most 0.2 and |coefXY| at most 0.1, so the benchmarks' time step of 0.5
// stays stable and the solution in 0..1.
constexpr double kAlong = 0.2;
constexpr double kEdgeContrast = 0.05;  // the gradient at which diffusion across halves

DiffusionPlanes MakeDiffusionPlanes() {
    const ScenePlane<float>& scene = SceneFloat();
    DiffusionPlanes planes;
    const size_t size = size_t(planes.stride) * size_t(kSceneRows + 2);
    for (auto* plane : {&planes.solution[0], &planes.solution[1], &planes.data, &planes.coefYY,
                        &planes.coefXX, &planes.coefXY})
        plane->assign(size, 0.0f);
    for (int y = -1; y <= kSceneRows; ++y)
        for (int x = -1; x <= kSceneColumns; ++x) {
            const size_t at = planes.Index(y, x);
            const float u = scene.at(y, x);
            planes.solution[0][at] = planes.solution[1][at] = planes.data[at] = u;
            const double gx = 0.5 * (scene.at(y, x + 1) - scene.at(y, x - 1));
            const double gy = 0.5 * (scene.at(y + 1, x) - scene.at(y - 1, x));
            const double magnitude = std::sqrt(gx * gx + gy * gy);
            const double nx = magnitude > 1e-9 ? gx / magnitude : 1.0;
            const double ny = magnitude > 1e-9 ? gy / magnitude : 0.0;
            const double contrast = magnitude / kEdgeContrast;
            const double across = kAlong / (1.0 + contrast * contrast);
            planes.coefXX[at] = float(across * nx * nx + kAlong * ny * ny);
            planes.coefYY[at] = float(across * ny * ny + kAlong * nx * nx);
            planes.coefXY[at] = float((across - kAlong) * nx * ny);
        }
    return planes;
}

}  // namespace

DiffusionPlanes& SceneDiffusionPlanes() {
    static DiffusionPlanes planes = MakeDiffusionPlanes();
    return planes;
}

}  // namespace bench
