// libFuzzer target for startup: the input decodes a table directory (codes, versions and
// revisions right, wrong or arbitrary, duplicates, any entry count) and the answers of core
// routine 5, and every input starts the module for a fresh host. The module stays loaded (libFuzzer
// keeps the coverage counters of a loaded library, so it is never unloaded); its result code, the
// lookups it makes and what it writes into the host's tables must be those of a plain model of
// the binding: a success writes the filter slots that a startup on the full directory writes,
// and core slot 3. A startup run a second time must leave core slot 3 forwarding to the host's
// own routine.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "tests/support/fault_trap.h"
#include "tests/support/guarded_plane.h"
#include "tests/support/routine_table.h"  // FuzzReader

namespace {

using host::kHostTableKinds;

struct Entry {
    uint32_t code;
    int16_t version;
    uint16_t revision;
};

// Core routine 5's answer: low 8 bits of the result, whether the cell is filled, and the version
// and revision of the entry it points to (whose table is the host's table of the code asked).
struct Answer {
    intptr_t result;
    bool fillsCell;
    bool rightVersion;     // the version of the table asked for
    int16_t otherVersion;  // else this one
    uint16_t revision;
};

int16_t AnswerVersion(const Answer& answer, const host::HostTableKind& asked) {
    return answer.rightVersion ? asked.version : answer.otherVersion;
}

struct Lookup {
    uint32_t tableCode;
    const void* entry;
};

host::HostApplication g_host;
host::LoadedModule g_module;
std::vector<uint64_t> g_unknownTable(512, 0);  // the table of every entry with an unknown code
std::vector<Answer> g_answers;
std::vector<Lookup> g_lookups;
uint8_t g_suppliedEntries[16][16];

int KindOf(uint32_t code) {
    for (int i = 0; i < host::kTableCount; ++i)
        if (kHostTableKinds[size_t(i)].code == code) return i;
    return -1;
}

uint64_t* TableFor(uint32_t code) {
    const int kind = KindOf(code);
    return kind < 0 ? g_unknownTable.data() : g_host.table(host::TableIndex(kind));
}

intptr_t FuzzLookup(uint32_t, uint32_t tableCode, void** cell, void* entry) {
    const size_t call = g_lookups.size();
    g_lookups.push_back({tableCode, entry});
    if (call >= g_answers.size() || call >= 16) return 0;
    const Answer& answer = g_answers[call];
    uint8_t* supplied = g_suppliedEntries[call];
    const uint64_t table = reinterpret_cast<uint64_t>(TableFor(tableCode));
    const int kind = KindOf(tableCode);
    const int16_t version =
        kind < 0 ? answer.otherVersion : AnswerVersion(answer, kHostTableKinds[size_t(kind)]);
    std::memcpy(supplied, &tableCode, 4);
    std::memcpy(supplied + 4, &version, 2);
    std::memcpy(supplied + 6, &answer.revision, 2);
    std::memcpy(supplied + 8, &table, 8);
    if (answer.fillsCell) *cell = supplied;
    return answer.result;
}

// The binding as the host expects it: the result code and the lookups made, in order, the
// first of them answered by answer number firstAnswer.
int16_t ModelStartup(const std::vector<Entry>& entries, int32_t entryCount,
                     std::vector<Lookup>* lookups, const uint8_t* record, size_t firstAnswer) {
    size_t answer = firstAnswer;
    for (const host::HostTableKind& kind : kHostTableKinds) {
        if (entryCount <= 0) return -1;
        const Entry* found = nullptr;
        int remembered = -1;
        for (int i = 0; i < entryCount && found == nullptr; ++i) {
            const Entry& entry = entries[size_t(i)];
            if (entry.code == kind.code && entry.version == kind.version)
                found = &entry;
            else if (entry.code == host::TableCode("core") && entry.version == 3)
                remembered = i;
        }
        uint16_t revision = found ? found->revision : 0;
        if (found == nullptr) {
            if (remembered < 0 || entries[size_t(remembered)].revision < 5) return -1;
            lookups->push_back({kind.code, record + 8 + 16 * remembered});
            const Answer* given =
                answer < g_answers.size() && answer < 16 ? &g_answers[answer] : nullptr;
            ++answer;
            if (given == nullptr || (given->result & 0xFF) == 0 || !given->fillsCell ||
                AnswerVersion(*given, kind) != kind.version)
                return -1;
            revision = given->revision;
        }
        if (revision < kind.lowestRevision) return -1;
    }
    return 0;
}

Entry DecodeEntry(testing_support::FuzzReader& reader) {
    const uint8_t choice = reader.Byte();
    const host::HostTableKind& kind = kHostTableKinds[choice % host::kTableCount];
    Entry entry{kind.code, kind.version, kind.lowestRevision};
    if ((choice & 0x30) == 0x30) entry.code = uint32_t(reader.Pick(0, UINT32_MAX));
    switch (reader.Byte() % 6) {
        case 0: entry.version = int16_t(kind.version - 1); break;
        case 1: entry.version = int16_t(kind.version + 1); break;
        case 2: entry.version = int16_t(reader.Pick(INT16_MIN, INT16_MAX)); break;
        default: break;
    }
    switch (reader.Byte() % 8) {
        case 0: entry.revision = uint16_t(kind.lowestRevision - 1); break;
        case 1: entry.revision = uint16_t(kind.lowestRevision + 1); break;
        case 2: entry.revision = 65535; break;
        case 3: entry.revision = 32768; break;
        case 4: entry.revision = uint16_t(reader.Pick(0, 65535)); break;
        case 5: entry.revision = uint16_t(reader.Pick(0, 6)); break;  // around core's 5
        default: break;
    }
    return entry;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "startup: %s\n", what.c_str());
    std::abort();
}

// The startup record laid out in a guarded plane that ends with the last listed entry: reading
// an entry beyond entryCount faults.
struct GuardedRecord {
    testing_support::GuardedPlane plane;
    GuardedRecord(const std::vector<Entry>& entries, int32_t entryCount)
        : plane("startup record", 1,
                testing_support::RectangleFootprint(1, 8 + 16 * std::max(entryCount, 0)),
                testing_support::GuardPlacement::kPlaneEndsAtGuard, false) {
        uint8_t* bytes = plane.origin();
        std::memset(bytes, 0x5C, 4);
        std::memcpy(bytes + 4, &entryCount, 4);
        for (int i = 0; i < entryCount; ++i) {
            const Entry& entry = entries[size_t(i)];
            const uint64_t table = reinterpret_cast<uint64_t>(TableFor(entry.code));
            uint8_t* at = bytes + 8 + 16 * i;
            std::memcpy(at, &entry.code, 4);
            std::memcpy(at + 4, &entry.version, 2);
            std::memcpy(at + 6, &entry.revision, 2);
            std::memcpy(at + 8, &table, 8);
        }
    }
};

int16_t RunStartup(const host::LoadedModule& module, uint8_t* record) {
    int16_t result = 0x7777;
    auto start = [&] { module.pluginMain(1, record, nullptr, &result); };
    const testing_support::TrappedFault fault = testing_support::CallTrappingFaults(start);
    if (fault.happened) Fail("access violation in startup (beyond the listed entries?)");
    return result;
}

void CheckCoreSlot3Forwards() {
    host::ResetHostLog();
    int marker = 0;
    using Routine3 = intptr_t (*)(void*, intptr_t, int32_t, intptr_t);
    host::Log().routine3Result = 0x600D;
    const auto slot3 = reinterpret_cast<Routine3>(g_host.table(host::kCore)[3]);
    if (slot3(&marker, 7, 8, 9) != 0x600D || host::Log().routine3Calls.size() != 1 ||
        host::Log().routine3Calls[0].a != &marker)
        Fail("core slot 3 does not forward to the host's routine 3");
}

// One startup through PluginMain, its result and lookups compared with the model's.
int16_t StartAndCompareWithModel(const host::LoadedModule& module,
                                 const std::vector<Entry>& entries, int32_t entryCount,
                                 uint8_t* record) {
    std::vector<Lookup> expectedLookups;
    const size_t firstLookup = g_lookups.size();
    const int16_t expected =
        ModelStartup(entries, entryCount, &expectedLookups, record, firstLookup);
    const int16_t result = RunStartup(module, record);
    if (result != expected)
        Fail("result " + std::to_string(result) + ", model " + std::to_string(expected));
    if (g_lookups.size() - firstLookup != expectedLookups.size())
        Fail(std::to_string(g_lookups.size() - firstLookup) + " lookups, model " +
             std::to_string(expectedLookups.size()));
    for (size_t i = 0; i < expectedLookups.size(); ++i)
        if (g_lookups[firstLookup + i].tableCode != expectedLookups[i].tableCode ||
            g_lookups[firstLookup + i].entry != expectedLookups[i].entry)
            Fail("lookup " + std::to_string(i) +
                 " asks for another table or through another entry");
    if (host::Log().unexpectedCalls != 0) Fail("a host routine the module never calls was called");
    return result;
}

}  // namespace

// The filter slots a startup on the full directory writes, all of them slots of the module's
// routines: every later successful startup must write exactly these.
std::vector<size_t> g_installedSlots;

void FindInstalledSlots() {
    host::InitHostApplication(g_host);
    const std::vector<uint64_t> before = g_host.tables[host::kFilter];
    if (host::StartModule(g_module, g_host) != 0) Fail("the full directory does not start");
    static const size_t kModuleSlots[] = {host::kSlotMedian8,    host::kSlotMedian16,
                                          host::kSlotConvolve16, host::kSlotSmoothFloat,
                                          host::kSlotSmooth16,   host::kSlotDiffusion};
    for (size_t slot = 0; slot < before.size(); ++slot) {
        if (g_host.tables[host::kFilter][slot] == before[slot]) continue;
        if (std::find(std::begin(kModuleSlots), std::end(kModuleSlots), slot) ==
            std::end(kModuleSlots))
            Fail("filter slot " + std::to_string(slot) + " is no slot of the module's");
        g_installedSlots.push_back(slot);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!host::LoadModule(host::DefaultModulePath(), &g_module, &error)) Fail(error);
    FindInstalledSlots();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testing_support::FuzzReader reader(data, size);
    const int laid = int(reader.Pick(0, 12));
    std::vector<Entry> entries;
    for (int i = 0; i < laid; ++i) entries.push_back(DecodeEntry(reader));
    int32_t entryCount = laid;
    switch (reader.Byte() % 10) {
        case 0: entryCount = 0; break;
        case 1: entryCount = -1; break;
        case 2: entryCount = INT32_MIN; break;
        case 3: entryCount = laid > 0 ? int32_t(reader.Pick(0, laid - 1)) : 0; break;
        default: break;
    }
    g_answers.clear();
    for (int i = int(reader.Pick(0, 6)); i > 0; --i) {
        static const intptr_t kResults[] = {0, 1, 0x100, 0x101, -1};
        const intptr_t result = kResults[reader.Pick(0, 4)];
        const bool fillsCell = reader.Byte() % 4 != 0;
        const bool rightVersion = reader.Byte() % 4 != 0;
        const int16_t otherVersion = int16_t(reader.Pick(0, 13));
        const uint16_t revision = uint16_t(reader.Pick(0, 200));
        g_answers.push_back({result, fillsCell, rightVersion, otherVersion, revision});
    }
    const bool startTwice = reader.Flag();

    host::ResetHostLog();
    host::InitHostApplication(g_host);
    g_host.table(host::kCore)[5] = host::RoutineAddress(&FuzzLookup);
    g_lookups.clear();
    const host::LoadedModule& module = g_module;

    GuardedRecord record(entries, entryCount);
    const std::vector<uint64_t> filterBefore = g_host.tables[host::kFilter];
    const std::vector<uint64_t> coreBefore = g_host.tables[host::kCore];
    const int16_t result =
        StartAndCompareWithModel(module, entries, entryCount, record.plane.origin());

    if (result != 0) {
        if (g_host.tables[host::kFilter] != filterBefore ||
            g_host.tables[host::kCore] != coreBefore)
            Fail("a failed startup wrote the host's tables");
    } else {
        const std::vector<uint64_t>& filter = g_host.tables[host::kFilter];
        for (size_t slot = 0; slot < filter.size(); ++slot) {
            const bool installed = std::find(g_installedSlots.begin(), g_installedSlots.end(),
                                             slot) != g_installedSlots.end();
            if (installed == (filter[slot] == filterBefore[slot]))
                Fail("filter slot " + std::to_string(slot) +
                     (installed ? " not written" : " written"));
        }
        CheckCoreSlot3Forwards();
        if (startTwice) {
            // Core slot 3 now holds the interposer; whatever the second binding finds, the
            // interposer must still reach the host's own routine.
            host::ResetHostLog();
            StartAndCompareWithModel(module, entries, entryCount, record.plane.origin());
            CheckCoreSlot3Forwards();
        }
    }
    return 0;
}
