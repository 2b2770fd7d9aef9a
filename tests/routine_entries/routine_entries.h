// The entries of the routine table, one per routine, defined in the files beside this one, the
// helper that makes each from the routine's traits, and the helpers they share for writing their
// cases.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/routine_entries/plane_traits.h"
#include "tests/support/plane_routine_entry.h"
#include "tests/support/routine_table.h"

namespace testing_support {

extern const RoutineEntry kMedian8Entry;
extern const RoutineEntry kMedian16Entry;
extern const RoutineEntry kSmooth16Entry;
extern const RoutineEntry kSmoothFloatEntry;
extern const RoutineEntry kConvolutionEntry;
extern const RoutineEntry kDiffusionEntry;

// What an entry says about its requests, whatever the routine's form.
struct EntryRequests {
    std::vector<Request> (*guardedCases)();
    Request (*decode)(FuzzReader& reader);
    Request (*threadRequest)();
};

// A routine of a form of its own (the diffusion), which lays out and bands its requests itself.
struct OwnFormTraits {
    host::FilterSlot slot;
    PreparedCall (*prepare)(host::HostApplication& host, const Request& request,
                            GuardPlacement placement, SampleSource& samples);
    BandedPicture (*cutIntoBands)(host::HostApplication& host, const Request& request,
                                  int bandCount);
};

// The routine table's entry of the routine that `traits` describes: a PlaneRoutineTraits, whose
// requests the plane steps lay out, call, check and band (plane_routine_entry.h), or an
// OwnFormTraits.
template <const auto& traits>
constexpr RoutineEntry MakeRoutineEntry(const char* name, EntryRequests requests) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(traits)>, OwnFormTraits>) {
        return {name,           int(traits.slot),       requests.guardedCases, requests.decode,
                traits.prepare, requests.threadRequest, traits.cutIntoBands};
    } else {
        return {name,
                int(traits.slot),
                requests.guardedCases,
                requests.decode,
                [](host::HostApplication& host, const Request& request, GuardPlacement placement,
                   SampleSource& samples) {
                    return PreparePlaneCall(traits, host, request, placement, samples);
                },
                requests.threadRequest,
                [](host::HostApplication& host, const Request& request, int bandCount) {
                    return CutPlaneIntoBands(traits, host, request, bandCount);
                }};
    }
}

// The smoothing routines' footprint: the rectangle with a margin of the radius; at radius 0
// the rectangle (the host's copy) and below 0 the rectangle's centres alone.
inline std::optional<Margins> SmoothingMargins(const Request& request) {
    if (request.rows <= 0 || request.columns <= 0) return std::nullopt;
    if (request.parameter <= 0) return Margins{};
    return EvenMargins(request.parameter);
}

inline bool WritesRectangle(const Request& request) {
    return request.rows > 0 && request.columns > 0;
}

}  // namespace testing_support
