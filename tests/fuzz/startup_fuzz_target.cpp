// libFuzzer target for the entry point: the input decodes a table directory (codes, versions
// and revisions right, wrong or arbitrary, duplicates, any entry count, fewer or more than the
// entries laid out), where each entry's table lies (the host's table, a copy that ends at a
// guard page after all the slots the module copies or before them, an address that cannot be
// read), the answers of core routine 5, another selector sent before and after, and a second
// startup on the same or another directory. The module stays loaded (libFuzzer keeps the
// coverage counters of a loaded library, so it is never unloaded).
//
// With -print_coverage=1 the report counts every block of the module that an input of the
// corpus ran, as the module's counters saw them. Two of its figures read low: a function's
// edge count includes the failure branch of every UndefinedBehaviorSanitizer check (the call
// of its handler is a block of its own, which no input reaches; most of the startup's blocks
// are those, its code being loads and stores through pointers), and its hits are the inputs
// that brought new coverage, not every input that ran it. QUORVANE_FUZZ_REQUESTS=1 with
// -runs=0 lists each input's paths instead: every startup with the model's outcome, its entry
// count, the entries laid out and the lookups made, the other selectors sent and the second
// startup's record.
//
// A plain model of the binding says, for each startup, the result code, the lookups made and
// whether the module must fault: it reads an entry only while walking up to entryCount, the
// first slotCount slots of a table it binds, and slot 5 of the core table it asks. A fault is
// trapped and must be the model's; otherwise what the module wrote into every table must be
// what the model allows: nothing after a failure; after a success, the filter slots a startup
// on the full directory writes, in the bound filter table, and the interposer in slot 3 of the
// bound core table, which must forward to the host's own routine 3 after every later startup.
// Selectors other than 1 must answer without reading the record.
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "tests/support/fault_trap.h"
#include "tests/support/guarded_plane.h"
#include "tests/support/routine_table.h"  // FuzzReader

namespace {

using host::kHostTableKinds;
using testing_support::GuardedPlane;

// Where an entry's table lies.
struct TableAt {
    uint64_t* table = nullptr;
    size_t readableBytes = SIZE_MAX;  // from the table's start, before a fault
};

struct Entry {
    uint32_t code;
    int16_t version;
    uint16_t revision;
    TableAt at;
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
host::HostApplication g_secondHost;     // the tables of another directory
host::HostApplication* g_asked = &g_host;  // whose tables core routine 5 answers with
host::HostApplication g_resetHost;
host::LoadedModule g_module;
std::vector<uint64_t> g_unknownTable(512, 0);  // the table of every entry with an unknown code
std::vector<Answer> g_answers;
std::vector<Lookup> g_lookups;
uint8_t g_suppliedEntries[16][16];
uint8_t* g_noAccessPage = nullptr;  // a page that faults on any access

// What a startup on the full directory writes: these filter slots with these routines, and
// core slot 3 with the interposer.
std::vector<size_t> g_installedSlots;
std::vector<uint64_t> g_installedRoutines;
uint64_t g_interposer = 0;
// QUORVANE_FUZZ_REQUESTS set: one line per input, the paths its startups took, to stdout.
bool g_listPaths = false;
std::string g_paths;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "startup: %s\n", what.c_str());
    std::abort();
}

int KindOf(uint32_t code) {
    for (int i = 0; i < host::kTableCount; ++i)
        if (kHostTableKinds[size_t(i)].code == code) return i;
    return -1;
}

uint64_t* TableFor(host::HostApplication& application, uint32_t code) {
    const int kind = KindOf(code);
    return kind < 0 ? g_unknownTable.data() : application.table(host::TableIndex(kind));
}

intptr_t FuzzLookup(uint32_t, uint32_t tableCode, void** cell, void* entry) {
    const size_t call = g_lookups.size();
    g_lookups.push_back({tableCode, entry});
    if (call >= g_answers.size() || call >= 16) return 0;
    const Answer& answer = g_answers[call];
    uint8_t* supplied = g_suppliedEntries[call];
    const uint64_t table = reinterpret_cast<uint64_t>(TableFor(*g_asked, tableCode));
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

enum class Outcome { kSuccess, kMissing, kFault };

// The binding as the host expects it.
struct Expected {
    Outcome outcome = Outcome::kSuccess;
    std::vector<Lookup> lookups;  // in order
    uint64_t* boundCore = nullptr;
    uint64_t* boundFilter = nullptr;
};

bool Reads(const TableAt& at, size_t bytes) { return at.readableBytes >= bytes; }

// The first lookup is answered by answer number firstAnswer; supplied entries carry the tables
// of `asked`.
Expected ModelStartup(const std::vector<Entry>& entries, int32_t entryCount,
                      const uint8_t* record, size_t firstAnswer,
                      host::HostApplication& asked) {
    Expected expected;
    size_t answer = firstAnswer;
    const auto stop = [&](Outcome outcome) {
        expected.outcome = outcome;
        return expected;
    };
    for (size_t k = 0; k < kHostTableKinds.size(); ++k) {
        const host::HostTableKind& kind = kHostTableKinds[k];
        if (entryCount <= 0) return stop(Outcome::kMissing);
        const Entry* found = nullptr;
        int remembered = -1;
        for (int i = 0; i < entryCount && found == nullptr; ++i) {
            if (size_t(i) >= entries.size()) return stop(Outcome::kFault);  // past the record
            const Entry& entry = entries[size_t(i)];
            if (entry.code == kind.code && entry.version == kind.version)
                found = &entry;
            else if (entry.code == host::TableCode("core") && entry.version == 3)
                remembered = i;
        }
        uint16_t revision = found ? found->revision : 0;
        uint64_t* table = found ? found->at.table : nullptr;
        if (found == nullptr) {
            if (remembered < 0 || entries[size_t(remembered)].revision < 5)
                return stop(Outcome::kMissing);
            if (!Reads(entries[size_t(remembered)].at, 8 * 6))
                return stop(Outcome::kFault);  // core routine 5, from the entry's table
            expected.lookups.push_back({kind.code, record + 8 + 16 * remembered});
            const Answer* given =
                answer < g_answers.size() && answer < 16 ? &g_answers[answer] : nullptr;
            ++answer;
            if (given == nullptr || (given->result & 0xFF) == 0 || !given->fillsCell ||
                AnswerVersion(*given, kind) != kind.version)
                return stop(Outcome::kMissing);
            revision = given->revision;
            table = asked.table(host::TableIndex(k));
        } else if (revision >= kind.lowestRevision &&
                   !Reads(found->at, 8 * size_t(kind.slotCount))) {
            return stop(Outcome::kFault);  // the copy into module storage
        }
        if (revision < kind.lowestRevision) return stop(Outcome::kMissing);
        if (k == host::kCore) expected.boundCore = table;
        if (k == host::kFilter) expected.boundFilter = table;
    }
    return expected;
}

// Every table an entry may point to, with its bytes before a startup, to tell what it wrote.
struct TableMemory {
    uint64_t* table;
    size_t slots;
    std::vector<uint64_t> before;
};

struct Tables {
    std::vector<std::unique_ptr<GuardedPlane>> copies;  // copies of host tables, guarded after
    std::vector<TableMemory> all;

    void Add(uint64_t* table, size_t slots) { all.push_back({table, slots, {}}); }
    void Snapshot() {
        for (TableMemory& memory : all)
            memory.before.assign(memory.table, memory.table + memory.slots);
    }
};

void AddHostTables(host::HostApplication& application, Tables* tables) {
    for (int i = 0; i < host::kTableCount; ++i)
        tables->Add(application.table(host::TableIndex(i)), application.tables[size_t(i)].size());
}

// An entry's table from its layout byte: the host's own table mostly; else a copy of the host's
// table's first slots in a plane that ends at a guard page (all the slots the module copies,
// one fewer, or a few), an address in the first page, or a page that cannot be read.
TableAt PlaceTable(uint8_t layout, host::HostApplication& application, uint32_t code,
                   Tables* tables) {
    uint64_t* hostTable = TableFor(application, code);
    const int kind = KindOf(code);
    const size_t slotCount = kind < 0 ? 16 : size_t(kHostTableKinds[size_t(kind)].slotCount);
    size_t slots = slotCount;
    switch (layout & 7) {
        case 3: break;
        case 4: slots = slotCount - 1; break;
        case 5: slots = std::min(slotCount - 1, size_t(layout >> 3) + 1); break;
        case 6: return {reinterpret_cast<uint64_t*>(uintptr_t(16 + 8 * (layout >> 3))), 0};
        case 7: return {reinterpret_cast<uint64_t*>(g_noAccessPage), 0};
        default: return {hostTable, SIZE_MAX};
    }
    auto plane = std::make_unique<GuardedPlane>(
        "table copy", 1, testing_support::RectangleFootprint(1, int(8 * slots)),
        testing_support::GuardPlacement::kPlaneEndsAtGuard, false);
    auto* copy = reinterpret_cast<uint64_t*>(plane->origin());
    std::memcpy(copy, hostTable, 8 * slots);
    tables->copies.push_back(std::move(plane));
    tables->Add(copy, slots);
    return {copy, 8 * slots};
}

// The startup record laid out in a guarded plane that ends with the last entry both laid out
// and listed: reading an entry beyond either faults.
struct GuardedRecord {
    GuardedPlane plane;
    GuardedRecord(const std::vector<Entry>& entries, int32_t entryCount)
        : plane("startup record", 1,
                testing_support::RectangleFootprint(1, int(8 + 16 * Written(entries, entryCount))),
                testing_support::GuardPlacement::kPlaneEndsAtGuard, false) {
        uint8_t* bytes = plane.origin();
        std::memset(bytes, 0x5C, 4);
        std::memcpy(bytes + 4, &entryCount, 4);
        for (size_t i = 0; i < Written(entries, entryCount); ++i) {
            const Entry& entry = entries[i];
            const uint64_t table = reinterpret_cast<uint64_t>(entry.at.table);
            uint8_t* at = bytes + 8 + 16 * i;
            std::memcpy(at, &entry.code, 4);
            std::memcpy(at + 4, &entry.version, 2);
            std::memcpy(at + 6, &entry.revision, 2);
            std::memcpy(at + 8, &table, 8);
        }
    }
    static size_t Written(const std::vector<Entry>& entries, int32_t entryCount) {
        return std::min(entries.size(), size_t(std::max(entryCount, 0)));
    }
};

// A directory decoded from the input: the entries and the count, tables placed later.
struct Directory {
    std::vector<Entry> entries;
    int32_t entryCount = 0;
};

Entry DecodeEntry(testing_support::FuzzReader& reader) {
    const uint8_t choice = reader.Byte();
    const host::HostTableKind& kind = kHostTableKinds[choice % host::kTableCount];
    Entry entry{kind.code, kind.version, kind.lowestRevision, {}};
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

Directory DecodeDirectory(testing_support::FuzzReader& reader) {
    Directory directory;
    const int laid = int(reader.Pick(0, 12));
    for (int i = 0; i < laid; ++i) directory.entries.push_back(DecodeEntry(reader));
    directory.entryCount = laid;
    switch (reader.Byte() % 10) {
        case 0: directory.entryCount = 0; break;
        case 1: directory.entryCount = -1; break;
        case 2: directory.entryCount = INT32_MIN; break;
        case 3: directory.entryCount = laid > 0 ? int32_t(reader.Pick(0, laid - 1)) : 0; break;
        case 4: directory.entryCount = laid + int32_t(reader.Pick(1, 3)); break;
        case 5: directory.entryCount = INT32_MAX; break;
        default: break;
    }
    return directory;
}

// Places every entry's table from one layout byte each; bit 7 of the byte, where `other` is
// given, takes the table from `other` instead of `application`.
void PlaceTables(testing_support::FuzzReader& reader, Directory* directory,
                 host::HostApplication& application, host::HostApplication* other,
                 Tables* tables) {
    for (Entry& entry : directory->entries) {
        const uint8_t layout = reader.Byte();
        host::HostApplication& from = other != nullptr && (layout & 0x80) ? *other : application;
        entry.at = PlaceTable(layout & 0x7F, from, entry.code, tables);
    }
}

int16_t RunPluginMain(int16_t selector, void* record, bool* faulted) {
    int16_t result = 0x7777;
    auto start = [&] { g_module.pluginMain(selector, record, g_noAccessPage, &result); };
    *faulted = testing_support::CallTrappingFaults(start).happened;
    return result;
}

void CheckSlot3Forwards(uint64_t* coreTable) {
    host::ResetHostLog();
    int marker = 0;
    using Routine3 = intptr_t (*)(void*, intptr_t, int32_t, intptr_t);
    host::Log().routine3Result = 0x600D;
    const auto slot3 = reinterpret_cast<Routine3>(coreTable[3]);
    if (slot3(&marker, 7, 8, 9) != 0x600D || host::Log().routine3Calls.size() != 1 ||
        host::Log().routine3Calls[0].a != &marker)
        Fail("core slot 3 does not forward to the host's routine 3");
}

// After a startup: the module wrote only what `expected` allows into the tables.
void CheckTablesWritten(const Tables& tables, const Expected& expected, bool succeeded) {
    for (const TableMemory& memory : tables.all) {
        for (size_t slot = 0; slot < memory.slots; ++slot) {
            uint64_t allowed = memory.before[slot];
            if (succeeded && memory.table == expected.boundFilter) {
                const auto at = std::find(g_installedSlots.begin(), g_installedSlots.end(), slot);
                if (at != g_installedSlots.end())
                    allowed = g_installedRoutines[size_t(at - g_installedSlots.begin())];
            }
            if (succeeded && memory.table == expected.boundCore && slot == 3)
                allowed = g_interposer;
            if (memory.table[slot] != allowed)
                Fail("slot " + std::to_string(slot) + " of a table " +
                     (memory.table[slot] == memory.before[slot] ? "not written" : "written"));
        }
    }
}

// A startup after a fault must not depend on what the faulted one left in module storage.
void RestartOnFullDirectory() {
    host::InitHostApplication(g_resetHost);
    if (host::StartModule(g_module, g_resetHost) != 0) Fail("the full directory does not start");
    host::ResetHostLog();
}

void NotePath(const std::string& path) {
    if (g_listPaths) g_paths += path;
}

// Lists the input's paths when it ends, whichever way it returns.
struct PathListing {
    ~PathListing() {
        if (g_listPaths) std::printf("%s\n", g_paths.c_str());
        g_paths.clear();
    }
};

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kSuccess: return "success";
        case Outcome::kMissing: return "missing";
        case Outcome::kFault: return "fault";
    }
    return "?";
}

// One startup through PluginMain, compared with the model; false when it faulted (as the
// model said it must).
bool StartAndCompareWithModel(const Directory& directory, uint8_t* record, Tables* tables,
                              host::HostApplication& asked, Expected* expectedOut) {
    g_asked = &asked;
    const size_t firstLookup = g_lookups.size();
    const Expected expected =
        ModelStartup(directory.entries, directory.entryCount, record, firstLookup, asked);
    NotePath(std::string(" startup ") + OutcomeName(expected.outcome) + " entries " +
             std::to_string(directory.entryCount) + " laid " +
             std::to_string(directory.entries.size()) + " lookups " +
             std::to_string(expected.lookups.size()));
    tables->Snapshot();
    bool faulted = false;
    const int16_t result = RunPluginMain(1, record, &faulted);
    if (faulted != (expected.outcome == Outcome::kFault))
        Fail(faulted ? "access violation in startup the model does not make"
                     : "no access violation where the model reads a bad address");
    const size_t made = g_lookups.size() - firstLookup;
    if (made != expected.lookups.size())
        Fail(std::to_string(made) + " lookups, model " + std::to_string(expected.lookups.size()));
    for (size_t i = 0; i < made; ++i)
        if (g_lookups[firstLookup + i].tableCode != expected.lookups[i].tableCode ||
            g_lookups[firstLookup + i].entry != expected.lookups[i].entry)
            Fail("lookup " + std::to_string(i) +
                 " asks for another table or through another entry");
    if (faulted) {
        RestartOnFullDirectory();
        return false;
    }
    const int16_t modelResult = expected.outcome == Outcome::kSuccess ? 0 : -1;
    if (result != modelResult)
        Fail("result " + std::to_string(result) + ", model " + std::to_string(modelResult));
    if (host::Log().unexpectedCalls != 0) Fail("a host routine the module never calls was called");
    CheckTablesWritten(*tables, expected, result == 0);
    *expectedOut = expected;
    return true;
}

// Selectors other than 1, with a record and data that fault on any read: the answer is 0 for
// 0 and 2, -30300 for the rest, and no table changes.
void SendOtherSelector(int16_t selector, Tables* tables) {
    NotePath(" selector " + std::to_string(selector));
    tables->Snapshot();
    const size_t lookups = g_lookups.size();
    bool faulted = false;
    const int16_t result = RunPluginMain(selector, g_noAccessPage, &faulted);
    if (faulted) Fail("selector " + std::to_string(selector) + " read the record");
    const int16_t expected = selector == 0 || selector == 2 ? 0 : -30300;
    if (result != expected)
        Fail("selector " + std::to_string(selector) + " answers " + std::to_string(result));
    if (g_lookups.size() != lookups || host::Log().unexpectedCalls != 0)
        Fail("selector " + std::to_string(selector) + " called the host");
    CheckTablesWritten(*tables, Expected{}, false);
}

// A selector other than 1 to send around the startups, or 1 for none.
int16_t DecodeOtherSelector(testing_support::FuzzReader& reader) {
    switch (reader.Byte() % 8) {
        case 1: return 0;
        case 2: return 2;
        case 3: return -1;
        case 4: return 3;
        case 5: {
            const int16_t selector = int16_t(reader.Pick(INT16_MIN, INT16_MAX));
            return selector == 1 ? INT16_MIN : selector;
        }
        default: return 1;  // none
    }
}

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
        g_installedRoutines.push_back(g_host.tables[host::kFilter][slot]);
    }
    g_interposer = g_host.tables[host::kCore][3];
}

void InitHostWithLookup(host::HostApplication& application) {
    host::InitHostApplication(application);
    application.table(host::kCore)[5] = host::RoutineAddress(&FuzzLookup);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!host::LoadModule(host::DefaultModulePath(), &g_module, &error)) Fail(error);
    void* page = mmap(nullptr, testing_support::PageBytes(), PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) Fail("no page for the unreadable tables");
    g_noAccessPage = static_cast<uint8_t*>(page);
    FindInstalledSlots();
    g_listPaths = std::getenv("QUORVANE_FUZZ_REQUESTS") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PathListing listing;
    testing_support::FuzzReader reader(data, size);
    Directory first = DecodeDirectory(reader);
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
    InitHostWithLookup(g_host);
    InitHostWithLookup(g_secondHost);
    g_lookups.clear();
    Tables tables;
    AddHostTables(g_host, &tables);
    AddHostTables(g_secondHost, &tables);
    tables.Add(g_unknownTable.data(), g_unknownTable.size());
    PlaceTables(reader, &first, g_host, nullptr, &tables);
    const int16_t otherSelector = DecodeOtherSelector(reader);

    GuardedRecord record(first.entries, first.entryCount);
    if (otherSelector != 1) SendOtherSelector(otherSelector, &tables);
    Expected firstBound;
    if (!StartAndCompareWithModel(first, record.plane.origin(), &tables, g_host, &firstBound))
        return 0;
    if (firstBound.outcome == Outcome::kSuccess) CheckSlot3Forwards(firstBound.boundCore);
    if (otherSelector != 1) SendOtherSelector(otherSelector, &tables);
    if (!startTwice) return 0;

    // A second startup: on the same record, or on another directory whose tables are the
    // second host's or, entry by entry, the first host's as the first startup left them.
    host::ResetHostLog();
    Expected secondBound;
    const bool sameRecord = reader.Byte() % 2 == 0;
    NotePath(sameRecord ? " second same" : " second other");
    if (sameRecord) {
        if (!StartAndCompareWithModel(first, record.plane.origin(), &tables, g_host, &secondBound))
            return 0;
    } else {
        Directory second = DecodeDirectory(reader);
        PlaceTables(reader, &second, g_secondHost, &g_host, &tables);
        GuardedRecord secondRecord(second.entries, second.entryCount);
        if (!StartAndCompareWithModel(second, secondRecord.plane.origin(), &tables, g_secondHost,
                                      &secondBound))
            return 0;
    }
    // Whatever the second binding found, every interposer must still reach the host's routine.
    if (firstBound.outcome == Outcome::kSuccess) CheckSlot3Forwards(firstBound.boundCore);
    if (secondBound.outcome == Outcome::kSuccess) CheckSlot3Forwards(secondBound.boundCore);
    return 0;
}
