// The installation table: which fast routine goes into which filter slot, in writing order.
#include "frame/startup.h"
#include "diffusion/tensor_diffusion.h"
#include "median/median_filter.h"
#include "smoothing/range_smooth16.h"

namespace {

struct Installation {
    int slot;
    HostRoutine routine;
};

const Installation kInstallations[] = {
    {22, reinterpret_cast<HostRoutine>(&MedianFilter8)},
    {71, reinterpret_cast<HostRoutine>(&MedianFilter16)},
    {154, reinterpret_cast<HostRoutine>(&RangeSmooth16)},
    {172, reinterpret_cast<HostRoutine>(&TensorDiffusionStep)},
};

}  // namespace

void InstallFastRoutines() {
    HostRoutine* hostFilterTable = g_hostTables[kFilterTable];
    reinterpret_cast<MemoryCopyBytes>(HostMemoryTable()[kMemoryCopyBytes])(
        hostFilterTable, g_tableCopies[kFilterTable], kFilterTableBytes);
    for (const Installation& installation : kInstallations)
        hostFilterTable[installation.slot] = installation.routine;
}
