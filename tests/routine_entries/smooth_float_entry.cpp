// Filter slot 153, the float range-weighted smoothing: reads the rectangle with a margin of the
// radius on every side, on the direct path (radius 1 to 14) and on the sliding histogram's
// (from 15) alike; at radius 0 it hands the rectangle to the host's copy (in several pieces when
// it is too large for one), and a negative radius reads only the centre samples.
#include <climits>
#include <cmath>
#include <limits>

#include "host/filter_records.h"
#include "tests/reference/range_smooth_float_reference.h"
#include "tests/routine_entries/routine_entries.h"
#include "tests/support/plane_routine_entry.h"

namespace testing_support {

namespace {

enum FloatContent {
    kFloatRandom,
    kFloatFlatSteps,
    kFloatNotFinite,
    kFloatWide,
    kFloatRamp,
    kFloatJumps
};

double UnitDouble(SampleSource& samples) { return double(samples.Next() >> 11) * 0x1.0p-53; }

const PlaneRoutineTraits<float> kSmoothFloatTraits = {
    .slot = host::kSlotSmoothFloat,
    .strideUnit = 4,
    .sourceMargins = SmoothingMargins,
    .writesRectangle = WritesRectangle,
    .drawSample = [](const Request& request, bool, SampleSource& samples) -> float {
        switch (request.content) {
            case kFloatFlatSteps: return samples.Between(0, 1) ? 0.25f : 2.5f;
            case kFloatNotFinite: {
                const int64_t pick = samples.Between(0, 15);
                if (pick == 0) return std::numeric_limits<float>::quiet_NaN();
                if (pick == 1) return std::numeric_limits<float>::infinity();
                if (pick == 2) return -std::numeric_limits<float>::infinity();
                return float(UnitDouble(samples));
            }
            case kFloatWide: return float(UnitDouble(samples) * 40.0 - 20.0);
            case kFloatRamp: return float(UnitDouble(samples) * 0.01 + 0.5);
            case kFloatJumps:
                return float(samples.Between(0, 3)) * 3.0f + float(UnitDouble(samples) * 0.1);
            default: return float(UnitDouble(samples));
        }
    },
    .makeParams = [](const Request& request, std::shared_ptr<void>& keep) -> const void* {
        auto record = std::make_shared<host::RangeSmoothFloatParamsRecord>(
            host::MakeRangeSmoothFloatParams(request.parameter, request.option));
        keep = record;
        return record.get();
    },
    .reference =
        [](const Request& request, const std::function<float(int, int)>& sourceAt, const void*) {
            return reference::RangeSmoothFloat<float>(sourceAt, request.rows, request.columns,
                                                      request.parameter, request.option);
        },
};

std::vector<Request> SmoothFloatCases() {
    auto with = [](Request request, int64_t threshold) {
        request.option = threshold;
        return request;
    };
    std::vector<Request> cases = {
        with(MakeRequest("r1", 5, 9, 1), 25),
        with(MakeRequest("r1_columns1", 4, 1, 1), 60),
        with(MakeRequest("r1_columns2", 4, 2, 1), 60),
        with(MakeRequest("r1_columns3", 4, 3, 1), 60),
        with(MakeRequest("r2_not_finite", 4, 13, 2, kFloatNotFinite), 102),
        with(MakeRequest("r5_flat_steps", 4, 11, 5, kFloatFlatSteps), 25),
        with(Directions(MakeRequest("r3_both_bottom_up", 5, 10, 3, kFloatWide), true, true), 800),
        // Radius 14 is the last summed directly; from 15 on the sliding histogram.
        with(MakeRequest("r14", 2, 5, 14), 25),
        with(MakeRequest("r15", 2, 5, 15), 25),
        with(MakeRequest("r15_columns1", 2, 1, 15, kFloatJumps), 25),
        with(MakeRequest("r15_ramp", 2, 40, 15, kFloatRamp), 102),
        with(MakeRequest("r16_jumps", 2, 30, 16, kFloatJumps), 102),
        with(MakeRequest("r15_not_finite", 2, 30, 15, kFloatNotFinite), 102),
        with(Directions(MakeRequest("r20_source_bottom_up", 2, 9, 20), true, false), 255),
        // Thresholds of 0 or less.
        with(MakeRequest("r2_threshold0", 3, 5, 2), 0),
        with(MakeRequest("r2_threshold_negative", 3, 5, 2), -40),
        with(MakeRequest("r15_threshold0", 2, 5, 15), 0),
        with(MakeRequest("r15_threshold_negative", 2, 5, 15), -40),
        // Radius 0: the host's copy; larger rectangles in pieces.
        MakeRequest("r0", 3, 7, 0),
        MakeRequest("r0_row_bytes_above_32767", 2, 9000, 0),
        // A negative radius: every window empty, every output 0/0.
        with(MakeRequest("radius_negative", 3, 5, -1), 25),
        with(MakeRequest("radius_most_negative", 3, 5, INT_MIN), 25),
        // Nothing to read.
        with(MakeRequest("rows0", 0, 5, 2), 25),
        with(MakeRequest("columns0", 4, 0, 2), 25),
        with(MakeRequest("columns_negative", 4, -3, 16), 25),
        MakeRequest("r0_rows_negative", -1, 5, 0),
    };
    Request tall = MakeRequest("r0_rows_above_32767", 33000, 1, 0);
    tall.rowPlacements = false;
    cases.push_back(tall);
    // The host's copy at radius 0 takes the byte strides as they are passed.
    for (Request& request : cases)
        request.roundedStrides = request.columns % 2 == 1 && request.parameter != 0;
    return cases;
}

Request DecodeSmoothFloat(FuzzReader& reader) {
    Request request;
    const uint8_t kind = reader.Byte();
    static const int64_t kThresholds[] = {25, 102, 255, 1, 60, 1000, 0, -3};
    if (kind % 16 == 0) {
        static const int32_t kRadii[] = {0, -1, INT_MIN, -7};
        request.parameter = kRadii[reader.Pick(0, 3)];
        DecodeShape(reader, request, 6, 40);
    } else if (kind % 4 == 1) {  // the histogram path
        request.parameter = int32_t(reader.Pick(14, 18));
        DecodeShape(reader, request, 2, 40);
    } else {
        request.parameter = int32_t(reader.Pick(1, 6));
        DecodeShape(reader, request, 6, 24);
    }
    request.option = kThresholds[reader.Pick(0, 7)];
    request.content = int(reader.Pick(0, 5));
    request.roundedStrides &= request.parameter != 0;  // the copy takes the strides as passed
    return request;
}

}  // namespace

const RoutineEntry kSmoothFloatEntry = {
    "smooth_float",
    host::kSlotSmoothFloat,
    SmoothFloatCases,
    DecodeSmoothFloat,
    [](host::HostApplication& host, const Request& request, GuardPlacement placement,
       SampleSource& samples) {
        return PreparePlaneCall(kSmoothFloatTraits, host, request, placement, samples);
    },
    [] {
        Request request = MakeRequest("picture", 48, 64, 15);
        request.option = 102;
        return request;
    },
    [](host::HostApplication& host, const Request& request, int bandCount) {
        return CutPlaneIntoBands(kSmoothFloatTraits, host, request, bandCount);
    },
};

}  // namespace testing_support
