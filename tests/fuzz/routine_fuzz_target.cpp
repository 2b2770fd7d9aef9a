// libFuzzer target for one routine of the routine table, named at build time by
// FUZZED_ROUTINE: the input decodes the request's shape, strides, parameters (out-of-contract
// ones included), the guard placement and the samples; the routine runs through the filter
// table of the loaded module on guarded planes and must touch nothing outside its footprint and
// match its reference.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/module_loader.h"
#include "tests/support/routine_table.h"

namespace {

host::HostApplication g_host;
host::LoadedModule g_module;
const testing_support::RoutineEntry* g_routine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_routine = testing_support::FindRoutine(FUZZED_ROUTINE);
    host::InitHostApplication(g_host);
    std::string error;
    if (g_routine == nullptr || !host::LoadModule(host::DefaultModulePath(), &g_module, &error) ||
        host::StartModule(g_module, g_host) != 0) {
        std::fprintf(stderr, "cannot start the module for %s: %s\n", FUZZED_ROUTINE, error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testing_support::FuzzReader reader(data, size);
    const testing_support::GuardPlacement placement =
        testing_support::kGuardPlacements[reader.Byte() % 4];
    const testing_support::Request request = g_routine->decode(reader);
    testing_support::SampleSource samples = reader.Rest();
    testing_support::PreparedCall prepared =
        g_routine->prepare(g_host, request, placement, samples);
    const std::vector<std::string> problems = testing_support::RunGuarded(prepared);
    host::ResetHostLog();  // the argument lists would grow without end
    if (problems.empty()) return 0;
    std::fprintf(stderr, "%s: %d x %d, parameter %d, option %lld, content %d, %s%s%s%s\n",
                 g_routine->name, request.rows, request.columns, request.parameter,
                 static_cast<long long>(request.option), request.content,
                 testing_support::PlacementName(placement),
                 request.sourceBottomUp ? ", source bottom-up" : "",
                 request.destinationBottomUp ? ", destination bottom-up" : "",
                 request.roundedStrides ? ", strides with rounded-away bits" : "");
    for (const std::string& problem : problems) std::fprintf(stderr, "  %s\n", problem.c_str());
    std::abort();
}
