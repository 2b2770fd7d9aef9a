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

// The samples of both depths, on their own scales.
template <typename Sample>
Sample DrawMedianSample(const Request& request, int y, int x, SampleSource& samples) {
    constexpr bool kWide = sizeof(Sample) == 2;
    constexpr int64_t kTop = kWide ? kFullScale : 255;
    static constexpr Sample kBorders[] = {kWide ? 127 : 15,   kWide ? 128 : 16,
                                          kWide ? 255 : 127,  kWide ? 256 : 128,
                                          kWide ? 32767 : 239, kWide ? 32768 : 240};
    switch (MedianContent(request.content)) {
        case MedianContent::kTwoValues: return Sample(samples.Between(0, 1));
        case MedianContent::kExtremes: return Sample(samples.Between(0, 1) ? kTop : 0);
        case MedianContent::kBlockBorders: return kBorders[samples.Between(0, 5)];
        case MedianContent::kMarginDistinct:
            if (InMargin(request, y, x))
                return Sample(kWide ? samples.Between(30000, kTop) : samples.Between(192, kTop));
            return Sample(samples.Between(0, kWide ? 999 : 63));
        case MedianContent::kUniform0: return 0;
        case MedianContent::kUniform77: return 77;
        case MedianContent::kUniformFullScale: return Sample(kTop);
        case MedianContent::kAboveFullScale:
            if (kWide) return Sample(samples.Between(0, 65535));
            break;
        case MedianContent::kRandom:
        case MedianContent::kCount: break;
    }
    return Sample(samples.Between(0, kTop));
}

}  // namespace

// Every 8-bit value is the median of some window, so the 8-bit destination is filled twice.
constexpr PlaneRoutineTraits<uint8_t> kMedian8Traits = {
    .slot = host::kSlotMedian8,
    .strideUnit = 1,  // byte strides are used as they are
    .sourceMargins = MedianMargins,
    .writesRectangle = InContract,
    .unwrittenByte = [](const Request&) -> std::optional<uint8_t> { return std::nullopt; },
    .drawSample = DrawMedianSample<uint8_t>,
    .makeParams = MedianParams,
    .reference =
        [](const Request& request, const std::function<uint8_t(int, int)>& sourceAt, const void*) {
            return reference::MedianBySorting<uint8_t>(sourceAt, request.rows, request.columns,
                                                       request.parameter);
        },
};

// A 16-bit median is at most 32768, since a sample above counts as 32768: 0xFFFF is none.
constexpr PlaneRoutineTraits<uint16_t> kMedian16Traits = {
    .slot = host::kSlotMedian16,
    .strideUnit = 2,
    .sourceMargins = MedianMargins,
    .writesRectangle = InContract,
    .unwrittenByte = [](const Request&) -> std::optional<uint8_t> { return 0xFF; },
    .drawSample = DrawMedianSample<uint16_t>,
    .makeParams = MedianParams,
    .reference =
        [](const Request& request, const std::function<uint16_t(int, int)>& sourceAt, const void*) {
            return reference::MedianBySorting<uint16_t>(
                [&](int y, int x) { return std::min(sourceAt(y, x), kFullScale); }, request.rows,
                request.columns, request.parameter);
        },
};

namespace {

// Radii and widths around every switch of the medians' paths: the comparator networks at radii
// 1 and 2 (16 or 32 lanes of 8-bit samples, 8 or 16 of 16-bit ones, with the last block moved
// back), the sorting tiles of both depths from radius 3, the 8-bit column histograms in strips
// of 512 - 2r output columns, the 16-bit banded counts in bands of 16 rows, the
// 32-bit counters above radius 127; then directions, and the requests outside the contract.
std::vector<Request> MedianCases(bool sixteenBit) {
    // Two values, ties everywhere: 0 and 1 for 8-bit samples, 0 and 32768 for 16-bit ones. And
    // values far apart: 0 and 255 for 8-bit samples, both sides of the block borders 127/128
    // and 32767/32768 for 16-bit ones.
    const int ties = int(sixteenBit ? MedianContent::kExtremes : MedianContent::kTwoValues);
    const int apart = int(sixteenBit ? MedianContent::kBlockBorders : MedianContent::kExtremes);
    const int random = int(MedianContent::kRandom);
    std::vector<Request> cases = {
        MakeRequest("r0", 3, 5, 0),
        MakeRequest("r0_columns1", 4, 1, 0),
        Directions(MakeRequest("r0_wide", 3, 40, 0, apart), true, true),
        MakeRequest("r1_columns1", 5, 1, 1),
        MakeRequest("r1_rows1", 1, 20, 1),
        MakeRequest("r2_columns1", 3, 1, 2),
        MakeRequest("r3", 5, 19, 3, ties),
        MakeRequest("r3_columns1", 4, 1, 3),
        MakeRequest("r7", 4, 21, 7, apart),
        MakeRequest("r127", 2, 3, 127),
        Directions(MakeRequest("r128", 2, 2, 128, apart), true, true),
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
                MakeRequest(name, 3, columns, radius, columns % 2 ? random : ties));
        }
    if (sixteenBit) {
        const int above = int(MedianContent::kAboveFullScale);
        const int extremes = int(MedianContent::kExtremes);
        cases.push_back(MakeRequest("r0_above_full_scale", 4, 19, 0, above));
        cases.push_back(MakeRequest("r1_above_full_scale", 4, 19, 1, above));
        cases.push_back(MakeRequest("r5_above_full_scale", 4, 19, 5, above));
        cases.push_back(MakeRequest("r128_above_full_scale", 1, 2, 128, above));
        cases.push_back(MakeRequest("r3_band_rows15", 15, 6, 3, extremes));
        cases.push_back(MakeRequest("r3_band_rows17", 17, 6, 3));
        cases.push_back(Directions(
            MakeRequest("r6_band_rows32", 32, 4, 6, int(MedianContent::kTwoValues)), true, true));
        cases.push_back(MakeRequest("r127_band_rows17", 17, 1, 127, extremes));
        // The sorting tiles: tiles of 3 rows at radii 3 and 5, 2 at 4, 5 at 6 and 8, 6 at 7,
        // 4 from 9 on, with a last tile moved up, planes lower than a tile or narrower than a
        // vector (8 or 16 lanes) and the strip border at 1024 columns; and both sides of the
        // switch to the banded counts (after radius 8 on SSE2, after 9 on AVX2).
        const int borders = int(MedianContent::kBlockBorders);
        cases.push_back(MakeRequest("r3_tiles_rows2", 2, 20, 3));
        cases.push_back(MakeRequest("r3_tiles_rows4_columns7", 4, 7, 3, borders));
        cases.push_back(MakeRequest("r3_tiles_strip_columns1025", 4, 1025, 3, above));
        cases.push_back(MakeRequest("r4_tiles_rows3_columns17", 3, 17, 4, extremes));
        cases.push_back(MakeRequest("r5_tiles_rows5_columns16", 5, 16, 5, borders));
        cases.push_back(MakeRequest("r6_tiles_rows3_columns9", 3, 9, 6));
        cases.push_back(MakeRequest("r6_tiles_rows7_columns20", 7, 20, 6, ties));
        cases.push_back(MakeRequest("r7_tiles_rows6_columns33", 6, 33, 7, above));
        cases.push_back(MakeRequest("r7_tiles_rows11_columns17", 11, 17, 7, borders));
        cases.push_back(Directions(MakeRequest("r8_tiles_rows5_columns23", 5, 23, 8), true, true));
        cases.push_back(MakeRequest("r9_tiles_rows7_columns31", 7, 31, 9, borders));
        cases.push_back(MakeRequest("r10_tiles_rows5_columns40", 5, 40, 10, extremes));
        cases.push_back(Directions(MakeRequest("r11_rows6_columns17", 6, 17, 11, above), true, false));
        // Both sides of the banded counts' switch from group sums to plain fine walks (after
        // radius 12), and runs past 128 columns.
        cases.push_back(MakeRequest("r12_run_columns130", 2, 130, 12, extremes));
        cases.push_back(Directions(MakeRequest("r13_run_columns130", 17, 130, 13), true, true));
        for (Request& request : cases) request.roundedStrides = request.parameter % 2 == 1;
    } else {
        cases.push_back(MakeRequest("r3_strip_columns506", 2, 506, 3));
        cases.push_back(MakeRequest("r3_strip_columns507", 2, 507, 3));
        cases.push_back(Directions(MakeRequest("r20_strip_columns473", 2, 473, 20), true, false));
        cases.push_back(MakeRequest("r127_strip_columns259", 1, 259, 127, ties));
        const int twoValues = int(MedianContent::kTwoValues);
        const int extremes = int(MedianContent::kExtremes);
        // The sorting tiles: tiles of 2 rows at radii 3 and 4, 3 rows at 5, with a last tile
        // moved up, planes lower than a tile, the SSE2 lanes' width gate and the strip border at
        // 1024 columns; and the column histograms after radius 5, on the same shapes.
        cases.push_back(MakeRequest("r3_tiles_rows3_columns33", 3, 33, 3));
        cases.push_back(MakeRequest("r3_tiles_strip_columns1025", 2, 1025, 3, twoValues));
        cases.push_back(MakeRequest("r4_tiles_rows1", 1, 40, 4));
        cases.push_back(MakeRequest("r4_tiles_rows3_columns40", 3, 40, 4, extremes));
        cases.push_back(MakeRequest("r5_tiles_rows4_columns17", 4, 17, 5, twoValues));
        cases.push_back(MakeRequest("r6_tiles_rows4_columns50", 4, 50, 6));
        cases.push_back(MakeRequest("r7_tiles_rows5_columns33", 5, 33, 7, twoValues));
        cases.push_back(Directions(MakeRequest("r8_tiles_rows5", 5, 47, 8), true, true));
        cases.push_back(MakeRequest("r9_tiles_rows7_columns65", 7, 65, 9, extremes));
        cases.push_back(MakeRequest("r9_tiles_rows2", 2, 40, 9));
        cases.push_back(MakeRequest("r10_rows5", 5, 40, 10));
    }
    return cases;
}

// Radii across every switch of both plans (networks to 2, tiles to 5 or to 8 and 9, the
// histograms and banded counts to 127, the 32-bit counters above), with shapes that shrink as
// the windows grow so that an input stays quick (the reference sorts every window); rows
// across the 8-bit strips (512 - 2r output columns) and the tiles' 1024-column strip; tall
// planes across the 16-row bands.
Request DecodeMedian(FuzzReader& reader) {
    Request request;
    const uint8_t kind = reader.Byte();
    if (kind % 16 == 0) {  // a radius outside the contract: must touch nothing
        static const int32_t kOutside[] = {-1, -2, INT_MIN, 32768, 32769, INT_MAX, -32768};
        request.parameter = kOutside[reader.Pick(0, 6)];
        DecodeShape(reader, request, 4, 8);
    } else if (kind % 64 == 1) {  // around the 16/32-bit counter switch, on tiny rectangles
        request.parameter = int32_t(reader.Pick(126, 130));
        DecodeShape(reader, request, 2, 3);
    } else if (kind % 64 == 17) {  // the 32-bit counters, larger windows, one or two outputs
        request.parameter = int32_t(reader.Pick(131, 200));
        DecodeShape(reader, request, 1, 1);
    } else if (kind % 64 == 33) {  // both sides of radius 12, rows past 128 columns
        request.parameter = int32_t(reader.Pick(11, 14));
        DecodeShape(reader, request, 3, 140);
    } else if (kind % 64 == 49) {  // wide rows at the small radii: strips up to 1024 and past
        request.parameter = int32_t(reader.Pick(0, 10));
        DecodeShape(reader, request, 2, 1100);
    } else if (kind % 16 == 2) {  // wide rows: strips and vector blocks
        request.parameter = int32_t(reader.Pick(0, 9));
        DecodeShape(reader, request, 2, 560);
    } else if (kind % 16 == 3) {  // tall rectangles: bands of rows
        request.parameter = int32_t(reader.Pick(1, 10));
        DecodeShape(reader, request, 70, 12);
    } else if (kind % 16 == 4) {  // the middle radii, 13 to 40
        request.parameter = int32_t(reader.Pick(13, 40));
        DecodeShape(reader, request, 2, 12);
    } else if (kind % 16 == 5) {  // the large radii up to the 16-bit counters' last, 41 to 127
        request.parameter = int32_t(reader.Pick(41, 127));
        DecodeShape(reader, request, 1, 4);
    } else {
        request.parameter = int32_t(reader.Pick(0, 12));
        const bool small = request.parameter <= 6;
        DecodeShape(reader, request, small ? 10 : 6, small ? 70 : 30);
    }
    request.content = int(reader.Pick(0, int(MedianContent::kCount) - 1));
    return request;
}

}  // namespace

constinit const RoutineEntry kMedian8Entry = MakeRoutineEntry<kMedian8Traits>(
    "median8", {[] { return MedianCases(false); }, DecodeMedian,
                [] { return MakeRequest("picture", 96, 130, 3); }});

constinit const RoutineEntry kMedian16Entry = MakeRoutineEntry<kMedian16Traits>(
    "median16", {[] { return MedianCases(true); }, DecodeMedian,
                 [] { return MakeRequest("picture", 64, 100, 2); }});

}  // namespace testing_support
