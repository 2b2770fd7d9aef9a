// The installation table: which fast routine goes into which filter slot, in writing order.
#include "convolution/sparse_kernel_convolve.h"
#include "diffusion/tensor_diffusion.h"
#include "frame/startup.h"
#include "median/median_filter.h"
#include "smoothing/range_smooth16.h"
#include "smoothing/range_smooth_float.h"

namespace {

struct Installation {
    int slot;
    HostRoutine routine;
};

const Installation kInstallations[] = {
    {172, reinterpret_cast<HostRoutine>(&TensorDiffusionStep)},
    {154, reinterpret_cast<HostRoutine>(&RangeSmooth16)},
    {153, reinterpret_cast<HostRoutine>(&RangeSmoothFloat)},
    {106, reinterpret_cast<HostRoutine>(&SparseKernelConvolve16)},
    {22, reinterpret_cast<HostRoutine>(&MedianFilter8)},
    {71, reinterpret_cast<HostRoutine>(&MedianFilter16)},
};

}  // namespace

void InstallFastRoutines() {
    HostRoutine* hostFilterTable = g_hostTables[kFilterTable];
    reinterpret_cast<MemoryCopyBytes>(HostMemoryTable()[kMemoryCopyBytes])(
        hostFilterTable, g_tableCopies[kFilterTable], kFilterTableBytes);
    for (const Installation& installation : kInstallations)
        hostFilterTable[installation.slot] = installation.routine;
}
