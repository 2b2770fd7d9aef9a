// The installation table: which fast routine goes into which filter slot, in writing order.
#include "convolution/sparse_kernel_convolve.h"
#include "diffusion/tensor_diffusion.h"
#include "frame/startup.h"
#include "median/median_filter.h"
#include "range_smooth16/range_smooth16.h"
#include "range_smooth_float/range_smooth_float.h"

namespace {

// A filter slot and its routine, kept in the routine's own form: PlaneSlot takes only a
// PlaneRoutine and DiffusionSlot only a DiffusionRoutine, so a routine whose type is not its
// slot's form does not compile. Exactly one of the two addresses is set.
struct Installation {
    int slot;
    PlaneRoutine plane;
    DiffusionRoutine diffusion;
};

constexpr Installation PlaneSlot(int slot, PlaneRoutine routine) {
    return {slot, routine, nullptr};
}
constexpr Installation DiffusionSlot(int slot, DiffusionRoutine routine) {
    return {slot, nullptr, routine};
}

constexpr Installation kInstallations[] = {
    DiffusionSlot(172, &TensorDiffusionStep),
    PlaneSlot(154, &RangeSmooth16),
    PlaneSlot(153, &RangeSmoothFloat),
    PlaneSlot(106, &SparseKernelConvolve16),
    PlaneSlot(22, &MedianFilter8),
    PlaneSlot(71, &MedianFilter16),
};

// Every slot lies among the filter table slots the module copies, and none is written
// twice.
constexpr bool SlotsAreDistinctAndInTable() {
    constexpr int kSlots = kFilterTableBytes / int(sizeof(HostRoutine));
    for (const Installation& a : kInstallations) {
        if (a.slot < 0 || a.slot >= kSlots) return false;
        for (const Installation& b : kInstallations)
            if (&a != &b && a.slot == b.slot) return false;
    }
    return true;
}
static_assert(SlotsAreDistinctAndInTable());

// The one place a routine leaves its own form for the filter table's untyped slot; the host
// calls it through the slot's form again.
HostRoutine SlotRoutine(const Installation& installation) {
    return installation.plane != nullptr ? reinterpret_cast<HostRoutine>(installation.plane)
                                         : reinterpret_cast<HostRoutine>(installation.diffusion);
}

}  // namespace

void InstallFastRoutines() {
    HostRoutine* hostFilterTable = g_hostTables[kFilterTable];
    reinterpret_cast<MemoryCopyBytes>(HostMemoryTable()[kMemoryCopyBytes])(
        hostFilterTable, g_tableCopies[kFilterTable], kFilterTableBytes);
    for (const Installation& installation : kInstallations)
        hostFilterTable[installation.slot] = SlotRoutine(installation);
}
