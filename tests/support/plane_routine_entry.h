// What every routine of the plane form shares (source, destination, rows, columns, two strides,
// a parameter record), in three steps that the routine table's suites and the end-to-end suites
// (plane_runner.h) take alike: the layout of both planes in guarded memory from the routine's
// margins, filled and fenced by canaries; the call through the filter table; and the check
// against the reference. Also the banded picture of the thread suite. A routine describes
// itself by a PlaneRoutineTraits (tests/routine_entries/plane_traits.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/routine_table.h"
#include "tests/support/sample_bits.h"

namespace testing_support {

// Samples read around the rectangle; negative values shrink it (the moved rectangle of a copy).
struct Margins {
    int above = 0, below = 0, left = 0, right = 0;
};
inline Margins EvenMargins(int radius) { return {radius, radius, radius, radius}; }

// Row y, column x lies outside the request's rectangle, in the margin.
inline bool InMargin(const Request& request, int y, int x) {
    return y < 0 || y >= request.rows || x < 0 || x >= request.columns;
}

template <typename Sample>
struct PlaneRoutineTraits {
    host::FilterSlot slot;
    int strideUnit;  // the routine rounds strides down to a multiple of this many bytes
    // The source samples a request reads around its rectangle; nullopt when it reads none.
    std::optional<Margins> (*sourceMargins)(const Request& request);
    // Whether the request writes its destination rectangle (else it writes nothing).
    bool (*writesRectangle)(const Request& request);
    // A byte whose repetition is no sample the request can write, to fill the destination with
    // before the call; nullopt where every value can be an output.
    std::optional<uint8_t> (*unwrittenByte)(const Request& request);
    // The source sample at row y, column x, asked for row by row, each row left to right.
    Sample (*drawSample)(const Request& request, int y, int x, SampleSource& samples);
    // The parameter record for the request; what it points to is kept alive through `keep`.
    const void* (*makeParams)(const Request& request, std::shared_ptr<void>& keep);
    // rows x columns outputs, row by row, from sourceAt(row, column).
    std::vector<Sample> (*reference)(const Request& request,
                                     const std::function<Sample(int, int)>& sourceAt,
                                     const void* params);
    // Optional, for the guarded suites: the parameter record with what it points to (a host
    // table, a kernel) laid out in guarded planes of its own, which join `planes`; made once the
    // source is filled, so that its footprint can follow the samples.
    const void* (*makeGuardedParams)(const Request& request, const GuardedPlane& source,
                                     GuardPlacement placement, SampleSource& samples,
                                     std::shared_ptr<void>& keep,
                                     std::vector<std::unique_ptr<GuardedPlane>>& planes) = nullptr;
};

template <typename Sample>
using SampleAt = std::function<Sample(int y, int x)>;

// The traits' samples, drawn from `samples` in the order they are asked for.
template <typename Sample>
SampleAt<Sample> DrawnSamples(const PlaneRoutineTraits<Sample>& traits, const Request& request,
                              SampleSource& samples) {
    return [&traits, request, &samples](int y, int x) {
        return traits.drawSample(request, y, x, samples);
    };
}

// The stride to pass for a plane stored with `stride` bytes: with the low bits the routine
// rounds away when the request asks for them.
inline int32_t PassedStride(int64_t stride, int strideUnit, bool rounded) {
    return int32_t(stride + (rounded ? strideUnit - 1 : 0));
}

// The stride of a plane placement with the request's padding after every footprint row; 0 lets
// the plane choose (no padding, and the row placements, whose rows lie whole pages apart).
inline int64_t PaddedStride(GuardPlacement placement, const Footprint& footprint,
                            size_t sampleBytes, int padding) {
    const bool rowPlacement = placement == GuardPlacement::kRowsStartAtGuard ||
                              placement == GuardPlacement::kRowsEndAtGuard;
    if (padding <= 0 || footprint.empty() || rowPlacement) return 0;
    return int64_t(footprint.columns() + padding) * int64_t(sampleBytes);
}

template <typename Visit>
void ForEachFootprintSample(const Footprint& footprint, Visit visit) {
    if (footprint.empty()) return;
    for (int y = footprint.firstRow; y <= footprint.lastRow; ++y)
        for (int x = footprint.firstColumn; x <= footprint.lastColumn; ++x) visit(y, x);
}

// The byte patterns a destination holds before a call: `unwritten` over its footprint, `canary`
// in every other byte it can reach.
struct DestinationFill {
    uint8_t unwritten, canary;
};

// One fill of a byte that no output can be, which an output left unwritten or a stray write
// never matches. Where every value can be an output (the 8-bit median, the convolution's low
// 16 bits of a quotient), two fills of different bytes, one call each: such a fault then
// shows in one of them at least.
template <typename Sample>
std::vector<DestinationFill> DestinationFills(const PlaneRoutineTraits<Sample>& traits,
                                              const Request& request) {
    if (const std::optional<uint8_t> outside = traits.unwrittenByte(request))
        return {{*outside, *outside}};
    return {{0xA7, 0xC3}, {0x5C, 0x3C}};
}

// A request's planes in guarded memory (guarded_plane.h): the source footprint filled from
// sampleAt, and a destination for every fill. `planes` owns them and the parameter record's
// planes that join them; the pointers stay valid where `planes` moves.
template <typename Sample>
struct PlaneLayout {
    std::vector<std::unique_ptr<GuardedPlane>> planes;
    GuardedPlane* source = nullptr;
    std::vector<GuardedPlane*> destinations;
    std::vector<Sample> sourceSamples;                // the source footprint as filled, row by row
    int32_t sourceStride = 0, destinationStride = 0;  // as passed to the routine
};

template <typename Sample>
PlaneLayout<Sample> LayOutPlanes(const PlaneRoutineTraits<Sample>& traits, const Request& request,
                                 GuardPlacement placement, const SampleAt<Sample>& sampleAt) {
    const std::optional<Margins> margins = traits.sourceMargins(request);
    const Footprint sourceFootprint =
        margins ? MarginFootprint(request.rows, request.columns, margins->above, margins->below,
                                  margins->left, margins->right)
                : Footprint{};
    const Footprint destinationFootprint = traits.writesRectangle(request)
                                               ? RectangleFootprint(request.rows, request.columns)
                                               : Footprint{};
    const std::vector<DestinationFill> fills = DestinationFills(traits, request);
    PlaneLayout<Sample> layout;
    layout.planes.push_back(std::make_unique<GuardedPlane>(
        "source", sizeof(Sample), sourceFootprint, placement, request.sourceBottomUp,
        PaddedStride(placement, sourceFootprint, sizeof(Sample), request.sourcePadding),
        fills[0].canary));
    layout.source = layout.planes.back().get();
    for (const DestinationFill& fill : fills) {
        layout.planes.push_back(std::make_unique<GuardedPlane>(
            layout.destinations.empty() ? "destination" : "destination of the second fill",
            sizeof(Sample), destinationFootprint, placement, request.destinationBottomUp,
            PaddedStride(placement, destinationFootprint, sizeof(Sample),
                         request.destinationPadding),
            fill.canary));
        layout.destinations.push_back(layout.planes.back().get());
        layout.destinations.back()->FillFootprint(fill.unwritten);
    }
    ForEachFootprintSample(sourceFootprint, [&](int y, int x) {
        const Sample sample = sampleAt(y, x);
        layout.source->set(y, x, sample);
        layout.sourceSamples.push_back(sample);
    });
    layout.sourceStride =
        PassedStride(layout.source->stride(), traits.strideUnit, request.roundedStrides);
    layout.destinationStride = PassedStride(layout.destinations[0]->stride(), traits.strideUnit,
                                            request.roundedStrides);
    return layout;
}

// The request's parameter record: what it points to in guarded planes of its own where the
// traits lay it out so (they join the layout's planes), else in ordinary memory.
template <typename Sample>
const void* MakePlaneParams(const PlaneRoutineTraits<Sample>& traits, const Request& request,
                            GuardPlacement placement, SampleSource& samples,
                            PlaneLayout<Sample>& layout, std::shared_ptr<void>& keep) {
    if (traits.makeGuardedParams != nullptr)
        return traits.makeGuardedParams(request, *layout.source, placement, samples, keep,
                                        layout.planes);
    return traits.makeParams(request, keep);
}

// One call: the source into the layout's destination `index`.
template <typename Sample>
void CallPlaneRoutine(host::FilterPlaneRoutine routine, const PlaneLayout<Sample>& layout,
                      size_t index, const Request& request, const void* params) {
    routine(layout.source->origin(), layout.destinations[index]->origin(), request.rows,
            request.columns, layout.sourceStride, layout.destinationStride, params);
}

template <typename Sample>
SampleAt<Sample> SourceOf(const PlaneLayout<Sample>& layout) {
    const GuardedPlane* source = layout.source;
    return [source](int y, int x) { return source->get<Sample>(y, x); };
}

// The traits' reference on the layout's source; nothing for a request that writes nothing.
template <typename Sample>
std::vector<Sample> ReferenceOutputs(const PlaneRoutineTraits<Sample>& traits,
                                     const Request& request, const PlaneLayout<Sample>& layout,
                                     const void* params) {
    if (layout.destinations[0]->footprint().empty()) return {};
    return traits.reference(request, SourceOf(layout), params);
}

// After calls that did not fault: appends what was written outside a footprint, a change of the
// read-only source, and the outputs of every destination that differ from `expected` (rows x
// columns, row by row), the first five of each plane by position.
template <typename Sample>
void CheckPlanes(const PlaneLayout<Sample>& layout, const Request& request,
                 const std::vector<Sample>& expected, std::vector<std::string>& problems) {
    std::string where;
    if (!layout.source->CanaryIntact(&where)) problems.push_back(where);
    for (const GuardedPlane* destination : layout.destinations)
        if (!destination->CanaryIntact(&where)) problems.push_back(where);
    size_t index = 0;
    bool sourceChanged = false;
    ForEachFootprintSample(layout.source->footprint(), [&](int y, int x) {
        sourceChanged |= !SameSample(layout.source->template get<Sample>(y, x),
                                     layout.sourceSamples[index++]);
    });
    if (sourceChanged) problems.push_back("the read-only source was written");
    for (const GuardedPlane* destination : layout.destinations) {
        int mismatches = 0;
        ForEachFootprintSample(destination->footprint(), [&](int y, int x) {
            const Sample want = expected[size_t(y) * size_t(request.columns) + size_t(x)];
            const Sample got = destination->get<Sample>(y, x);
            if (SameSample(got, want)) return;
            if (++mismatches <= 5)
                problems.push_back(destination->name() + ", row " + std::to_string(y) +
                                   ", column " + std::to_string(x) + ": got " + SampleText(got) +
                                   ", reference " + SampleText(want));
        });
        if (mismatches > 5)
            problems.push_back(destination->name() + ": " + std::to_string(mismatches) +
                               " samples differ in all");
    }
}

// The three steps as the routine table's suites take them: every destination called in turn
// inside one trapped call, then checked against the traits' reference.
template <typename Sample>
PreparedCall PreparePlaneCall(const PlaneRoutineTraits<Sample>& traits, host::HostApplication& host,
                              const Request& request, GuardPlacement placement,
                              SampleSource& samples) {
    auto layout = std::make_shared<PlaneLayout<Sample>>(
        LayOutPlanes(traits, request, placement, DrawnSamples(traits, request, samples)));
    PreparedCall prepared;
    const void* params =
        MakePlaneParams(traits, request, placement, samples, *layout, prepared.keep);
    const host::FilterPlaneRoutine routine = host.filter(traits.slot);
    prepared.call = [=] {
        for (size_t index = 0; index < layout->destinations.size(); ++index)
            CallPlaneRoutine(routine, *layout, index, request, params);
    };
    prepared.check = [=, &traits](std::vector<std::string>& problems) {
        CheckPlanes(*layout, request, ReferenceOutputs(traits, request, *layout, params), problems);
    };
    prepared.planes = std::move(layout->planes);
    return prepared;
}

// The request's picture in ordinary memory, its rows cut into bandCount bands, each band one
// call on its own rows of the destination, which starts with the first fill's pattern.
template <typename Sample>
BandedPicture CutPlaneIntoBands(const PlaneRoutineTraits<Sample>& traits,
                                host::HostApplication& host, const Request& request,
                                int bandCount) {
    const Margins margins = traits.sourceMargins(request).value_or(Margins{});
    const int margin = std::max({margins.above, margins.below, margins.left, margins.right, 0});
    struct Pictures {
        Plane<Sample> source, destination;
    };
    auto pictures = std::make_shared<Pictures>(Pictures{
        Plane<Sample>(request.rows, request.columns, margin, 3, request.sourceBottomUp, Sample()),
        Plane<Sample>(request.rows, request.columns, 0, 5, request.destinationBottomUp, Sample())});
    std::vector<Sample>& unwritten = pictures->destination.storage;
    std::memset(unwritten.data(), DestinationFills(traits, request)[0].unwritten,
                unwritten.size() * sizeof(Sample));
    SampleSource samples(0xBA4D5EEDu + uint64_t(request.parameter));
    for (int y = -margin; y < request.rows + margin; ++y)
        for (int x = -margin; x < request.columns + margin; ++x)
            pictures->source.at(y, x) = traits.drawSample(request, y, x, samples);
    std::shared_ptr<void> params;
    const void* record = traits.makeParams(request, params);
    const host::FilterPlaneRoutine routine = host.filter(traits.slot);
    BandedPicture picture;
    for (int band = 0; band < bandCount; ++band) {
        const int first = request.rows * band / bandCount;
        const int rows = request.rows * (band + 1) / bandCount - first;
        Pictures* p = pictures.get();
        picture.bands.push_back([=] {
            routine(&p->source.at(first, 0), &p->destination.at(first, 0), rows, request.columns,
                    p->source.StrideBytes(), p->destination.StrideBytes(), record);
        });
    }
    picture.result = [p = pictures.get(), request] {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < request.rows; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(&p->destination.at(y, 0));
            bytes.insert(bytes.end(), row, row + sizeof(Sample) * size_t(request.columns));
        }
        return bytes;
    };
    picture.keep = std::make_shared<std::pair<std::shared_ptr<Pictures>, std::shared_ptr<void>>>(
        pictures, params);
    return picture;
}

}  // namespace testing_support
