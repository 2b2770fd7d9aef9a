// The installation table: which fast routine goes into which filter slot, in writing order.
#include "frame/startup.h"
#include "convolution/sparse_kernel_convolve.h"
#include "median/median_filter.h"

namespace {

struct Installation {
    int slot;
    HostRoutine routine;
};

const Installation kInstallations[] = {
    {106, reinterpret_cast<HostRoutine>(&SparseKernelConvolve16)},
    {22, reinterpret_cast<HostRoutine>(&MedianFilter8)},
};

}  // namespace

void InstallFastRoutines() {
    HostRoutine* hostFilterTable = g_hostTables[kFilterTable];
    reinterpret_cast<MemoryCopyBytes>(HostMemoryTable()[kMemoryCopyBytes])(
        hostFilterTable, g_tableCopies[kFilterTable], kFilterTableBytes);
    for (const Installation& installation : kInstallations)
        hostFilterTable[installation.slot] = installation.routine;
}
