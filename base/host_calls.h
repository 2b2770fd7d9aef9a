// The host calls a routine makes while it runs: the host's memory and core tables as kept at
// startup, the slots the routines call and the types of those host routines.
//
// Every host table is an array of 64-bit routine addresses. Host routines take no context
// argument; where the module ignores a result it still declares one (intptr_t) so that every
// call goes through the routine's real type.
#pragma once

#include <cstdint>

using HostRoutine = void (*)();  // a table slot: cast to the slot's own type before calling

// Slots of the host tables that the module calls or writes.
enum MemorySlot { kMemoryCopyBytes = 0, kMemoryCopyRectangle = 1, kMemoryFillBytes = 3 };
enum CoreSlot {
    kCoreRequestStart = 0,
    kCoreStepStart = 1,
    kCoreInterposed = 3,
    kCoreLookupTable = 5,
    kCoreRowStart = 8,
};

// The types of the memory and core routines the fast routines call.
using MemoryCopyBytes = intptr_t (*)(const void* source, void* destination, int32_t byteCount);
using MemoryCopyRectangle = intptr_t (*)(const void* source, void* destination, int16_t rows,
                                         int16_t bytesPerRow, int32_t sourceStride,
                                         int32_t destinationStride);
using MemoryFillBytes = intptr_t (*)(void* address, int32_t byteCount, int32_t fillValue);
using CoreNotify = intptr_t (*)();

// The form of the filter slots 22, 71, 106, 153 and 154.
using PlaneRoutine = void (*)(const void* source, void* destination, int32_t rows,
                              int32_t columns, int32_t sourceStride, int32_t destinationStride,
                              const void* params);

// The eight host tables the module binds, in binding order.
enum BoundTable {
    kBlendTable,
    kConvertTable,
    kCoreTable,
    kDisplayTable,
    kFilterTable,
    kMemoryTable,
    kPaintTable,
    kResampleTable,
    kBoundTableCount,
};

// Addresses of the host's tables, kept by startup and only read afterwards. The fast routines
// reach the host through the core and memory tables.
extern HostRoutine* g_hostTables[kBoundTableCount];

inline HostRoutine* HostCoreTable() { return g_hostTables[kCoreTable]; }
inline HostRoutine* HostMemoryTable() { return g_hostTables[kMemoryTable]; }

// Calls an argument-less core routine through the kept core table; its result is ignored.
inline void CallCoreNotify(CoreSlot slot) {
    reinterpret_cast<CoreNotify>(HostCoreTable()[slot])();
}
