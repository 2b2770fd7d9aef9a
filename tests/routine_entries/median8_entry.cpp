// Filter slot 22, the 8-bit median: reads the rectangle with a margin of the radius on every
// side; a radius outside 0..32767 or an empty rectangle reads and writes nothing.
#include <climits>

#include "host/filter_records.h"
#include "tests/reference/median_reference.h"
#include "tests/routine_entries/routine_entries.h"
#include "tests/support/plane_routine_entry.h"

namespace testing_support {

namespace {

// Builds the routine table's entry for the 8-bit median from one plane spec and two sources of
// requests, a fixed list and a fuzz decoder. Both sources only fill in Request values, with the
// radius in `parameter` and one of these kinds in `content`. The spec's callbacks then derive the
// margins, samples, parameter record and expected output from that request. The entry hands the
// same spec to PreparePlaneCall for single calls and to CutPlaneIntoBands for banded ones.
enum Content { kRandom, kTwoValues, kExtremes };

// Serves both as the guard on the margins and as a member of the spec, so the two cannot disagree
// about which requests are valid.
bool InContract(const Request& request) {
    return request.rows > 0 && request.columns > 0 && request.parameter >= 0 &&
           request.parameter <= 32767;
}

const PlaneRoutineSpec<uint8_t> kSpec = {
    host::kSlotMedian8,
    1,  // byte strides are used as they are
    [](const Request& request) -> std::optional<Margins> {
        // No margins differs from zero margins: radius 0 passes this test and still reads the
        // rectangle itself.
        if (!InContract(request)) return std::nullopt;
        return EvenMargins(request.parameter);
    },
    InContract,
    [](const Request& request, bool, SampleSource& samples) -> uint8_t {
        switch (request.content) {
            case kTwoValues: return uint8_t(samples.Between(0, 1));
            case kExtremes: return samples.Between(0, 1) ? 255 : 0;
            // Also takes any content value without a case of its own; the cast keeps the low eight
            // bits.
            default: return uint8_t(samples.Next());
        }
    },
    [](const Request& request, std::shared_ptr<void>& keep) -> const void* {
        auto record = std::make_shared<host::MedianParamsRecord>(host::MakeMedianParams(request.parameter));
        // The caller gets a bare pointer, so `keep` must share ownership or the record would be
        // destroyed on return.
        keep = record;
        return record.get();
    },
    [](const Request& request, const std::function<uint8_t(int, int)>& sourceAt, const void*) {
        return reference::MedianBySorting<uint8_t>(sourceAt, request.rows, request.columns,
                                                   request.parameter);
    },
};

Request Case(const char* name, int rows, int columns, int radius, int content = kRandom) {
    Request request;
    request.name = name;
    request.rows = rows;
    request.columns = columns;
    request.parameter = radius;
    request.content = content;
    return request;
}

// Works on its own copy, so it can wrap a Case directly inside the list.
Request BottomUp(Request request, bool source, bool destination) {
    request.sourceBottomUp = source;
    request.destinationBottomUp = destination;
    return request;
}

// The radii 127 and 128 straddle a counter limit: a window of 255 x 255 holds 65025 samples, which
// fits 16 bits, while 257 x 257 holds 66049, which does not.
std::vector<Request> GuardedCases() {
    return {
        Case("r0", 3, 5, 0),
        Case("r0_columns1", 4, 1, 0),
        // Radius 1 runs the 16-column comparator network: widths around its vector tail.
        Case("r1_columns1", 5, 1, 1),
        Case("r1_columns15", 4, 15, 1),
        Case("r1_columns16", 4, 16, 1, kTwoValues),
        Case("r1_columns17", 4, 17, 1),
        Case("r1_columns33", 3, 33, 1, kExtremes),
        Case("r1_rows1", 1, 20, 1),
        BottomUp(Case("r1_source_bottom_up", 4, 17, 1), true, false),
        BottomUp(Case("r1_destination_bottom_up", 4, 17, 1), false, true),
        Case("r2_columns1", 3, 1, 2),
        Case("r2", 5, 19, 2),
        BottomUp(Case("r3_both_bottom_up", 5, 9, 3), true, true),
        Case("r7", 4, 21, 7, kTwoValues),
        // The 16-bit counters end at radius 127; the 32-bit variant takes over at 128.
        Case("r127", 2, 3, 127),
        BottomUp(Case("r128", 2, 2, 128, kExtremes), true, true),
        Case("r128_columns1", 1, 1, 128),
        // Outside the contract: nothing read, nothing written.
        Case("rows0", 0, 5, 3),
        Case("rows_negative", -1, 5, 3),
        Case("columns0", 5, 0, 3),
        Case("columns_negative", 5, -3, 200),
        Case("radius_negative", 4, 4, -1),
        Case("radius_most_negative", 4, 4, INT_MIN),
        Case("radius_32768", 4, 4, 32768),
        Case("radius_int_max", 4, 4, INT_MAX),
    };
}

// The reads run in a fixed order, kind, radius, shape, content; reordering them changes what an
// existing fuzz input means.
Request Decode(FuzzReader& reader) {
    Request request;
    const uint8_t kind = reader.Byte();
    if (kind % 16 == 0) {  // a radius outside the contract: must touch nothing
        static const int32_t kOutside[] = {-1, -2, INT_MIN, 32768, 32769, INT_MAX, -32768};
        // The bound 6 is the last index of the seven radii and must follow the array's length.
        request.parameter = kOutside[reader.Pick(0, 6)];
        DecodeShape(reader, request, 4, 8);
    } else if (kind % 16 == 1) {  // around the 16/32-bit counter switch, on tiny rectangles
        request.parameter = int32_t(reader.Pick(126, 130));
        // The shape stays small because the margins dominate: 2 x 3 at radius 130 spans 262 x 263
        // source samples.
        DecodeShape(reader, request, 2, 3);
    } else {
        request.parameter = int32_t(reader.Pick(0, 12));
        DecodeShape(reader, request, 10, 70);
    }
    // Covers the three Content values; a new one needs a higher bound here.
    request.content = int(reader.Pick(0, 2));
    return request;
}

}  // namespace

const RoutineEntry kMedian8Entry = {
    "median8",
    host::kSlotMedian8,
    GuardedCases,
    Decode,
    [](host::HostApplication& host, const Request& request, GuardPlacement placement,
       SampleSource& samples) { return PreparePlaneCall(kSpec, host, request, placement, samples); },
    [] { return Case("picture", 96, 130, 3); },
    [](host::HostApplication& host, const Request& request, int bandCount) {
        return CutPlaneIntoBands(kSpec, host, request, bandCount);
    },
};

}  // namespace testing_support
