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

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The shift keeps the upper 53 bits of the draw, as many as a double's mantissa holds, and the
// factor 2^-53 maps them to 0 up to 1 - 2^-53, so 1.0 itself never comes out. Narrowing to float
// can still round the largest values up to 1.0f.
double UnitDouble(SampleSource& samples) { return double(samples.Next() >> 11) * 0x1.0p-53; }

// Turns the request's threshold into sample units, so contents can be placed just inside or
// outside the range. A threshold of 102 gives 102 * 2.5 / 255 = 1.0 and 255 gives 2.5; zero or a
// negative threshold gives a half width of zero or less.
double RangeHalfWidth(int64_t threshold) { return (double(threshold) * 2.5) / 255.0; }

// The bounds of the draw are inclusive and must follow the table: eight entries, indices 0 to 7.
float ExtremeSample(SampleSource& samples) {
    static const float kExtremes[] = {kNaN,
                                      kInfinity,
                                      -kInfinity,
                                      std::numeric_limits<float>::denorm_min(),
                                      -0.0f,
                                      std::numeric_limits<float>::max(),
                                      -std::numeric_limits<float>::max(),
                                      1e-30f};
    return kExtremes[samples.Between(0, 7)];
}

// Draws one source sample, margin included, so x and y may be negative or beyond the rectangle.
// Several contents scale with the threshold's half width t, which keeps them near the range limit
// whatever threshold the request carries.
float DrawFloatSample(const Request& request, int y, int x, SampleSource& samples) {
    const double t = RangeHalfWidth(request.option);
    switch (FloatContent(request.content)) {
        // The two levels lie 2.25 apart, far outside the range at threshold 25, where t is about
        // 0.245.
        case FloatContent::kFlatSteps: return samples.Between(0, 1) ? 0.25f : 2.5f;
        case FloatContent::kNotFinite: {
            const int64_t pick = samples.Between(0, 15);
            if (pick == 0) return kNaN;
            if (pick == 1) return kInfinity;
            if (pick == 2) return -kInfinity;
            return float(UnitDouble(samples));
        }
        // Values from -20 to 20, wide enough that samples still fall out of range at threshold
        // 800, where t is about 7.84.
        case FloatContent::kWide: return float(UnitDouble(samples) * 40.0 - 20.0);
        case FloatContent::kRamp: return float(UnitDouble(samples) * 0.01 + 0.5);
        // Levels 0, 3, 6 and 9 with up to 0.1 of noise. At threshold 102 (t = 1) samples of one
        // level are in range of each other, while different levels are at least about 2.9 apart.
        case FloatContent::kJumps:
            return float(samples.Between(0, 3)) * 3.0f + float(UnitDouble(samples) * 0.1);
        case FloatContent::kDrift: {
            const double unit = UnitDouble(samples);
            // Each column adds 0.35 t and the noise stays below 0.2 t, so within a row neighbours
            // two columns apart differ by less than 0.9 t, but four columns apart by more than 1.2
            // t.
            return float(0.1 + 0.35 * t * x + 0.2 * t * unit + 0.01 * y);
        }
        case FloatContent::kSteady:
            // Samples stay within 0.9 t of 5, yet two on opposite sides can be up to 1.8 t apart
            // and so out of range of each other.
            return float(5.0 + (2.0 * UnitDouble(samples) - 1.0) * 0.9 * t);
        case FloatContent::kStep: return x < request.columns / 2 ? 0.25f : float(0.25 + 2.0 * t);
        case FloatContent::kExtremes: {
            // Drawn before the choice and used only for ordinary samples, so the order of draws
            // does not depend on the branch taken.
            const double unit = UnitDouble(samples);
            return samples.Between(0, 3) == 0 ? ExtremeSample(samples) : float(unit);
        }
        case FloatContent::kFarAway: {
            const double unit = UnitDouble(samples);
            // The first base is 2^48, where neighbouring floats are 2^25 apart: an offset of 8 t
            // is lost in rounding unless t is huge. The second varies by one part in a million,
            // about 13 float steps at 1e30.
            return samples.Between(0, 1) ? float(281474976710656.0 + 8.0 * t * unit)
                                         : float(1e30 * (1.0 + unit * 1e-6));
        }
        case FloatContent::kBinBoundaries:
            // Multiples of t / 4 from 0 to 6 t, so differences of exactly t, or within rounding of
            // it, are common.
            return float(double(samples.Between(0, 24)) * t / 4.0);
        case FloatContent::kMarginNotFinite:
            // The rectangle stays finite, so anything not finite reaches an output only through
            // the margin.
            if (!InMargin(request, y, x)) return float(UnitDouble(samples));
            return samples.Between(0, 1) ? kNaN : (samples.Between(0, 1) ? kInfinity : -kInfinity);
        case FloatContent::kRandom:
        case FloatContent::kCount: break;
    }
    return float(UnitDouble(samples));
}

}  // namespace

// Outside radius 0, which copies, the only NaN an output can be is the processor's default NaN
// (range_smooth_float/range_smooth_float_paths.h): 0xFFFFFFFF, a NaN with a payload, is none.
constexpr PlaneRoutineTraits<float> kSmoothFloatTraits = {
    .slot = host::kSlotSmoothFloat,
    .strideUnit = 4,
    .sourceMargins = SmoothingMargins,
    .writesRectangle = WritesRectangle,
    .unwrittenByte = [](const Request& request) -> std::optional<uint8_t> {
        if (request.parameter == 0) return std::nullopt;
        return 0xFF;
    },
    .drawSample = DrawFloatSample,
    .makeParams = [](const Request& request, std::shared_ptr<void>& keep) -> const void* {
        auto record = std::make_shared<host::RangeSmoothFloatParamsRecord>(
            host::MakeRangeSmoothFloatParams(request.parameter, request.option));
        // The caller's `keep` owns the record; the raw pointer returned is valid only while it is
        // held.
        keep = record;
        return record.get();
    },
    .reference =
        [](const Request& request, const std::function<float(int, int)>& sourceAt, const void*) {
            // Works from the request's own radius and threshold and ignores the parameter record,
            // so a wrongly built record shows up as a difference.
            return reference::RangeSmoothFloat<float>(sourceAt, request.rows, request.columns,
                                                      request.parameter, request.option);
        },
};

namespace {

// Requests not passed through `with` keep the default threshold. The last loop sets roundedStrides
// for every case, the tall one included, so a value set earlier in a case would be overwritten.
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
        with(MakeRequest("r2_not_finite", 4, 13, 2, FloatContent::kNotFinite), 102),
        with(MakeRequest("r5_flat_steps", 4, 11, 5, FloatContent::kFlatSteps), 25),
        with(Directions(MakeRequest("r3_both_bottom_up", 5, 10, 3, FloatContent::kWide), true,
                        true),
             800),
        // Radius 14 is the last summed directly; from 15 on the sliding histogram.
        with(MakeRequest("r14", 2, 5, 14), 25),
        with(MakeRequest("r15", 2, 5, 15), 25),
        with(MakeRequest("r15_columns1", 2, 1, 15, FloatContent::kJumps), 25),
        with(MakeRequest("r15_ramp", 2, 40, 15, FloatContent::kRamp), 102),
        with(MakeRequest("r16_jumps", 2, 30, 16, FloatContent::kJumps), 102),
        with(MakeRequest("r15_not_finite", 2, 30, 15, FloatContent::kNotFinite), 102),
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

// Radii across the plan's switches (the direct sums to 14, the histogram lanes with double
// counts from 15, with integer counts from 41) and thresholds from the whole 64-bit range, the
// extremes included. Radii above 2047, where the plan takes the one-at-a-time histogram, are
// not drawn: their windows of 16 million samples take seconds here, and the fuzzer, finding
// them new, would keep running them. Those rows are exact at any radius, and the routine
// target runs them at the histogram radii drawn here (routine_fuzz_target.cpp, lead bit 4).
Request DecodeSmoothFloat(FuzzReader& reader) {
    Request request;
    const uint8_t kind = reader.Byte();
    if (kind % 16 == 0) {
        static const int32_t kRadii[] = {0, -1, INT_MIN, -7};
        request.parameter = kRadii[reader.Pick(0, 3)];
        DecodeShape(reader, request, 6, 40);
    } else if (kind % 4 == 1) {  // the histogram lanes, both sides of the integer counts
        request.parameter = int32_t(reader.Pick(15, 48));
        DecodeShape(reader, request, 2, 24);
    } else if (kind % 8 == 2) {  // the direct sums' larger windows
        request.parameter = int32_t(reader.Pick(7, 14));
        DecodeShape(reader, request, 4, 30);
    } else if (kind % 32 == 3) {  // large windows on a few outputs
        request.parameter = int32_t(reader.Pick(49, 200));
        DecodeShape(reader, request, 1, 2);
    } else {
        request.parameter = int32_t(reader.Pick(1, 6));
        DecodeShape(reader, request, 6, 24);
    }
    static const int64_t kThresholds[] = {25,  102, 255, 1,         60,        1000,
                                          0,   -3,  -1,  INT64_MAX, INT64_MIN, 1 << 20};
    switch (reader.Byte() % 4) {
        case 0: request.option = kThresholds[reader.Pick(0, 11)]; break;
        case 1: request.option = int64_t(reader.Word()); break;
        default: request.option = reader.Pick(-16, 4095); break;
    }
    request.content = int(reader.Pick(0, int(FloatContent::kCount) - 1));
    request.roundedStrides &= request.parameter != 0;  // the copy takes the strides as passed
    return request;
}

}  // namespace

// constinit demands constant initialisation, so the entry is complete before any dynamic
// initialiser can reach it through the routine table.
constinit const RoutineEntry kSmoothFloatEntry = MakeRoutineEntry<kSmoothFloatTraits>(
    "smooth_float", {SmoothFloatCases, DecodeSmoothFloat, [] {
                         Request request = MakeRequest("picture", 48, 64, 15);
                         request.option = 102;
                         return request;
                     }});

}  // namespace testing_support
