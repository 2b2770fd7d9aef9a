// Every routine called from 8 threads at once on disjoint bands of one picture gives exactly the
// single-threaded result: no routine keeps state between calls or shares scratch between
// threads. Run under ThreadSanitizer too (the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/module_fixture.h"
#include "tests/support/routine_table.h"

namespace testing_support {

// Test names and messages show the routine's name.
void PrintTo(const RoutineEntry* routine, std::ostream* out) { *out << routine->name; }

}  // namespace testing_support

namespace {

using testing_support::BandedPicture;
using testing_support::RoutineEntry;

constexpr int kThreads = 8;

std::vector<uint8_t> SingleThreaded(host::HostApplication& host, const RoutineEntry& routine) {
    BandedPicture whole = routine.cutIntoBands(host, routine.threadRequest(), 1);
    whole.bands[0]();
    return whole.result();
}

// Starts kThreads threads that wait for each other, then each runs work(thread).
template <typename Work>
void RunTogether(Work work) {
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            work(t);
        });
    for (std::thread& thread : threads) thread.join();
}

class ConcurrentBandsTest : public StartedModuleTest,
                            public ::testing::WithParamInterface<const RoutineEntry*> {};

TEST_P(ConcurrentBandsTest, EightThreadsGiveTheSingleThreadedResult) {
    const RoutineEntry& routine = *GetParam();
    const std::vector<uint8_t> expected = SingleThreaded(host_, routine);
    for (int round = 0; round < 3; ++round) {
        BandedPicture banded = routine.cutIntoBands(host_, routine.threadRequest(), kThreads);
        RunTogether([&](int t) { banded.bands[size_t(t)](); });
        EXPECT_TRUE(banded.result() == expected) << routine.name << ", round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Routines, ConcurrentBandsTest,
                         ::testing::ValuesIn(testing_support::Routines()),
                         [](const auto& info) { return std::string(info.param->name); });

// All routines at once: thread t runs band t of every routine, each thread in its own order, so
// different routines overlap in time as well.
using AllRoutinesTogetherTest = StartedModuleTest;

TEST_F(AllRoutinesTogetherTest, EveryRoutineKeepsItsSingleThreadedResult) {
    const std::vector<const RoutineEntry*>& routines = testing_support::Routines();
    std::vector<std::vector<uint8_t>> expected;
    std::vector<BandedPicture> banded;
    for (const RoutineEntry* routine : routines) {
        expected.push_back(SingleThreaded(host_, *routine));
        banded.push_back(routine->cutIntoBands(host_, routine->threadRequest(), kThreads));
    }
    RunTogether([&](int t) {
        for (size_t i = 0; i < routines.size(); ++i)
            banded[(i + size_t(t)) % routines.size()].bands[size_t(t)]();
    });
    for (size_t i = 0; i < routines.size(); ++i)
        EXPECT_TRUE(banded[i].result() == expected[i]) << routines[i]->name;
}

}  // namespace
