// The host application's tables as startup sees them: the startup record and its table
// directory, and the routines startup calls to find and bind them. The host calls the fast
// routines make afterwards are in base/host_calls.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/host_calls.h"

// Four-character code, first character in the most significant byte ('filt' is 0x66696C74).
constexpr uint32_t FourCharCode(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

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

// The types of the host routines startup calls.
using CoreLookupTable = intptr_t (*)(uint32_t kindCode, uint32_t tableCode, void** cell,
                                     HostTableEntry* entry);
using CoreRoutine3 = intptr_t (*)(void* a, intptr_t b, int32_t length, intptr_t d);

// The kind code this module gives when it asks the host for a table.
constexpr uint32_t kModuleKindCode = FourCharCode("KWNP");
