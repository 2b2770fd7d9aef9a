// The diffusion iteration in its own form for filter slot 172: explicit time steps of a
// diffusion equation with per-sample coefficients and a fidelity term, on float planes.
#pragma once

#include <cstdint>

// The form of filter slot 172. Every plane address names the sample of row 0, column 0 of
// the rectangle; all six planes share `stride` (in samples, negative for bottom-up rows).
using DiffusionRoutine = void (*)(float** buffers, const float* data, const float* coefYY,
                                  const float* coefXX, const float* coefXY, int32_t rows,
                                  int32_t columns, int32_t stride, int32_t iterations,
                                  double timeStep, double fidelity, int32_t* indexCell);

// One call runs `iterations` steps, whatever the name the slot gives it (none for 0 or less:
// no host call, the cell left alone). Each step
// calls core routine 1 while the index cell still names the buffer with the newest solution,
// flips the cell, and computes the other buffer's rectangle from the current one. The current
// buffer is read on the rectangle and its one-sample margin, which is never written; a cell
// other than 0 or 1 is read by its lowest bit.
void TensorDiffusionStep(float** buffers, const float* data, const float* coefYY,
                         const float* coefXX, const float* coefXY, int32_t rows, int32_t columns,
                         int32_t stride, int32_t iterations, double timeStep, double fidelity,
                         int32_t* indexCell);
