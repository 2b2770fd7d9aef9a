// libFuzzer target for one routine of the routine table, named at build time by
// FUZZED_ROUTINE: the input decodes a route, the request's shape, strides, parameters
// (out-of-contract ones included), the guard placement and the samples; the routine runs on
// guarded planes and must touch nothing outside its footprint and match its reference.
//
// The route is the filter table of the loaded module, which runs the fastest path this
// processor has, or the routine's entry at a named instruction-set level: the module's objects
// are linked into the target, their host tables bound to the same test host, and the level the
// entry asks its plan with is the decoded one (ProcessorIsa is wrapped at link time,
// CMakeLists.txt beside this file). The plan then names that level's entry of its table of
// code paths, so the SSE2 and the non-FMA AVX2 paths run here on a processor with AVX2 and FMA
// too. A level the processor lacks skips the input.
//
// The float smoothing's one-output-at-a-time histogram rows, which its plan takes only above
// radius 2047 (windows of 16 million samples, seconds per input), are exact at any radius: in
// its target (FUZZ_FLOAT_COUNT_ROWS) an input of the linked route may ask for them, and the
// plan the entry asks is wrapped at link time too, so that it names them wherever it would name
// the histogram, at the small radii the decoder draws.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/cpu_dispatch.h"
#include "base/host_calls.h"
#include "convolution/sparse_kernel_convolve.h"
#include "diffusion/tensor_diffusion.h"
#include "host/module_loader.h"
#include "median/median_filter.h"
#include "range_smooth16/range_smooth16.h"
#include "range_smooth_float/range_smooth_float.h"
#include "tests/support/routine_table.h"
#if defined(FUZZ_FLOAT_COUNT_ROWS)
#include "range_smooth_float/range_smooth_float_plan.h"
#endif

namespace {

host::HostApplication g_host;
host::LoadedModule g_module;
const testing_support::RoutineEntry* g_routine = nullptr;
bool g_listRequests = false;  // QUORVANE_FUZZ_REQUESTS set: one line per request, to stdout
uint64_t g_tableRoutine = 0;  // the loaded module's routine in the filter slot
uint64_t g_linkedRoutine = 0;  // the same routine of the linked objects
Isa g_level = Isa::kSse2;      // what the linked routine's plan is asked with
bool g_floatCountRows = false;  // the float smoothing's plan names its float-count rows

// The routine of the linked objects for a filter slot.
uint64_t LinkedRoutine(int slot) {
    switch (slot) {
        case host::kSlotMedian8: return host::RoutineAddress(MedianFilter8);
        case host::kSlotMedian16: return host::RoutineAddress(MedianFilter16);
        case host::kSlotConvolve16: return host::RoutineAddress(SparseKernelConvolve16);
        case host::kSlotSmoothFloat: return host::RoutineAddress(RangeSmoothFloat);
        case host::kSlotSmooth16: return host::RoutineAddress(RangeSmooth16);
        case host::kSlotDiffusion: return host::RoutineAddress(TensorDiffusionStep);
    }
    return 0;
}

// The linked objects reach the host through tables of their own, bound here as the module's
// startup binds the loaded module's.
void BindLinkedHostTables() {
    for (int table = 0; table < kBoundTableCount; ++table)
        g_hostTables[table] = reinterpret_cast<HostRoutine*>(g_host.table(host::TableIndex(table)));
}

// How an input's lead byte routes it: bits 0 and 1 the guard placement, bits 2 and 3 the
// route (0 the filter table; 1, 2, 3 the linked entry at SSE2, AVX2, AVX2+FMA), bit 4 on a
// linked route the float smoothing's float-count rows wherever its plan takes the histogram
// (ignored by the other routines' targets).
struct Route {
    testing_support::GuardPlacement placement;
    bool linked;
    Isa level;
    bool floatCountRows;
};

// This processor's level, asked without the wrapped ProcessorIsa.
Isa ThisProcessorsLevel() {
    if (CpuHas(Isa::kAvx2Fma)) return Isa::kAvx2Fma;
    return CpuHas(Isa::kAvx2) ? Isa::kAvx2 : Isa::kSse2;
}

Route DecodeRoute(uint8_t lead) {
    static constexpr Isa kLevels[] = {Isa::kSse2, Isa::kAvx2, Isa::kAvx2Fma};
    const int route = (lead >> 2) % 4;
    return {testing_support::kGuardPlacements[lead % 4], route != 0,
            route == 0 ? ThisProcessorsLevel() : kLevels[route - 1],
            route != 0 && (lead & 16) != 0};
}

}  // namespace

// The level every entry of the linked objects asks its plan with (ProcessorIsa wrapped).
extern "C" Isa __wrap__Z12ProcessorIsav() { return g_level; }

#if defined(FUZZ_FLOAT_COUNT_ROWS)
// PlanRangeSmoothFloat(int32_t, int32_t, int32_t, Isa) as the linked entry calls it: the real
// plan, with its histogram rows swapped for the float-count rows when the input asks.
extern "C" RangeSmoothFloatPlan __real__Z20PlanRangeSmoothFloatiii3Isa(int32_t, int32_t, int32_t,
                                                                        Isa);
extern "C" RangeSmoothFloatPlan __wrap__Z20PlanRangeSmoothFloatiii3Isa(int32_t radius,
                                                                        int32_t rows,
                                                                        int32_t columns, Isa isa) {
    using namespace range_smooth_detail;
    RangeSmoothFloatPlan plan = __real__Z20PlanRangeSmoothFloatiii3Isa(radius, rows, columns, isa);
    if (!g_floatCountRows || plan.method != RangeSmoothFloatMethod::kHistogram) return plan;
    const auto& paths = kSmoothFloatHistogramFloatCountRows<float>;
    const CodePath<SmoothFloatRowKernel<float>>& path = PathFor(paths, isa);
    plan.pathName = path.name;
    plan.table = SmoothFloatRowTable::kHistogramFloatCounts;
    plan.entry = int32_t(&path - paths);
    plan.rowKernel = path.function;
    return plan;
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_routine = testing_support::FindRoutine(FUZZED_ROUTINE);
    host::InitHostApplication(g_host);
    std::string error;
    if (g_routine == nullptr || !host::LoadModule(host::DefaultModulePath(), &g_module, &error) ||
        host::StartModule(g_module, g_host) != 0) {
        std::fprintf(stderr, "cannot start the module for %s: %s\n", FUZZED_ROUTINE, error.c_str());
        std::abort();
    }
    g_tableRoutine = g_host.tables[host::kFilter][g_routine->slot];
    g_linkedRoutine = LinkedRoutine(g_routine->slot);
    if (g_linkedRoutine == 0) {
        std::fprintf(stderr, "no linked routine for %s\n", FUZZED_ROUTINE);
        std::abort();
    }
    BindLinkedHostTables();
    g_listRequests = std::getenv("QUORVANE_FUZZ_REQUESTS") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testing_support::FuzzReader reader(data, size);
    const Route route = DecodeRoute(reader.Byte());
    if (!CpuHas(route.level)) return 0;
    g_level = route.level;
    g_floatCountRows = route.floatCountRows;
    g_host.tables[host::kFilter][g_routine->slot] = route.linked ? g_linkedRoutine : g_tableRoutine;
    const testing_support::Request request = g_routine->decode(reader);
    // What a corpus covers (with -runs=0): route, shape, parameters, strides.
    if (g_listRequests)
        std::printf("route %s level %s%s rows %d columns %d parameter %d option %lld "
                    "content %d kernel %d %d padding %d %d up %d %d rounded %d\n",
                    route.linked ? "linked" : "table", IsaName(route.level),
                    route.floatCountRows ? " float_counts" : "", request.rows,
                    request.columns, request.parameter, static_cast<long long>(request.option),
                    request.content, request.kernelRows, request.kernelColumns,
                    request.sourcePadding, request.destinationPadding, request.sourceBottomUp,
                    request.destinationBottomUp, request.roundedStrides);
    testing_support::SampleSource samples = reader.Rest();
    testing_support::PreparedCall prepared =
        g_routine->prepare(g_host, request, route.placement, samples);
    const std::vector<std::string> problems = testing_support::RunGuarded(prepared);
    host::ResetHostLog();  // the argument lists would grow without end
    if (problems.empty()) return 0;
    std::fprintf(stderr,
                 "%s (%s at %s%s): %d x %d, parameter %d, option %lld, content %d, seed %llu, "
                 "kernel %d x %d, padding %d/%d, %s%s%s%s\n",
                 g_routine->name, route.linked ? "linked entry" : "filter table",
                 IsaName(route.level), route.floatCountRows ? ", float-count rows" : "",
                 request.rows, request.columns, request.parameter,
                 static_cast<long long>(request.option), request.content,
                 static_cast<unsigned long long>(request.seed), request.kernelRows,
                 request.kernelColumns, request.sourcePadding, request.destinationPadding,
                 testing_support::PlacementName(route.placement),
                 request.sourceBottomUp ? ", source bottom-up" : "",
                 request.destinationBottomUp ? ", destination bottom-up" : "",
                 request.roundedStrides ? ", strides with rounded-away bits" : "");
    for (const std::string& problem : problems) std::fprintf(stderr, "  %s\n", problem.c_str());
    std::abort();
}
