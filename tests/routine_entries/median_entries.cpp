// Filter slots 22 and 71, the 8- and 16-bit medians: they read the rectangle with a margin of
// the radius on every side; a radius outside 0..32767 or an empty rectangle reads and writes
// nothing. The 16-bit median rounds its strides down to whole samples and counts a sample above
// 32768 as 32768.
#include <algorithm>
#include <climits>

#include "host/filter_records.h"
#include "tests/reference/median_reference.h"
#include "tests/routine_entries/routine_entries.h"

namespace testing_support {

namespace {

enum Content { kRandom, kTwoValues, kExtremes, kAboveFullScale };
constexpr uint16_t kFullScale = 32768;

bool InContract(const Request& request) {
    return request.rows > 0 && request.columns > 0 && request.parameter >= 0 &&
           request.parameter <= 32767;
}

std::optional<Margins> MedianMargins(const Request& request) {
    if (!InContract(request)) return std::nullopt;
    return EvenMargins(request.parameter);
}

const void* MedianParams(const Request& request, std::shared_ptr<void>& keep) {
    auto record =
        std::make_shared<host::MedianParamsRecord>(host::MakeMedianParams(request.parameter));
    keep = record;
    return record.get();
}

const PlaneRoutineTraits<uint8_t> kMedian8Traits = {
    .slot = host::kSlotMedian8,
    .strideUnit = 1,  // byte strides are used as they are
    .sourceMargins = MedianMargins,
    .writesRectangle = InContract,
    .drawSample = [](const Request& request, bool, SampleSource& samples) -> uint8_t {
        switch (request.content) {
            case kTwoValues: return uint8_t(samples.Between(0, 1));
            case kExtremes: return samples.Between(0, 1) ? 255 : 0;
            default: return uint8_t(samples.Next());
        }
    },
    .makeParams = MedianParams,
    .reference =
        [](const Request& request, const std::function<uint8_t(int, int)>& sourceAt, const void*) {
            return reference::MedianBySorting<uint8_t>(sourceAt, request.rows, request.columns,
                                                       request.parameter);
        },
};

const PlaneRoutineTraits<uint16_t> kMedian16Traits = {
    .slot = host::kSlotMedian16,
    .strideUnit = 2,
    .sourceMargins = MedianMargins,
    .writesRectangle = InContract,
    .drawSample = [](const Request& request, bool, SampleSource& samples) -> uint16_t {
        switch (request.content) {
            case kTwoValues: return samples.Between(0, 1) ? kFullScale : 0;
            case kExtremes:  // both sides of the block borders 127/128 and 32767/32768
                return uint16_t(samples.Between(0, 1) ? samples.Between(32767, 32768)
                                                      : samples.Between(127, 128));
            case kAboveFullScale: return uint16_t(samples.Next());
            default: return uint16_t(samples.Between(0, kFullScale));
        }
    },
    .makeParams = MedianParams,
    .reference =
        [](const Request& request, const std::function<uint16_t(int, int)>& sourceAt, const void*) {
            return reference::MedianBySorting<uint16_t>(
                [&](int y, int x) { return std::min(sourceAt(y, x), kFullScale); }, request.rows,
                request.columns, request.parameter);
        },
};

// Radii and widths around every switch of the medians' paths: the comparator networks at radii
// 1 and 2 (16 or 32 lanes of 8-bit samples, 8 or 16 of 16-bit ones, with the last block moved
// back), the 8-bit sorting tiles from radius 3, the 8-bit column histograms in strips of
// 512 - 2r output columns, the 32-bit counters above radius 127; then directions, and the
// requests outside the contract.
std::vector<Request> MedianCases(bool sixteenBit) {
    std::vector<Request> cases = {
        MakeRequest("r0", 3, 5, 0),
        MakeRequest("r0_columns1", 4, 1, 0),
        MakeRequest("r1_columns1", 5, 1, 1),
        MakeRequest("r1_rows1", 1, 20, 1),
        MakeRequest("r2_columns1", 3, 1, 2),
        MakeRequest("r3", 5, 19, 3, kTwoValues),
        MakeRequest("r3_columns1", 4, 1, 3),
        MakeRequest("r7", 4, 21, 7, kExtremes),
        MakeRequest("r127", 2, 3, 127),
        Directions(MakeRequest("r128", 2, 2, 128, kExtremes), true, true),
        MakeRequest("r128_columns1", 1, 1, 128),
        Directions(MakeRequest("r1_source_bottom_up", 4, 17, 1), true, false),
        Directions(MakeRequest("r1_destination_bottom_up", 4, 17, 1), false, true),
        Directions(MakeRequest("r2_both_bottom_up", 5, 9, 2), true, true),
        Directions(MakeRequest("r4_both_bottom_up", 5, 9, 4), true, true),
        // Outside the contract: nothing read, nothing written.
        MakeRequest("rows0", 0, 5, 3),
        MakeRequest("rows_negative", -1, 5, 3),
        MakeRequest("columns0", 5, 0, 3),
        MakeRequest("columns_negative", 5, -3, 200),
        MakeRequest("radius_negative", 4, 4, -1),
        MakeRequest("radius_most_negative", 4, 4, INT_MIN),
        MakeRequest("radius_32768", 4, 4, 32768),
        MakeRequest("radius_int_max", 4, 4, INT_MAX),
    };
    for (int radius : {1, 2})
        for (int columns : {7, 8, 9, 15, 16, 17, 31, 32, 33}) {
            std::string name = "r";
            name += std::to_string(radius);
            name += "_columns";
            name += std::to_string(columns);
            cases.push_back(
                MakeRequest(name, 3, columns, radius, columns % 2 ? kRandom : kTwoValues));
        }
    if (sixteenBit) {
        cases.push_back(MakeRequest("r1_above_full_scale", 4, 19, 1, kAboveFullScale));
        cases.push_back(MakeRequest("r5_above_full_scale", 4, 19, 5, kAboveFullScale));
        cases.push_back(MakeRequest("r128_above_full_scale", 1, 2, 128, kAboveFullScale));
        for (Request& request : cases) request.roundedStrides = request.parameter % 2 == 1;
    } else {
        cases.push_back(MakeRequest("r3_strip_columns506", 2, 506, 3));
        cases.push_back(MakeRequest("r3_strip_columns507", 2, 507, 3));
        cases.push_back(Directions(MakeRequest("r20_strip_columns473", 2, 473, 20), true, false));
        cases.push_back(MakeRequest("r127_strip_columns259", 1, 259, 127, kTwoValues));
        // The sorting tiles: tiles of 2 rows at radii 3 and 4, 3 rows to 9, 4 rows at 10,
        // with a last tile moved up, planes lower than a tile, the SSE2 lanes' width gate and
        // the strip border at 1024 columns; and both sides of the switch to the column
        // histograms (after radius 6 on SSE2, after 8 on AVX2).
        cases.push_back(MakeRequest("r3_tiles_rows3_columns33", 3, 33, 3));
        cases.push_back(MakeRequest("r3_tiles_strip_columns1025", 2, 1025, 3, kTwoValues));
        cases.push_back(MakeRequest("r4_tiles_rows1", 1, 40, 4));
        cases.push_back(MakeRequest("r5_tiles_rows4_columns17", 4, 17, 5, kTwoValues));
        cases.push_back(MakeRequest("r6_tiles_rows4_columns50", 4, 50, 6));
        cases.push_back(MakeRequest("r7_tiles_rows5_columns33", 5, 33, 7, kTwoValues));
        cases.push_back(Directions(MakeRequest("r8_tiles_rows5", 5, 47, 8), true, true));
        cases.push_back(MakeRequest("r9_tiles_rows7_columns65", 7, 65, 9, kExtremes));
        cases.push_back(MakeRequest("r9_tiles_rows2", 2, 40, 9));
        cases.push_back(MakeRequest("r10_rows5", 5, 40, 10));
    }
    return cases;
}

Request DecodeMedian(FuzzReader& reader, int contents) {
    Request request;
    const uint8_t kind = reader.Byte();
    if (kind % 16 == 0) {  // a radius outside the contract: must touch nothing
        static const int32_t kOutside[] = {-1, -2, INT_MIN, 32768, 32769, INT_MAX, -32768};
        request.parameter = kOutside[reader.Pick(0, 6)];
        DecodeShape(reader, request, 4, 8);
    } else if (kind % 64 == 1) {  // around the 16/32-bit counter switch, on tiny rectangles
        request.parameter = int32_t(reader.Pick(126, 130));
        DecodeShape(reader, request, 2, 3);
    } else if (kind % 16 == 2) {  // wide rows: strips and vector blocks
        request.parameter = int32_t(reader.Pick(0, 6));
        DecodeShape(reader, request, 2, 800);
    } else {
        request.parameter = int32_t(reader.Pick(0, 12));
        DecodeShape(reader, request, 10, 70);
    }
    request.content = int(reader.Pick(0, contents - 1));
    return request;
}

}  // namespace

const RoutineEntry kMedian8Entry = {
    "median8",
    host::kSlotMedian8,
    [] { return MedianCases(false); },
    [](FuzzReader& reader) { return DecodeMedian(reader, 3); },
    [](host::HostApplication& host, const Request& request, GuardPlacement placement,
       SampleSource& samples) {
        return PreparePlaneCall(kMedian8Traits, host, request, placement, samples);
    },
    [] { return MakeRequest("picture", 96, 130, 3); },
    [](host::HostApplication& host, const Request& request, int bandCount) {
        return CutPlaneIntoBands(kMedian8Traits, host, request, bandCount);
    },
};

const RoutineEntry kMedian16Entry = {
    "median16",
    host::kSlotMedian16,
    [] { return MedianCases(true); },
    [](FuzzReader& reader) { return DecodeMedian(reader, 4); },
    [](host::HostApplication& host, const Request& request, GuardPlacement placement,
       SampleSource& samples) {
        return PreparePlaneCall(kMedian16Traits, host, request, placement, samples);
    },
    [] { return MakeRequest("picture", 64, 100, 2); },
    [](host::HostApplication& host, const Request& request, int bandCount) {
        return CutPlaneIntoBands(kMedian16Traits, host, request, bandCount);
    },
};

}  // namespace testing_support
