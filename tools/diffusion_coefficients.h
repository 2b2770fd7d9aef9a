// The coefficient planes of the diffusion: the heat equation's constant ones, or coefficients
// that follow the picture's edges, from its structure tensor.
#pragma once

#include <vector>

#include "tools/picture.h"

namespace quorvane_run {

// Per-sample weights of u_xx, u_yy and of the mixed term, row by row (width x height each).
// The routine forms cxx u_xx + cyy u_yy - 2 cxy u_xy, so for a diffusion tensor D the mixed
// weight is -D_xy: div(D grad u) = D_xx u_xx + 2 D_xy u_xy + D_yy u_yy for constant D.
struct DiffusionCoefficientPlanes {
    std::vector<float> xx, yy, xy;
};

DiffusionCoefficientPlanes IsotropicCoefficients(int width, int height);

// Gradients of every colour channel in 0..1 (a float picture's samples as they are; central
// differences, edges replicated), their structure tensor summed over the channels and averaged
// by a Gaussian of `tensorScale` samples (none at 0). Across the dominant gradient direction the
// diffusivity is 1 / (1 + mu / contrast^2), mu the tensor's larger eigenvalue; along the edge 1.
DiffusionCoefficientPlanes EdgeFollowingCoefficients(const Picture& picture, double contrast,
                                                     double tensorScale);

}  // namespace quorvane_run
