// Module storage: the eight bound tables, their private copies and the kept host addresses.
#include "frame/startup.h"

// Indexed by BoundTable, so the rows must keep that enum's order. The last number of each row must
// equal the length of its copy array below, because BindHostTables copies that many slots without
// checking the destination.
const BoundTableSpec kBoundTables[kBoundTableCount] = {
    {FourCharCode("blnd"), 6, 109, 387}, {FourCharCode("conv"), 12, 15, 79},
    {FourCharCode("core"), 3, 8, 15},    {FourCharCode("disp"), 5, 24, 73},
    {FourCharCode("filt"), 9, 60, 310},  {FourCharCode("memo"), 4, 36, 182},
    {FourCharCode("pntg"), 11, 44, 151}, {FourCharCode("rsmp"), 5, 9, 62},
};

namespace {
HostRoutine g_blendCopy[387];
HostRoutine g_convertCopy[79];
HostRoutine g_coreCopy[15];
HostRoutine g_displayCopy[73];
HostRoutine g_filterCopy[310];
HostRoutine g_memoryCopy[182];
HostRoutine g_paintCopy[151];
HostRoutine g_resampleCopy[62];
}  // namespace

HostRoutine* g_tableCopies[kBoundTableCount] = {
    g_blendCopy,  g_convertCopy, g_coreCopy,  g_displayCopy,
    g_filterCopy, g_memoryCopy,  g_paintCopy, g_resampleCopy,
};
// 310 slots of 8 bytes make 2480, the byte count InstallFastRoutines passes to the host's copy
// routine.
static_assert(sizeof(g_filterCopy) == kFilterTableBytes);

HostRoutine* g_hostTables[kBoundTableCount] = {};
