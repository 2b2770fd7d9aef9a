// The installation table: which fast routine goes into which filter slot, in writing order.
#include "frame/startup.h"
#include "median/median_filter.h"
#include "smoothing/range_smooth_float.h"

namespace {

struct Installation {
    int slot;
    HostRoutine routine;
};

const Installation kInstallations[] = {
    {22, reinterpret_cast<HostRoutine>(&MedianFilter8)},
    {153, reinterpret_cast<HostRoutine>(&RangeSmoothFloat)},
};

}  // namespace

void InstallFastRoutines() {
    HostRoutine* hostFilterTable = g_hostTables[kFilterTable];
    reinterpret_cast<MemoryCopyBytes>(HostMemoryTable()[kMemoryCopyBytes])(
        hostFilterTable, g_tableCopies[kFilterTable], kFilterTableBytes);
    for (const Installation& installation : kInstallations)
        hostFilterTable[installation.slot] = installation.routine;
}
