// Filter slot 154, the 16-bit range-weighted smoothing: reads the rectangle with a margin of the
// radius on every side; at radius 0 it hands the rectangle to the host's copy (in several pieces
// when it is too large for one), and a negative radius reads only the centre samples. It also
// reads the host's weight table, only at the differences that occur, so the table is guarded
// too: its footprint runs from the smallest to the largest difference between a centre and a
// sample of the source footprint.
#include <algorithm>
#include <climits>
#include <cmath>

#include "host/filter_records.h"
#include "tests/reference/range_smooth16_reference.h"
#include "tests/routine_entries/routine_entries.h"
#include "tests/support/plane_routine_entry.h"

namespace testing_support {

namespace {

constexpr uint16_t kFullScale = 32768;

enum Smooth16Content {
    kSmooth16Random,
    kSmooth16FewValues,
    kSmooth16AboveFullScale,
    kSmooth16Steps
};
enum WeightKind {
    kRandomWeights,
    kEqualWeights,
    kCentreOnly,
    kAtOrBelowCentre,
    kZeroWeights,
    kSignedWeights,
    kFallingWeights,
    kWeightKinds
};

// The weight of difference d for a table kind; `salt` varies the random kinds per request.
float Weight(int64_t kind, int d, uint64_t salt) {
    Random random(salt ^ (uint64_t(uint32_t(d)) * 0x9E3779B97F4A7C15ull));
    switch (kind) {
        case kEqualWeights: return 1.0f;
        case kCentreOnly: return d == 0 ? 0.75f : 0.0f;
        case kAtOrBelowCentre: return d >= 0 ? 1.0f : 0.0f;
        case kZeroWeights: return 0.0f;
        case kSignedWeights: return float(random.Between(-1000, 1000)) / 256.0f;
        case kFallingWeights: return 1.0f / float(1 + std::abs(d));
        default: return float(random.Between(1, 1 << 20)) / float(1 << 20);
    }
}

// The weight table in ordinary memory, for every difference of two 16-bit values.
struct FullWeightTable {
    std::vector<float> weights;
    host::RangeSmooth16ParamsRecord record;
};

// The guarded weight table: entries from the smallest to the largest difference between a
// centre and a sample of the source footprint, nothing for a request that looks at no window.
Footprint WeightTableFootprint(const Request& request, const GuardedPlane& source) {
    if (request.parameter <= 0 || !WritesRectangle(request)) return Footprint{};
    int centreLow = INT_MAX, centreHigh = INT_MIN, low = INT_MAX, high = INT_MIN;
    const Footprint& f = source.footprint();
    for (int y = f.firstRow; y <= f.lastRow; ++y)
        for (int x = f.firstColumn; x <= f.lastColumn; ++x) {
            const int v = source.get<uint16_t>(y, x);
            low = std::min(low, v);
            high = std::max(high, v);
            if (y >= 0 && y < request.rows && x >= 0 && x < request.columns) {
                centreLow = std::min(centreLow, v);
                centreHigh = std::max(centreHigh, v);
            }
        }
    return Footprint{0, 0, centreLow - high, centreHigh - low};
}

const PlaneRoutineTraits<uint16_t> kSmooth16Traits = {
    .slot = host::kSlotSmooth16,
    .strideUnit = 2,
    .sourceMargins = SmoothingMargins,
    .writesRectangle = WritesRectangle,
    .drawSample = [](const Request& request, bool inMargin, SampleSource& samples) -> uint16_t {
        switch (request.content) {
            case kSmooth16FewValues: return uint16_t(samples.Between(0, 4));
            case kSmooth16AboveFullScale: return uint16_t(samples.Next());
            case kSmooth16Steps:
                return inMargin ? kFullScale : uint16_t(samples.Between(0, 1) * 1000);
            default: return uint16_t(samples.Between(0, kFullScale));
        }
    },
    .makeParams = [](const Request& request, std::shared_ptr<void>& keep) -> const void* {
        auto table = std::make_shared<FullWeightTable>();
        constexpr int kLargest = 65535;
        for (int d = -kLargest; d <= kLargest; ++d)
            table->weights.push_back(Weight(request.option, d, 0x5EED));
        table->record = host::MakeRangeSmooth16Params(request.parameter, &table->weights[kLargest]);
        keep = table;
        return &table->record;
    },
    .reference =
        [](const Request& request, const std::function<uint16_t(int, int)>& sourceAt,
           const void* params) {
            std::vector<uint16_t> expected;
            if (request.parameter == 0) {  // the host's copy
                for (int y = 0; y < request.rows; ++y)
                    for (int x = 0; x < request.columns; ++x) expected.push_back(sourceAt(y, x));
                return expected;
            }
            if (request.parameter < 0) {  // every window empty: 0/0 gives 0
                expected.assign(size_t(request.rows) * size_t(request.columns), 0);
                return expected;
            }
            const auto* record = static_cast<const host::RangeSmooth16ParamsRecord*>(params);
            return reference::RangeSmooth16Direct([&](int y, int x) { return int(sourceAt(y, x)); },
                                                  [&](int d) { return record->weights[d]; },
                                                  request.rows, request.columns, request.parameter);
        },
    .makeGuardedParams = [](const Request& request, const GuardedPlane& source,
                            GuardPlacement placement, SampleSource& samples,
                            std::shared_ptr<void>& keep,
                            std::vector<std::unique_ptr<GuardedPlane>>& planes) -> const void* {
        const Footprint footprint = WeightTableFootprint(request, source);
        auto table = std::make_unique<GuardedPlane>("weight table", sizeof(float), footprint,
                                                    placement, false);
        const uint64_t salt = samples.Next();
        for (int d = footprint.firstColumn; d <= footprint.lastColumn; ++d)
            table->set<float>(0, d, Weight(request.option, d, salt));
        auto record =
            std::make_shared<host::RangeSmooth16ParamsRecord>(host::MakeRangeSmooth16Params(
                request.parameter, reinterpret_cast<const float*>(table->address(0, 0))));
        planes.push_back(std::move(table));
        keep = record;
        return record.get();
    },
};

std::vector<Request> Smooth16Cases() {
    auto with = [](Request request, int64_t weights) {
        request.option = weights;
        return request;
    };
    std::vector<Request> cases = {
        with(MakeRequest("r1", 5, 9, 1), kRandomWeights),
        with(MakeRequest("r1_columns1", 4, 1, 1), kEqualWeights),
        with(MakeRequest("r1_rows1", 1, 17, 1), kAtOrBelowCentre),
        with(MakeRequest("r2_few_values", 4, 13, 2, kSmooth16FewValues), kSignedWeights),
        with(MakeRequest("r3_above_full_scale", 4, 11, 3, kSmooth16AboveFullScale),
             kFallingWeights),
        with(MakeRequest("r3_zero_weights", 3, 7, 3), kZeroWeights),
        with(MakeRequest("r4_centre_only_steps", 4, 9, 4, kSmooth16Steps), kCentreOnly),
        with(Directions(MakeRequest("r2_both_bottom_up", 5, 10, 2), true, true), kRandomWeights),
        with(Directions(MakeRequest("r1_source_bottom_up", 4, 9, 1), true, false), kEqualWeights),
        with(MakeRequest("r12", 2, 3, 12), kFallingWeights),
        // Radius 0: the host's copy, the weight table never read; larger rectangles in pieces.
        MakeRequest("r0", 3, 7, 0),
        MakeRequest("r0_columns1", 5, 1, 0),
        MakeRequest("r0_row_bytes_above_32767", 2, 20000, 0),
        // A negative radius: every window empty, every output 0.
        MakeRequest("radius_negative", 3, 5, -1),
        MakeRequest("radius_most_negative", 3, 5, INT_MIN),
        // Nothing to do.
        MakeRequest("rows0", 0, 5, 2),
        MakeRequest("rows_negative", -3, 5, 2),
        MakeRequest("columns0", 4, 0, 2),
        MakeRequest("columns_negative", 4, -1, 2),
        MakeRequest("r0_rows_negative", -1, 5, 0),
        MakeRequest("r0_columns_negative", 5, -2, 0),
    };
    Request tall = MakeRequest("r0_rows_above_32767", 40000, 1, 0);
    tall.rowPlacements = false;
    cases.push_back(tall);
    // The host's copy at radius 0 takes the byte strides as they are passed.
    for (Request& request : cases)
        request.roundedStrides = request.columns % 2 == 1 && request.parameter != 0;
    return cases;
}

Request DecodeSmooth16(FuzzReader& reader) {
    Request request;
    const uint8_t kind = reader.Byte();
    if (kind % 16 == 0) {
        static const int32_t kRadii[] = {0, -1, INT_MIN, -7};
        request.parameter = kRadii[reader.Pick(0, 3)];
        DecodeShape(reader, request, 6, 40);
    } else {
        request.parameter = int32_t(reader.Pick(1, 5));
        DecodeShape(reader, request, 6, 24);
    }
    request.option = reader.Pick(0, kWeightKinds - 1);
    request.content = int(reader.Pick(0, 3));
    request.roundedStrides &= request.parameter != 0;  // the copy takes the strides as passed
    return request;
}

}  // namespace

const RoutineEntry kSmooth16Entry = {
    "smooth16",
    host::kSlotSmooth16,
    Smooth16Cases,
    DecodeSmooth16,
    [](host::HostApplication& host, const Request& request, GuardPlacement placement,
       SampleSource& samples) {
        return PreparePlaneCall(kSmooth16Traits, host, request, placement, samples);
    },
    [] {
        Request request = MakeRequest("picture", 64, 40, 2);
        request.option = kFallingWeights;
        return request;
    },
    [](host::HostApplication& host, const Request& request, int bandCount) {
        return CutPlaneIntoBands(kSmooth16Traits, host, request, bandCount);
    },
};

}  // namespace testing_support
