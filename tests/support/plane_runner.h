// The end-to-end runner of the plane routines: one request through the filter table of the
// started module, laid out, called and checked by the same steps as in the routine table's
// suites (plane_routine_entry.h), every problem a failure of the running test. A suite keeps
// only its table of requests, what it expects of the host calls, and its hand-worked tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_application.h"
#include "tests/support/fault_trap.h"
#include "tests/support/plane_routine_entry.h"
#include "tests/support/planes.h"

namespace testing_support {

// How an end-to-end case stores its planes: samples of stride padding after every row, the
// directions of the rows, and strides passed with the low bits the routine rounds away.
struct PlaneStorage {
    int sourcePadding = 0;
    bool sourceBottomUp = false;
    int destinationPadding = 2;
    bool destinationBottomUp = false;
    bool roundedStrides = false;
};

inline Request StoredAs(Request request, const PlaneStorage& storage) {
    request.sourcePadding = storage.sourcePadding;
    request.sourceBottomUp = storage.sourceBottomUp;
    request.destinationPadding = storage.destinationPadding;
    request.destinationBottomUp = storage.destinationBottomUp;
    request.roundedStrides = storage.roundedStrides;
    return request;
}

// What one call was handed, for a check of the host calls that names addresses.
struct PlaneCallArguments {
    const uint8_t* source;
    const uint8_t* destination;
    int32_t sourceStride, destinationStride;
};

// What a test may put in place of the traits' own.
template <typename Sample>
struct PlaneRunOptions {
    SampleAt<Sample> source = {};  // the source samples; else drawn by the traits from the seed
    const void* params = nullptr;  // a parameter record of the test's own, with its reference:
    std::function<std::vector<Sample>(const SampleAt<Sample>& source)> reference = {};
    // Checks the host log after every call, the log reset before it.
    std::function<void(const PlaneCallArguments& call)> hostCalls = {};
};

// The end-to-end suites' placement: every plane ends at a page without access rights. The
// routine table's suites try all four.
constexpr GuardPlacement kEndToEndPlacement = GuardPlacement::kPlaneEndsAtGuard;

// Runs the request on samples drawn from `seed` (or given) once per destination fill and
// checks the calls: no touch outside a footprint, the host calls, every output against the
// reference bit for bit, nothing written outside the rectangle, the source unchanged.
template <typename Sample>
void ExpectPlaneRoutineMatches(host::HostApplication& host,
                               const PlaneRoutineTraits<Sample>& traits, const Request& request,
                               uint64_t seed, const PlaneRunOptions<Sample>& options = {}) {
    SampleSource samples(seed);
    PlaneLayout<Sample> layout =
        LayOutPlanes(traits, request, kEndToEndPlacement,
                     options.source ? options.source : DrawnSamples(traits, request, samples));
    std::shared_ptr<void> keep;
    const void* params =
        options.params != nullptr
            ? options.params
            : MakePlaneParams(traits, request, kEndToEndPlacement, samples, layout, keep);
    const host::FilterPlaneRoutine routine = host.filter(traits.slot);
    for (size_t index = 0; index < layout.destinations.size(); ++index) {
        host::ResetHostLog();
        auto call = [&] { CallPlaneRoutine(routine, layout, index, request, params); };
        const TrappedFault fault = CallTrappingFaults(call);
        if (fault.happened) {
            ADD_FAILURE() << request.name << ": access violation: touched "
                          << DescribeFault(layout.planes, fault.address);
            return;
        }
        if (options.hostCalls)
            options.hostCalls({layout.source->origin(), layout.destinations[index]->origin(),
                               layout.sourceStride, layout.destinationStride});
    }
    std::vector<Sample> expected;
    if (!layout.destinations[0]->footprint().empty())
        expected = options.reference ? options.reference(SourceOf(layout))
                                     : traits.reference(request, SourceOf(layout), params);
    std::vector<std::string> problems;
    CheckPlanes(layout, request, expected, problems);
    for (const std::string& problem : problems) ADD_FAILURE() << request.name << ": " << problem;
}

// A request's source in ordinary memory, drawn as the runner draws it from `seed`, with the
// largest of the request's margins on every side, for tests that change a sample or run the
// picture at another radius.
template <typename Sample>
Plane<Sample> DrawSourcePlane(const PlaneRoutineTraits<Sample>& traits, const Request& request,
                              uint64_t seed) {
    const Margins m = traits.sourceMargins(request).value_or(Margins{});
    const int margin = std::max({m.above, m.below, m.left, m.right, 0});
    Plane<Sample> source(request.rows, request.columns, margin, request.sourcePadding,
                         request.sourceBottomUp, Sample());
    SampleSource samples(seed);
    for (int y = -margin; y < request.rows + margin; ++y)
        for (int x = -margin; x < request.columns + margin; ++x)
            source.at(y, x) = traits.drawSample(request, y, x, samples);
    return source;
}

template <typename Sample>
SampleAt<Sample> SamplesOf(const Plane<Sample>& plane) {
    return [&plane](int y, int x) { return plane.at(y, x); };
}

}  // namespace testing_support
