// The pieces of startup, shared by the files of frame/ only.
#pragma once

#include "frame/host_tables.h"

// What the module asks of each bound table.
struct BoundTableSpec {
    uint32_t code;
    int16_t version;
    uint16_t lowestRevision;  // a revision passes when it is at least this, read unsigned
    int32_t slotCount;        // routine slots copied into module storage (8 bytes each)
};
extern const BoundTableSpec kBoundTables[kBoundTableCount];

// Module storage besides the kept addresses (host_tables.h): for each bound table the private
// copy of its first slots, written only during startup.
extern HostRoutine* g_tableCopies[kBoundTableCount];
constexpr int kFilterTableBytes = 2480;

const HostTableEntry* FindHostTable(const StartupRecord* record, uint32_t code, int16_t version);

// Binds the eight tables in order; false when one is missing or too old (tables bound before it
// stay bound).
bool BindHostTables(const StartupRecord* record);

intptr_t interposer(void* a, intptr_t b, int32_t length, intptr_t d);

// Copies the host's filter table into module storage through memory routine 0, then writes the
// module's fast routines into their filter slots.
void InstallFastRoutines();
