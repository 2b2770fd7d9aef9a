// The Windows package as shipped. The package check (check_package.cmake) unpacks the zip and
// puts this suite beside the unpacked DLL, so the module it loads is the packaged file itself:
// startup, every routine once through the filter table against its reference, and (linked in
// from resources_test.cpp) the declaration resources read back. One Wine start for all of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_application.h"
#include "host/module_loader.h"
#include "tests/support/module_fixture.h"
#include "tests/support/routine_table.h"

namespace {

using testing_support::RoutineEntry;

// The suite runs from the unpacked package: the module beside it is the one the zip holds.
TEST(PackagedModule, TheModuleLoadedIsTheUnpackedOne) {
    const std::string module = host::DefaultModulePath();
    const std::string folder = module.substr(0, module.find_last_of("\\/") + 1);
    EXPECT_TRUE(std::ifstream(folder + "SHA256SUMS").good())
        << module << " is not in an unpacked package";
}

using PackagedModuleTest = LoadedModuleTest;

TEST_F(PackagedModuleTest, StartupInstallsEveryRoutine) {
    const std::vector<uint64_t> before = host_.tables[host::kFilter];
    ASSERT_EQ(Start(), 0);
    for (const RoutineEntry* routine : testing_support::Routines())
        EXPECT_NE(host_.tables[host::kFilter][size_t(routine->slot)], before[size_t(routine->slot)])
            << routine->name << " in filter slot " << routine->slot;
}

using PackagedRoutinesTest = StartedModuleTest;

TEST_F(PackagedRoutinesTest, EveryRoutineOnceAgainstItsReference) {
    uint64_t seed = 0x5041434Bu;
    for (const RoutineEntry* routine : testing_support::Routines()) {
        testing_support::SampleSource samples(++seed);
        testing_support::PreparedCall prepared =
            routine->prepare(host_, routine->threadRequest(),
                             testing_support::GuardPlacement::kPlaneEndsAtGuard, samples);
        for (const std::string& problem : testing_support::RunGuarded(prepared))
            ADD_FAILURE() << routine->name << ": " << problem;
    }
}

}  // namespace
