// The entry point, startup, table binding, the core routine 5 fallback, the interposer and the
// installation, seen from the host through the loaded module file.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/filter_records.h"
#include "tests/support/module_fixture.h"

namespace {

using host::kHostTableKinds;
using host::TableCode;

// Expected for selectors 3, -1, 32767 and -32768 in the selector test, while 0 and 2 are accepted
// with result 0 and selector 1 is the startup call itself.
constexpr int16_t kUnknownSelector = -30300;
// In the order the module writes them.
constexpr int kInstalledSlots[] = {host::kSlotDiffusion, host::kSlotSmooth16,
                                   host::kSlotSmoothFloat, host::kSlotConvolve16,
                                   host::kSlotMedian8, host::kSlotMedian16};

// A copy of the host tables a failed startup must leave alone.
struct TableSnapshot {
    // Held by value, so routine addresses written into the host's tables later leave these copies
    // as they were.
    std::vector<uint64_t> filter, core;
};

// Tests take a Snapshot, adjust the directory or a lookup answer, start the module, then call
// ExpectInstalled or ExpectTablesUnchanged. The snapshot has to come before the start, because a
// successful start writes into the very vectors it copies. Log counters add up until ResetHostLog,
// so checks on exact counts hold for the startups since the last reset.
class StartupTest : public LoadedModuleTest {
  protected:
    TableSnapshot Snapshot() { return {host_.tables[host::kFilter], host_.tables[host::kCore]}; }
    void ExpectTablesUnchanged(const TableSnapshot& before) {
        EXPECT_EQ(host_.tables[host::kFilter], before.filter) << "filter table written";
        EXPECT_EQ(host_.tables[host::kCore], before.core) << "core table written";
        // Memory routine 0 makes the copy of the filter table, so a count of zero shows that
        // startup gave up before that step, not just before the slot writes.
        EXPECT_EQ(host::Log().memoryCalls[0], 0);
    }
    // Walks the whole filter table, so a write to a slot outside kInstalledSlots fails just as a
    // missing one does. A slot counts as written only if its value differs from the snapshot,
    // which must therefore predate the installation.
    void ExpectInstalled(const TableSnapshot& before) {
        const std::vector<uint64_t>& filter = host_.tables[host::kFilter];
        for (size_t slot = 0; slot < filter.size(); ++slot) {
            bool installed = false;
            for (int s : kInstalledSlots) installed |= (int(slot) == s);
            if (installed)
                EXPECT_NE(filter[slot], before.filter[slot]) << "slot " << slot << " not written";
            else
                EXPECT_EQ(filter[slot], before.filter[slot]) << "slot " << slot << " written";
        }
        EXPECT_NE(host_.tables[host::kCore][3], before.core[3]) << "core slot 3 not interposed";
        // The filter table is copied through memory routine 0 before the slots are written.
        ASSERT_EQ(host::Log().copyBytesCalls.size(), 1u);
        EXPECT_EQ(host::Log().copyBytesCalls[0].source, host_.table(host::kFilter));
        // 310 slots of 8 bytes each: 310 * 8 = 2480.
        EXPECT_EQ(host::Log().copyBytesCalls[0].byteCount, 2480);
        EXPECT_EQ(host::Log().unexpectedCalls, 0);
    }
    int16_t StartWithCount(int32_t entryCount) {
        // Neither 0 nor -1, so an entry point that returns without storing a result cannot pass
        // for a success or a failure.
        int16_t result = 0x7777;
        module_.pluginMain(1, host::BuildStartupRecord(host_, entryCount), nullptr, &result);
        return result;
    }
    // Returns the first entry with the table's code, by reference into the directory vector.
    // Inserting, appending or removing entries can invalidate that reference, so use it at once.
    host::DirectoryEntry& Entry(host::TableIndex index) {
        for (host::DirectoryEntry& entry : host_.directory)
            if (entry.code == kHostTableKinds[index].code) return entry;
        throw std::runtime_error("no such entry");
    }
    // Drops every entry with this code but leaves the table in host_.tables, so a lookup answer
    // can still supply it.
    void Remove(host::TableIndex index) {
        const uint32_t code = kHostTableKinds[index].code;
        std::erase_if(host_.directory, [&](const auto& entry) { return entry.code == code; });
    }
};

TEST_F(LoadedModuleTest, SelectorsOtherThanStartupDoNothing) {
    const struct {
        int16_t selector;
        int16_t result;
    } cases[] = {{0, 0}, {2, 0}, {3, kUnknownSelector}, {-1, kUnknownSelector},
                 {32767, kUnknownSelector}, {-32768, kUnknownSelector}};
    const std::vector<uint64_t> filterBefore = host_.tables[host::kFilter];
    for (const auto& c : cases) {
        int16_t result = 0x7777;
        // Null pointers make a stray read of the record or data crash the test instead of passing
        // unseen.
        module_.pluginMain(c.selector, nullptr, nullptr, &result);  // record and data not read
        EXPECT_EQ(result, c.result) << "selector " << c.selector;
    }
    EXPECT_EQ(host_.tables[host::kFilter], filterBefore);
}

TEST_F(StartupTest, FullDirectoryAtLowestRevisionsInstalls) {
    const TableSnapshot before = Snapshot();
    EXPECT_EQ(Start(), 0);
    ExpectInstalled(before);
    EXPECT_EQ(host::Log().coreCalls[5], 0) << "no lookup when every table is listed";
}

TEST_F(StartupTest, HighestRevisionsPass) {
    // Both values have the top bit set. Compared as signed 16-bit numbers they would be -32768 and
    // -1, below any lowest revision, so this pins an unsigned comparison.
    for (uint16_t revision : {uint16_t(32768), uint16_t(65535)}) {
        for (host::DirectoryEntry& entry : host_.directory) entry.revision = revision;
        EXPECT_EQ(Start(), 0) << revision;
    }
}

std::string CodeText(uint32_t code) {
    // Takes the highest byte first: 0x66696C74 becomes "filt". The text serves as the
    // parameterised test's name suffix, where only letters, digits and underscores are allowed.
    return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

class RevisionTooLowTest : public StartupTest,
                           public ::testing::WithParamInterface<host::TableIndex> {};

TEST_P(RevisionTooLowTest, FailsAndLeavesHostTablesAlone) {
    const TableSnapshot before = Snapshot();
    // One below the limit, which needs a lowest revision of at least 1, since 0 would wrap to
    // 65535 and pass. For the filter table the lookup cases below show the edge: 60 is accepted
    // and 59 is not.
    Entry(GetParam()).revision = uint16_t(kHostTableKinds[GetParam()].lowestRevision - 1);
    EXPECT_EQ(Start(), -1);
    ExpectTablesUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(EachTable, RevisionTooLowTest,
                         ::testing::Values(host::kBlend, host::kConvert, host::kCore,
                                           host::kDisplay, host::kFilter, host::kMemory,
                                           host::kPaint, host::kResample),
                         [](const auto& info) { return CodeText(kHostTableKinds[info.param].code); });

TEST_F(StartupTest, NoEntriesMeansNoLookup) {
    // The last value is the smallest 32-bit integer, written as a subtraction because 2147483648
    // does not fit an int. A count treated as unsigned would turn the negative ones into huge
    // directories.
    for (int32_t count : {0, -1, -2147483647 - 1}) {
        const TableSnapshot before = Snapshot();
        EXPECT_EQ(StartWithCount(count), -1) << count;
        ExpectTablesUnchanged(before);
    }
    // The log is not reset in the loop, so this zero covers all three startups.
    EXPECT_EQ(host::Log().coreCalls[5], 0);
}

TEST_F(StartupTest, EntriesOfOtherVersionsAreSkipped) {
    // A filter table of version 8 listed first, then the real one: the real one is bound.
    std::vector<uint64_t> oldFilter(310, 0);
    // Revision 65535 rules out a rejection for low revision, leaving the version as the only
    // reason to skip this entry.
    host_.directory.insert(host_.directory.begin(),
                           {TableCode("filt"), 8, 65535, oldFilter.data()});
    const TableSnapshot before = Snapshot();
    EXPECT_EQ(Start(), 0);
    ExpectInstalled(before);
    // Had the module bound this table, its slot writes would have landed here.
    EXPECT_EQ(oldFilter, std::vector<uint64_t>(310, 0));
}

TEST_F(StartupTest, LookupNeedsCoreRevision5) {
    // The blend table is bound first, before core itself, so a core entry of any revision can
    // be asked for it.
    Remove(host::kBlend);
    for (uint16_t revision : {uint16_t(4), uint16_t(5)}) {
        // Startup fails with -1 at both revisions, so only the lookup count tells them apart, and
        // it must start from zero each time.
        host::ResetHostLog();
        Entry(host::kCore).revision = revision;
        EXPECT_EQ(Start(), -1);
        EXPECT_EQ(host::Log().coreCalls[5], revision >= 5 ? 1 : 0) << revision;
    }
}

TEST_F(StartupTest, CoreOfAnotherVersionIsNeverAsked) {
    Remove(host::kBlend);
    Entry(host::kCore).version = 4;
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(host::Log().coreCalls[5], 0);
}

TEST_F(StartupTest, LookupGoesThroughTheLaterCoreEntryWithTheStatedArguments) {
    // Two core version 3 entries: the first is bound as the core table, the later one answers
    // the lookup. The first one's routine 5 must not be called.
    std::vector<uint64_t> laterCore = host_.tables[host::kCore];
    // laterCore was copied before this line and keeps the real routine 5. A call through the first
    // core entry would show up in unexpectedCalls, checked at the end.
    host_.table(host::kCore)[5] = host_.table(host::kBlend)[0];  // an unexpected routine
    Remove(host::kResample);
    host_.directory.push_back({TableCode("core"), 3, 5, laterCore.data()});
    const size_t laterIndex = host_.directory.size() - 1;

    EXPECT_EQ(Start(), -1);  // the host answers with failure
    ASSERT_EQ(host::Log().lookupCalls.size(), 1u);
    const host::LookupCall& call = host::Log().lookupCalls[0];
    EXPECT_EQ(call.kindCode, TableCode("KWNP"));
    EXPECT_EQ(call.tableCode, TableCode("rsmp"));
    EXPECT_NE(call.cell, nullptr);
    // Uses a flag recorded during the call, because the cell belongs to the module and may be gone
    // once startup has returned.
    EXPECT_TRUE(call.cellWasNull);
    const auto* record = reinterpret_cast<const uint8_t*>(host_.record.data());
    // Entries follow an 8-byte header and take 16 bytes each: code 4, version 2, revision 2, table
    // address 8. The entry at index 7 would start at 8 + 16 * 7 = 120.
    EXPECT_EQ(call.entry, record + 8 + 16 * laterIndex);
    EXPECT_EQ(host::Log().unexpectedCalls, 0);
}

// Core routine 5's answers for a missing filter table.
struct LookupCase {
    const char* name;
    // Pointer-sized, so cases can set bits above the low 8 that decide success.
    intptr_t result;
    bool fillCell;
    uint32_t code;
    int16_t version;
    uint16_t revision;
    int16_t expectedResult;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a raw
// byte dump.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

class LookupAnswerTest : public StartupTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupAnswerTest, DecidesWhetherTheTableIsBound) {
    const LookupCase& c = GetParam();
    Remove(host::kFilter);
    // The supplied entry as the host lays it out: code, version, revision, table.
    alignas(8) uint8_t supplied[16];
    // The host's real filter table, so a successful lookup installs into the same vector
    // ExpectInstalled inspects.
    const uint64_t table = reinterpret_cast<uint64_t>(host_.table(host::kFilter));
    std::memcpy(supplied, &c.code, 4);
    std::memcpy(supplied + 4, &c.version, 2);
    std::memcpy(supplied + 6, &c.revision, 2);
    std::memcpy(supplied + 8, &table, 8);
    // Only the address of the local array goes into the answer, so the array must outlive the
    // Start call below.
    host::Log().lookupAnswers.push_back({c.result, c.fillCell ? supplied : nullptr});

    const TableSnapshot before = Snapshot();
    EXPECT_EQ(Start(), c.expectedResult);
    ASSERT_EQ(host::Log().lookupCalls.size(), 1u);
    EXPECT_EQ(host::Log().lookupCalls[0].tableCode, TableCode("filt"));
    if (c.expectedResult == 0)
        ExpectInstalled(before);
    else
        ExpectTablesUnchanged(before);
}

// Each case varies one thing from "supplied". With 0x101 the low 8 bits are 1, a success; with
// 0x100 they are 0, a failure although the whole value is nonzero.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookupAnswerTest,
    ::testing::Values(
        LookupCase{"supplied", 1, true, TableCode("filt"), 9, 60, 0},
        LookupCase{"supplied_code_not_compared", 1, true, TableCode("xxxx"), 9, 60, 0},
        LookupCase{"only_low_8_bits_count", 0x101, true, TableCode("filt"), 9, 60, 0},
        LookupCase{"failed", 0, true, TableCode("filt"), 9, 60, -1},
        LookupCase{"failed_low_8_bits_zero", 0x100, true, TableCode("filt"), 9, 60, -1},
        LookupCase{"success_with_null_cell", 1, false, TableCode("filt"), 9, 60, -1},
        LookupCase{"wrong_version", 1, true, TableCode("filt"), 8, 60, -1},
        LookupCase{"revision_too_low", 1, true, TableCode("filt"), 9, 59, -1}),
    [](const auto& info) { return std::string(info.param.name); });

using Routine3 = intptr_t (*)(void*, intptr_t, int32_t, intptr_t);

void ExpectCallReachesHostRoutine3(host::HostApplication& host) {
    host::ResetHostLog();
    // Set after the reset, and wider than 32 bits so that a result cut to 0x9ABCDEF0 on its way
    // back would be noticed.
    host::Log().routine3Result = intptr_t(0x123456789ABCDEF0);
    int marker = 0;
    auto slot3 = reinterpret_cast<Routine3>(host.table(host::kCore)[3]);
    // Slot 3 is read after startup, so this goes through the interposer. The -5 shows lost sign
    // extension and 0x7FFF0000FFFF shows lost upper bits.
    EXPECT_EQ(slot3(&marker, intptr_t(-5), 77, intptr_t(0x7FFF0000FFFF)),
              intptr_t(0x123456789ABCDEF0));
    ASSERT_EQ(host::Log().routine3Calls.size(), 1u);
    const host::Routine3Call& call = host::Log().routine3Calls[0];
    EXPECT_EQ(call.a, &marker);
    EXPECT_EQ(call.b, intptr_t(-5));
    EXPECT_EQ(call.length, 77);
    EXPECT_EQ(call.d, intptr_t(0x7FFF0000FFFF));
}

TEST_F(StartupTest, InterposerForwardsToTheHostsRoutine3) {
    ASSERT_EQ(Start(), 0);
    ExpectCallReachesHostRoutine3(host_);
}

// If a second startup saved whatever slot 3 holds as the host's routine, the interposer would
// forward to itself and the host's routine would never be reached.
TEST_F(StartupTest, SecondStartupKeepsTheHostsRoutine3) {
    ASSERT_EQ(Start(), 0);
    host::ResetHostLog();
    ASSERT_EQ(Start(), 0);  // the host's core slot 3 now holds the interposer
    ExpectCallReachesHostRoutine3(host_);
}

TEST_F(StartupTest, InstalledMedianAnswersThroughTheFilterTable) {
    ASSERT_EQ(Start(), 0);
    host::ResetHostLog();
    // The nine values are 1 to 9 shuffled, so the median is the fifth, 5. The centre sample,
    // window[4], is 7, so merely copying it would fail.
    const uint8_t window[9] = {9, 1, 8, 2, 7, 3, 6, 4, 5};
    const host::MedianParamsRecord params = host::MakeMedianParams(1);
    uint8_t output = 0;
    // The source pointer is the centre of the 3 by 3 window, leaving one sample on every side for
    // the filter to read.
    host_.filter(host::kSlotMedian8)(window + 4, &output, 1, 1, 3, 1, &params);
    EXPECT_EQ(output, 5);
    EXPECT_EQ(host::Log().coreCalls[0], 1);
}

}  // namespace
