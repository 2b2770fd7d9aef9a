// The part of a routine entry that every routine of the plane form shares (source, destination,
// rows, columns, two strides, a parameter record): the guarded layout of both planes from the
// routine's margins, the call through the filter table, the comparison with the reference, and
// the banded picture of the thread suite. A routine's entry supplies a PlaneRoutineTraits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>

#include "tests/support/routine_table.h"

namespace testing_support {

// Samples read around the rectangle; negative values shrink it (the moved rectangle of a copy).
struct Margins {
    int above = 0, below = 0, left = 0, right = 0;
};
inline Margins EvenMargins(int radius) { return {radius, radius, radius, radius}; }

template <typename Sample>
struct PlaneRoutineTraits {
    host::FilterSlot slot;
    int strideUnit;  // the routine rounds strides down to a multiple of this many bytes
    // The source samples a request reads around its rectangle; nullopt when it reads none.
    std::optional<Margins> (*sourceMargins)(const Request& request);
    // Whether the request writes its destination rectangle (else it writes nothing).
    bool (*writesRectangle)(const Request& request);
    Sample (*drawSample)(const Request& request, bool inMargin, SampleSource& samples);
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
bool SameSample(Sample got, Sample expected) {
    if constexpr (std::is_floating_point_v<Sample>) {
        if (std::isnan(got) && std::isnan(expected)) return true;
        return std::memcmp(&got, &expected, sizeof got) == 0;
    } else {
        return got == expected;
    }
}

template <typename Sample>
std::string SampleText(Sample value) {
    std::ostringstream text;
    if constexpr (std::is_floating_point_v<Sample>) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        text.precision(9);
        text << value << " (0x" << std::hex << bits << ")";
    } else {
        text << int64_t(value);
    }
    return text.str();
}

// The stride to pass for a plane stored with `stride` bytes: with the low bits the routine
// rounds away when the request asks for them.
inline int32_t PassedStride(int64_t stride, int strideUnit, bool rounded) {
    return int32_t(stride + (rounded ? strideUnit - 1 : 0));
}

template <typename Sample>
PreparedCall PreparePlaneCall(const PlaneRoutineTraits<Sample>& traits, host::HostApplication& host,
                              const Request& request, GuardPlacement placement,
                              SampleSource& samples) {
    const std::optional<Margins> margins = traits.sourceMargins(request);
    const Footprint sourceFootprint =
        margins ? MarginFootprint(request.rows, request.columns, margins->above, margins->below,
                                  margins->left, margins->right)
                : Footprint{};
    const Footprint destinationFootprint = traits.writesRectangle(request)
                                               ? RectangleFootprint(request.rows, request.columns)
                                               : Footprint{};
    PreparedCall prepared;
    auto source = std::make_unique<GuardedPlane>("source", sizeof(Sample), sourceFootprint,
                                                 placement, request.sourceBottomUp);
    auto destination =
        std::make_unique<GuardedPlane>("destination", sizeof(Sample), destinationFootprint,
                                       placement, request.destinationBottomUp);
    GuardedPlane* from = source.get();
    GuardedPlane* to = destination.get();

    auto sourceSamples = std::make_shared<std::vector<Sample>>();
    if (!sourceFootprint.empty())
        for (int y = sourceFootprint.firstRow; y <= sourceFootprint.lastRow; ++y)
            for (int x = sourceFootprint.firstColumn; x <= sourceFootprint.lastColumn; ++x) {
                const bool inMargin = y < 0 || y >= request.rows || x < 0 || x >= request.columns;
                const Sample sample = traits.drawSample(request, inMargin, samples);
                from->set(y, x, sample);
                sourceSamples->push_back(sample);
            }
    to->FillFootprint(0xA7);

    std::shared_ptr<void> keep;
    const void* params =
        traits.makeGuardedParams != nullptr
            ? traits.makeGuardedParams(request, *from, placement, samples, keep, prepared.planes)
            : traits.makeParams(request, keep);
    const int32_t sourceStride =
        PassedStride(from->stride(), traits.strideUnit, request.roundedStrides);
    const int32_t destinationStride =
        PassedStride(to->stride(), traits.strideUnit, request.roundedStrides);
    const host::FilterPlaneRoutine routine = host.filter(traits.slot);
    prepared.call = [=] {
        routine(from->origin(), to->origin(), request.rows, request.columns, sourceStride,
                destinationStride, params);
    };
    prepared.check = [=, &traits](std::vector<std::string>& problems) {
        std::string where;
        if (!from->CanaryIntact(&where)) problems.push_back("source plane: " + where);
        if (!to->CanaryIntact(&where)) problems.push_back("destination plane: " + where);
        size_t index = 0;
        bool sourceChanged = false;
        if (!sourceFootprint.empty())
            for (int y = sourceFootprint.firstRow; y <= sourceFootprint.lastRow; ++y)
                for (int x = sourceFootprint.firstColumn; x <= sourceFootprint.lastColumn; ++x)
                    sourceChanged |=
                        !SameSample(from->get<Sample>(y, x), (*sourceSamples)[index++]);
        if (sourceChanged) problems.push_back("the read-only source was written");
        if (destinationFootprint.empty()) return;
        const std::vector<Sample> expected = traits.reference(
            request, [from](int y, int x) { return from->get<Sample>(y, x); }, params);
        int mismatches = 0;
        for (int y = 0; y < request.rows; ++y)
            for (int x = 0; x < request.columns; ++x) {
                const Sample want = expected[size_t(y) * size_t(request.columns) + size_t(x)];
                const Sample got = to->get<Sample>(y, x);
                if (SameSample(got, want)) continue;
                if (++mismatches <= 5)
                    problems.push_back("row " + std::to_string(y) + ", column " +
                                       std::to_string(x) + ": got " + SampleText(got) +
                                       ", reference " + SampleText(want));
            }
        if (mismatches > 5)
            problems.push_back(std::to_string(mismatches) + " samples differ in all");
    };
    prepared.keep = keep;
    prepared.planes.push_back(std::move(source));
    prepared.planes.push_back(std::move(destination));
    return prepared;
}

// The request's picture in ordinary memory, its rows cut into bandCount bands, each band one
// call on its own rows of the destination.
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
    SampleSource samples(0xBA4D5EEDu + uint64_t(request.parameter));
    for (int y = -margin; y < request.rows + margin; ++y)
        for (int x = -margin; x < request.columns + margin; ++x) {
            const bool inMargin = y < 0 || y >= request.rows || x < 0 || x >= request.columns;
            pictures->source.at(y, x) = traits.drawSample(request, inMargin, samples);
        }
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
