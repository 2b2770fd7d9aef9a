// One explicit time step of the diffusion equation, sample by sample in plain float
// arithmetic: the operations of the formula one by one, each rounded to float, in the order
// they are written (the build has -ffp-contract=off, so nothing is fused).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace reference {

// Samples by row y and column x of the rectangle. `current` is read on rows -1 to rows and
// columns -1 to columns; the others on the rectangle only.
struct DiffusionInputs {
    std::function<float(int y, int x)> current;
    std::function<float(int y, int x)> data;
    std::function<float(int y, int x)> coefYY;
    std::function<float(int y, int x)> coefXX;
    std::function<float(int y, int x)> coefXY;
};

// Returns the next solution, rows * columns samples row by row. Row y + 1 is the row after
// row y; timeStep and fidelity are the float factors tau and lambda.
inline std::vector<float> DiffusionStep(const DiffusionInputs& in, int rows, int columns,
                                        float timeStep, float fidelity) {
    std::vector<float> next;
    next.reserve(size_t(rows) * size_t(columns));
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const float u = in.current(y, x);
            const float d = u + u;
            const float dxx = ((in.current(y, x + 1) + in.current(y, x - 1)) - d) * in.coefXX(y, x);
            const float dyy = ((in.current(y + 1, x) + in.current(y - 1, x)) - d) * in.coefYY(y, x);
            float m = in.current(y + 1, x + 1) + in.current(y - 1, x - 1);
            m = m - in.current(y + 1, x - 1);
            m = m - in.current(y - 1, x + 1);
            m = m * 0.5f;
            m = m * in.coefXY(y, x);
            const float f = (in.data(y, x) - u) * fidelity;
            const float a = ((dxx - m) + dyy) + f;
            next.push_back(u + a * timeStep);
        }
    }
    return next;
}

}  // namespace reference
