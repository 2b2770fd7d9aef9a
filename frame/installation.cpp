// The installation table: which fast routine goes into which filter slot, in writing order.
#include "frame/startup.h"
#include "median/median_filter.h"

namespace {

struct Installation {
    int slot;
    HostRoutine routine;
};

const Installation kInstallations[] = {
    {22, reinterpret_cast<HostRoutine>(&MedianFilter8)},
};

}  // namespace

void InstallFastRoutines() {
    HostRoutine* hostFilterTable = g_hostTables[kFilterBindingIndex];
    reinterpret_cast<MemoryCopyBytes>(g_hostMemoryTable[kMemoryCopyBytes])(
        hostFilterTable, g_tableCopies[kFilterBindingIndex], kFilterTableBytes);
    for (const Installation& installation : kInstallations)
        hostFilterTable[installation.slot] = installation.routine;
}
