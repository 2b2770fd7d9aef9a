// Every routine on planes whose footprint is fenced by pages without access rights: the first
// byte before and the first byte after the footprint of the source (its margin included) and of
// the destination rectangle, in four placements (see guarded_plane.h). A touch outside shows as
// a failing case with the plane, row and column it reached; the outputs are compared with the
// routine's reference as well.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fault_trap.h"
#include "tests/support/module_fixture.h"
#include "tests/support/routine_table.h"

namespace {

using testing_support::GuardPlacement;
using testing_support::Request;
using testing_support::RoutineEntry;

struct GuardedCase {
    const RoutineEntry* routine;
    Request request;
};

void PrintTo(const GuardedCase& c, std::ostream* out) {
    *out << c.routine->name << "/" << c.request.name;
}

std::vector<GuardedCase> AllGuardedCases() {
    std::vector<GuardedCase> cases;
    for (const RoutineEntry* routine : testing_support::Routines())
        for (const Request& request : routine->guardedCases()) cases.push_back({routine, request});
    return cases;
}

class GuardedFootprintTest : public StartedModuleTest,
                             public ::testing::WithParamInterface<GuardedCase> {};

TEST_P(GuardedFootprintTest, TouchesOnlyTheFootprintAndMatchesTheReference) {
    const GuardedCase& c = GetParam();
    uint64_t seed = 0x6A4D0000u;
    for (GuardPlacement placement : testing_support::kGuardPlacements) {
        const bool rowPlacement = placement == GuardPlacement::kRowsStartAtGuard ||
                                  placement == GuardPlacement::kRowsEndAtGuard;
        if (rowPlacement && !c.request.rowPlacements) continue;
        testing_support::SampleSource samples(++seed);
        testing_support::PreparedCall prepared =
            c.routine->prepare(host_, c.request, placement, samples);
        for (const std::string& problem : testing_support::RunGuarded(prepared))
            ADD_FAILURE() << c.routine->name << " " << c.request.name << " (" << c.request.rows
                          << " x " << c.request.columns << ", parameter " << c.request.parameter
                          << ", option " << c.request.option << ", "
                          << testing_support::PlacementName(placement) << "): " << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Routines, GuardedFootprintTest, ::testing::ValuesIn(AllGuardedCases()),
                         [](const auto& info) {
                             return std::string(info.param.routine->name) + "_" +
                                    info.param.request.name;
                         });

// The guards themselves: a touch one sample outside each edge of a footprint faults in at least
// one placement, and the fault is traced to the plane.
struct GuardProbe {
    const char* name;
    int row, column;
};

void PrintTo(const GuardProbe& p, std::ostream* out) { *out << p.name; }

class GuardPageTest : public ::testing::TestWithParam<GuardProbe> {};

TEST_P(GuardPageTest, OneSampleOutsideFaults) {
    const GuardProbe& probe = GetParam();
    const testing_support::Footprint footprint =
        testing_support::MarginFootprint(3, 5, 1, 1, 2, 2);  // rows -1..3, columns -2..6
    for (bool bottomUp : {false, true}) {
        int faults = 0;
        for (GuardPlacement placement : testing_support::kGuardPlacements) {
            testing_support::GuardedPlane plane("probe", 2, footprint, placement, bottomUp);
            volatile uint16_t* sample =
                reinterpret_cast<volatile uint16_t*>(plane.address(probe.row, probe.column));
            auto touch = [sample] { *sample = 1; };
            const testing_support::TrappedFault fault = testing_support::CallTrappingFaults(touch);
            std::string where;
            if (fault.happened) {
                ++faults;
                EXPECT_TRUE(plane.Describe(fault.address, &where));
            }
        }
        EXPECT_GE(faults, 1) << probe.name << (bottomUp ? ", bottom-up" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, GuardPageTest,
                         ::testing::Values(GuardProbe{"above_first_row", -2, 0},
                                           GuardProbe{"below_last_row", 4, 0},
                                           GuardProbe{"left_of_first_row", -1, -3},
                                           GuardProbe{"right_of_last_row", 3, 7},
                                           GuardProbe{"left_of_middle_row", 1, -3},
                                           GuardProbe{"right_of_middle_row", 1, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
