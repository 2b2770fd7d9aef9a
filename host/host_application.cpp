/*
 * Fills the host's routine tables, lists them in a directory and serialises that directory into
 * the startup record, while the routines placed in the tables record how they are called.
 * InitHostApplication must run before BuildStartupRecord, because the record is laid out from the
 * directory and carries the raw addresses of the table arrays. The routines share one global log,
 * in which the counters are atomic and the argument lists are guarded by a mutex.
 */
#include "host/host_application.h"

#include <cstring>

namespace host {

// The order must follow TableIndex, since the tables are filled and listed by position: entry 5,
// "memo", is kMemory.
const std::array<HostTableKind, kTableCount> kHostTableKinds = {{
    {TableCode("blnd"), 6, 109, 387},
    {TableCode("conv"), 12, 15, 79},
    {TableCode("core"), 3, 8, 15},
    {TableCode("disp"), 5, 24, 73},
    {TableCode("filt"), 9, 60, 310},
    {TableCode("memo"), 4, 36, 182},
    {TableCode("pntg"), 11, 44, 151},
    {TableCode("rsmp"), 5, 9, 62},
}};

namespace {

HostLog g_log;

// Fills the slots that have no routine of their own, so a call through one is counted instead of
// jumping to address 0.
intptr_t UnexpectedRoutine() {
    ++g_log.unexpectedCalls;
    return 0;
}

// Memory routine 0: copies the bytes.
intptr_t CopyBytes(const void* source, void* destination, int32_t byteCount) {
    ++g_log.memoryCalls[0];
    {
        // The lock covers only the log entry, not the copy that follows.
        std::lock_guard<std::mutex> lock(g_log.mutex);
        g_log.copyBytesCalls.push_back({source, destination, byteCount});
    }
    // A negative count would turn into a huge size_t, so it is logged but copies nothing.
    if (byteCount > 0) std::memmove(destination, source, size_t(byteCount));
    return 0;
}

// Memory routine 1: copies a rectangle row by row with the given strides.
intptr_t CopyRectangle(const void* source, void* destination, int16_t rows, int16_t bytesPerRow,
                       int32_t sourceStride, int32_t destinationStride) {
    ++g_log.memoryCalls[1];
    {
        std::lock_guard<std::mutex> lock(g_log.mutex);
        g_log.copyRectangleCalls.push_back(
            {source, destination, rows, bytesPerRow, sourceStride, destinationStride});
    }
    const auto* from = static_cast<const uint8_t*>(source);
    auto* to = static_cast<uint8_t*>(destination);
    // The row is widened to ptrdiff_t so that the offset is computed in pointer width; a negative
    // stride walks backwards, as row 2 with stride -64 starts at offset -128.
    for (int16_t row = 0; row < rows && bytesPerRow > 0; ++row)
        std::memmove(to + ptrdiff_t(row) * destinationStride, from + ptrdiff_t(row) * sourceStride,
                     size_t(bytesPerRow));
    return 0;
}

// Memory routine 3: fills bytes.
intptr_t FillBytes(void* address, int32_t byteCount, int32_t fillValue) {
    ++g_log.memoryCalls[3];
    {
        std::lock_guard<std::mutex> lock(g_log.mutex);
        g_log.fillCalls.push_back({address, byteCount, fillValue});
    }
    // memset stores only the low byte of fillValue: 0x1FF fills with 0xFF.
    if (byteCount > 0) std::memset(address, fillValue, size_t(byteCount));
    return 0;
}

// Slot is a template argument because the routine receives nothing at run time that tells it which
// slot was called.
template <int Slot>
intptr_t CountingCoreRoutine() {
    ++g_log.coreCalls[Slot];
    // The log's mutex is not held here, so a callback may lock it.
    if (g_log.coreCallbacks[Slot]) g_log.coreCallbacks[Slot]();
    return 0x5A5A5A5A;  // a result the module must ignore
}

intptr_t HostRoutine3(void* a, intptr_t b, int32_t length, intptr_t d) {
    ++g_log.coreCalls[3];
    std::lock_guard<std::mutex> lock(g_log.mutex);
    g_log.routine3Calls.push_back({a, b, length, d});
    return g_log.routine3Result;
}

// Call n gets answer n, counted from the last reset. With two answers set, the third call returns
// 0 and leaves *cell as it was.
intptr_t LookupTable(uint32_t kindCode, uint32_t tableCode, void** cell, void* entry) {
    ++g_log.coreCalls[5];
    std::lock_guard<std::mutex> lock(g_log.mutex);
    const size_t call = g_log.lookupCalls.size();
    // Whether the cell was null must be recorded before the answer overwrites it.
    g_log.lookupCalls.push_back({kindCode, tableCode, cell, *cell == nullptr, entry});
    if (call >= g_log.lookupAnswers.size()) return 0;
    const LookupAnswer& answer = g_log.lookupAnswers[call];
    *cell = answer.cellValue;
    return answer.result;
}

// The default routine goes into every slot first, then the real ones replace it; the reverse order
// would erase them.
void FillTables(HostApplication& host) {
    for (int i = 0; i < kTableCount; ++i)
        host.tables[i].assign(size_t(kHostTableKinds[i].slotCount),
                              RoutineAddress(&UnexpectedRoutine));
    uint64_t* memory = host.table(kMemory);
    memory[0] = RoutineAddress(&CopyBytes);
    memory[1] = RoutineAddress(&CopyRectangle);
    memory[3] = RoutineAddress(&FillBytes);
    uint64_t* core = host.table(kCore);
    core[0] = RoutineAddress(&CountingCoreRoutine<0>);
    core[1] = RoutineAddress(&CountingCoreRoutine<1>);
    core[3] = RoutineAddress(&HostRoutine3);
    core[5] = RoutineAddress(&LookupTable);
    core[8] = RoutineAddress(&CountingCoreRoutine<8>);
}

template <typename Value>
void Put(uint8_t* bytes, size_t offset, Value value) {
    std::memcpy(bytes + offset, &value, sizeof value);  // little-endian on every target
}

}  // namespace

// The tables are filled before the directory is built, because assigning a vector can move its
// array and the entries store its address.
void InitHostApplication(HostApplication& host) {
    FillTables(host);
    host.directory.clear();
    for (int i = 0; i < kTableCount; ++i) {
        const HostTableKind& kind = kHostTableKinds[i];
        host.directory.push_back({kind.code, kind.version, kind.lowestRevision, host.table(TableIndex(i))});
    }
}

void* BuildStartupRecord(HostApplication& host) {
    return BuildStartupRecord(host, int32_t(host.directory.size()));
}

// entryCount changes only the count field; the entries always come from the whole directory. The
// result points into host.record, so the next build invalidates it.
void* BuildStartupRecord(HostApplication& host, int32_t entryCount) {
    const size_t entries = host.directory.size();
    // One 64-bit word of header and two per entry: eight entries take 17 words, 136 bytes.
    host.record.assign(1 + 2 * entries, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(host.record.data());
    Put(bytes, 0, uint32_t(0xDEADBEEF));  // never read by the module
    Put(bytes, 4, entryCount);
    for (size_t i = 0; i < entries; ++i) {
        const DirectoryEntry& entry = host.directory[i];
        // Entry 2 starts at byte 40, with its table address at byte 48.
        const size_t offset = 8 + 16 * i;
        Put(bytes, offset, entry.code);
        Put(bytes, offset + 4, entry.version);
        Put(bytes, offset + 6, entry.revision);
        Put(bytes, offset + 8, reinterpret_cast<uint64_t>(entry.table));
    }
    return host.record.data();
}

HostLog& Log() { return g_log; }

void ResetHostLog() {
    for (auto& count : g_log.coreCalls) count = 0;
    for (auto& count : g_log.memoryCalls) count = 0;
    g_log.unexpectedCalls = 0;
    std::lock_guard<std::mutex> lock(g_log.mutex);
    g_log.copyBytesCalls.clear();
    g_log.copyRectangleCalls.clear();
    g_log.fillCalls.clear();
    // Cleared along with lookupAnswers, as the length of this list selects the next answer.
    g_log.lookupCalls.clear();
    g_log.routine3Calls.clear();
    g_log.routine3Result = 0;
    g_log.lookupAnswers.clear();
    for (auto& callback : g_log.coreCallbacks) callback = nullptr;
}

}  // namespace host
