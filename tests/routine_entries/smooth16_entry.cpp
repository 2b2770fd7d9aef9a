// Filter slot 154, the 16-bit range-weighted smoothing: reads the rectangle with a margin of the
// radius on every side; at radius 0 it hands the rectangle to the host's copy (in several pieces
// when it is too large for one), and a negative radius, whose windows are all empty, reads no
// sample at all (every output is 0). It also reads the host's weight table, only at the
// differences that occur, so the table is guarded too: its footprint runs from the smallest to
// the largest difference between a centre and a sample of the source footprint.
#include <algorithm>
#include <climits>

#include "host/filter_records.h"
#include "tests/reference/range_smooth16_reference.h"
#include "tests/routine_entries/routine_entries.h"
#include "tests/support/plane_routine_entry.h"

namespace testing_support {

namespace {

// The request's weight table for every difference of two 16-bit values, drawn from `seed`.
WeightTable RequestWeights(const Request& request, uint64_t seed) {
    Random random(seed);
    return MakeWeights(Weights(request.option), random);
}

struct FullWeightTable {
    WeightTable table;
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

// The source footprint: the rectangle with a margin of the radius; the rectangle alone at radius
// 0 (the host's copy reads it); nothing for a negative radius or an empty rectangle.
std::optional<Margins> Smooth16Margins(const Request& request) {
    if (request.rows <= 0 || request.columns <= 0 || request.parameter < 0) return std::nullopt;
    return EvenMargins(request.parameter);
}

}  // namespace

// Outputs are clamped to 0..32768, so 0xFFFF is none; but at radius 0 the copy gives back the
// samples, and those above full scale may be 0xFFFF.
constexpr PlaneRoutineTraits<uint16_t> kSmooth16Traits = {
    .slot = host::kSlotSmooth16,
    .strideUnit = 2,
    .sourceMargins = Smooth16Margins,
    .writesRectangle = WritesRectangle,
    .unwrittenByte = [](const Request& request) -> std::optional<uint8_t> {
        if (request.parameter == 0 && Samples(request.content) == Samples::kAboveFullScale)
            return std::nullopt;
        return 0xFF;
    },
    .drawSample = [](const Request& request, int y, int x, SampleSource& samples) -> uint16_t {
        return DrawSample(Samples(request.content), InMargin(request, y, x), samples);
    },
    .makeParams = [](const Request& request, std::shared_ptr<void>& keep) -> const void* {
        auto table = std::make_shared<FullWeightTable>();
        table->table = RequestWeights(request, request.seed ^ 0x77E16475u);
        table->record = host::MakeRangeSmooth16Params(request.parameter, table->table.zero());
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
        const WeightTable weights = RequestWeights(request, samples.Next());
        for (int d = footprint.firstColumn; d <= footprint.lastColumn; ++d)
            table->set<float>(0, d, weights.at(d));
        auto record =
            std::make_shared<host::RangeSmooth16ParamsRecord>(host::MakeRangeSmooth16Params(
                request.parameter, reinterpret_cast<const float*>(table->address(0, 0))));
        planes.push_back(std::move(table));
        keep = record;
        return record.get();
    },
};

namespace {

std::vector<Request> Smooth16Cases() {
    auto with = [](Request request, Weights weights, Samples samples = Samples::kRandom) {
        request.option = int64_t(weights);
        request.content = int(samples);
        return request;
    };
    std::vector<Request> cases = {
        with(MakeRequest("r1", 5, 9, 1), Weights::kRandomPositive),
        with(MakeRequest("r1_columns1", 4, 1, 1), Weights::kEqual),
        with(MakeRequest("r1_rows1", 1, 17, 1), Weights::kNotAboveCentre),
        with(MakeRequest("r2_few_values", 4, 13, 2), Weights::kSomeNegative, Samples::kFewValues),
        with(MakeRequest("r3_above_full_scale", 4, 11, 3), Weights::kFalling,
             Samples::kAboveFullScale),
        with(MakeRequest("r3_zero_weights", 3, 7, 3), Weights::kZeros),
        with(MakeRequest("r4_centre_only_steps", 4, 9, 4), Weights::kDeltaAtZero, Samples::kSteps),
        with(Directions(MakeRequest("r2_both_bottom_up", 5, 10, 2), true, true),
             Weights::kRandomPositive),
        with(Directions(MakeRequest("r1_source_bottom_up", 4, 9, 1), true, false), Weights::kEqual),
        with(MakeRequest("r12", 2, 3, 12), Weights::kFalling),
        // The largest radius of the ring of row pairs, and the first of the blocks read
        // straight from the source.
        with(MakeRequest("r32", 2, 9, 32), Weights::kRandomPositive),
        with(MakeRequest("r33", 2, 17, 33), Weights::kFalling),
        // Radius 0: the host's copy, the weight table never read; larger rectangles in pieces.
        MakeRequest("r0", 3, 7, 0),
        MakeRequest("r0_columns1", 5, 1, 0),
        MakeRequest("r0_row_bytes_above_32767", 2, 20000, 0),
        // A negative radius: every window empty, every output 0, no sample read (the source
        // footprint is empty: its origin lies in a guard page).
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

// Radii across the plan's switches (the index blocks at 1, the ring of row pairs 2 to 32, the
// blocks from the source above), rows across the 256-column tiles, and large windows on a few
// outputs.
Request DecodeSmooth16(FuzzReader& reader) {
    Request request;
    const uint8_t kind = reader.Byte();
    if (kind % 16 == 0) {
        static const int32_t kRadii[] = {0, -1, INT_MIN, -7};
        request.parameter = kRadii[reader.Pick(0, 3)];
        DecodeShape(reader, request, 6, 40);
    } else if (kind % 8 == 1) {  // the ring at radius 6 to 32
        request.parameter = int32_t(reader.Pick(6, 32));
        DecodeShape(reader, request, 4, 40);
    } else if (kind % 8 == 2) {  // both sides of the ring's last radius
        request.parameter = int32_t(reader.Pick(30, 40));
        DecodeShape(reader, request, 3, 24);
    } else if (kind % 64 == 3) {  // the blocks from the source at large radii
        request.parameter = int32_t(reader.Pick(41, 160));
        DecodeShape(reader, request, 2, 3);
    } else if (kind % 8 == 4) {  // a second and third 256-column tile
        request.parameter = int32_t(reader.Pick(1, 8));
        DecodeShape(reader, request, 3, 600);
    } else {
        request.parameter = int32_t(reader.Pick(1, 5));
        DecodeShape(reader, request, 6, 24);
    }
    request.option = reader.Pick(0, int(Weights::kCount) - 1);
    request.content = int(reader.Pick(0, int(Samples::kCount) - 1));
    request.roundedStrides &= request.parameter != 0;  // the copy takes the strides as passed
    return request;
}

}  // namespace

constinit const RoutineEntry kSmooth16Entry = MakeRoutineEntry<kSmooth16Traits>(
    "smooth16", {Smooth16Cases, DecodeSmooth16, [] {
                     Request request = MakeRequest("picture", 64, 40, 2);
                     request.option = int64_t(Weights::kFalling);
                     return request;
                 }});

}  // namespace testing_support
