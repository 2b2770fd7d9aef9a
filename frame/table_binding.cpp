// Finding the host's tables in the startup record's directory, with the host's own lookup
// (core routine 5) as the fallback, and binding them into module storage.
#include <cstring>

#include "frame/startup.h"

namespace {

constexpr uint32_t kCoreCode = FourCharCode("core");
constexpr int16_t kCoreVersion = 3;
constexpr uint16_t kLowestRevisionForLookup = 5;

// Asks the host for a table through core routine 5 of the given core entry's own table (not
// through the kept core address, which may not be bound yet).
const HostTableEntry* AskHostForTable(const HostTableEntry* coreEntry, uint32_t code,
                                      int16_t version) {
    void* cell = nullptr;
    auto lookup = reinterpret_cast<CoreLookupTable>(coreEntry->table[kCoreLookupTable]);
    intptr_t found = lookup(kModuleKindCode, code, &cell, const_cast<HostTableEntry*>(coreEntry));
    if ((found & 0xFF) == 0 || cell == nullptr) return nullptr;
    const auto* supplied = static_cast<const HostTableEntry*>(cell);
    // Only the version is checked; the host may answer with an entry of another code.
    return supplied->version == version ? supplied : nullptr;
}

}  // namespace

const HostTableEntry* FindHostTable(const StartupRecord* record, uint32_t code, int16_t version) {
    const int32_t count = record->entryCount;
    if (count <= 0) return nullptr;
    const HostTableEntry* entries = DirectoryEntries(record);
    const HostTableEntry* coreEntry = nullptr;  // the last core 3 entry seen that is no answer
    for (int32_t i = 0; i < count; ++i) {
        const HostTableEntry* entry = &entries[i];
        if (entry->code == code && entry->version == version) return entry;
        if (entry->code == kCoreCode && entry->version == kCoreVersion) coreEntry = entry;
    }
    if (coreEntry == nullptr || coreEntry->revision < kLowestRevisionForLookup) return nullptr;
    return AskHostForTable(coreEntry, code, version);
}

bool BindHostTables(const StartupRecord* record) {
    for (int i = 0; i < kBoundTableCount; ++i) {
        const BoundTableSpec& spec = kBoundTables[i];
        const HostTableEntry* entry = FindHostTable(record, spec.code, spec.version);
        if (entry == nullptr || entry->revision < spec.lowestRevision) return false;
        HostRoutine* copy = g_tableCopies[i];
        const HostRoutine previousRoutine3 = g_tableCopies[kCoreTable][kCoreInterposed];
        std::memcpy(copy, entry->table, size_t(spec.slotCount) * sizeof(HostRoutine));
        g_hostTables[i] = entry->table;
        if (i == kCoreTable) {
            // A second startup finds the interposer in the host's slot 3: keep the host's own
            // routine from the first, or the interposer would call itself.
            if (copy[kCoreInterposed] == reinterpret_cast<HostRoutine>(&interposer))
                copy[kCoreInterposed] = previousRoutine3;
        }
    }
    return true;
}
