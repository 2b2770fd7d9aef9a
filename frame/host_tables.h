// The host application's routine tables as this module sees them: the startup record and its
// table directory, the routines the module calls, and the addresses kept at startup through
// which the fast routines reach the host afterwards.
//
// Every host table is an array of 64-bit routine addresses. Host routines take no context
// argument; where the module ignores a result it still declares one (intptr_t) so that every
// call goes through the routine's real type.
#pragma once

#include <cstddef>
#include <cstdint>

// Four-character code, first character in the most significant byte ('filt' is 0x66696C74).
constexpr uint32_t FourCharCode(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

using HostRoutine = void (*)();  // a table slot: cast to the slot's own type before calling

// One entry of the startup record's table directory.
struct HostTableEntry {
    uint32_t code;
    int16_t version;
    uint16_t revision;  // compared as an unsigned number
    HostRoutine* table;
};
static_assert(sizeof(void*) == 8, "the host interface is 64-bit only");
static_assert(offsetof(HostTableEntry, code) == 0);
static_assert(offsetof(HostTableEntry, version) == 4);
static_assert(offsetof(HostTableEntry, revision) == 6);
static_assert(offsetof(HostTableEntry, table) == 8);
static_assert(sizeof(HostTableEntry) == 16);

// The head of the record passed with selector 1; read only. The directory, entryCount
// entries of HostTableEntry, follows at byte offset 8.
struct StartupRecord {
    uint8_t unused[4];
    int32_t entryCount;  // 0 or less: no entries
};
static_assert(offsetof(StartupRecord, entryCount) == 4);
constexpr size_t kDirectoryOffset = 8;

inline const HostTableEntry* DirectoryEntries(const StartupRecord* record) {
    return reinterpret_cast<const HostTableEntry*>(reinterpret_cast<const uint8_t*>(record) +
                                                   kDirectoryOffset);
}

// Slots of the host tables that the module calls or writes.
enum MemorySlot { kMemoryCopyBytes = 0, kMemoryCopyRectangle = 1, kMemoryFillBytes = 3 };
enum CoreSlot {
    kCoreRequestStart = 0,
    kCoreStepStart = 1,
    kCoreInterposed = 3,
    kCoreLookupTable = 5,
    kCoreRowStart = 8,
};

// The types of the host routines the module calls.
using MemoryCopyBytes = intptr_t (*)(const void* source, void* destination, int32_t byteCount);
using MemoryCopyRectangle = intptr_t (*)(const void* source, void* destination, int16_t rows,
                                         int16_t bytesPerRow, int32_t sourceStride,
                                         int32_t destinationStride);
using MemoryFillBytes = intptr_t (*)(void* address, int32_t byteCount, int32_t fillValue);
using CoreNotify = intptr_t (*)();
using CoreLookupTable = intptr_t (*)(uint32_t kindCode, uint32_t tableCode, void** cell,
                                     HostTableEntry* entry);
using CoreRoutine3 = intptr_t (*)(void* a, intptr_t b, int32_t length, intptr_t d);

// The form of the filter slots 22, 71, 106, 153 and 154.
using PlaneRoutine = void (*)(const void* source, void* destination, int32_t rows,
                              int32_t columns, int32_t sourceStride, int32_t destinationStride,
                              const void* params);

// The kind code this module gives when it asks the host for a table.
constexpr uint32_t kModuleKindCode = FourCharCode("KWNP");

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
