// Filtering a picture in place, channel by channel, through a routine of the filter table's
// plane form: each channel becomes a source plane in the routine's sample scale with the margin
// the routine reads, the routine runs on disjoint bands of rows, and the result goes back into
// the picture's own scale.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "host/host_application.h"
#include "tools/band_threads.h"
#include "tools/margin_planes.h"
#include "tools/picture.h"
#include "tools/progress_bar.h"
#include "tools/routine_timing.h"
#include "tools/sample_scales.h"

namespace quorvane_run {

// The largest source plane the tool builds: its row stride must also fit the routines'
// signed 32-bit byte stride.
constexpr double kMaximumPlaneBytes = 2147483647.0;

// What moves the progress bar: finished bands, or the module's calls of core routine 8 (one
// per output row of the float smoothing).
enum class ProgressDriver { kFinishedBands, kCoreRoutine8Rows };

struct PlaneRun {
    host::FilterPlaneRoutine routine = nullptr;
    const void* params = nullptr;
    Margins margins;
    BorderMode border = BorderMode::kReplicate;
    int threads = 1;
    bool filterAlpha = false;
    ProgressDriver progress = ProgressDriver::kFinishedBands;
    const char* label = "";
    // 16-bit pictures to and from the 16-bit routines: unchanged (the caller has checked that
    // the filtered samples fit the routine's scale) or fitted from the full 16-bit range.
    bool fitSixteenBits = true;
};

// The channels a command filters: every colour channel, and alpha only when asked.
std::vector<int> ChannelsToFilter(const Picture& picture, bool filterAlpha);

// False with a one-line reason when the margin plane would be larger than the tool builds.
bool CheckPlaneSize(const Picture& picture, const Margins& margins, size_t sampleBytes,
                    std::string* error);

// One row of one channel of an interleaved picture, each sample through `convert`, into `row`;
// and back again. The loops are written once so that each conversion compiles into a loop of
// its own.
template <typename From, typename To, typename Convert>
void ConvertFromChannel(const std::vector<From>& samples, const Picture& picture, int channel,
                        int y, To* row, Convert convert) {
    const From* from = samples.data() + picture.Index(y, 0, channel);
    const size_t step = size_t(picture.channels);
    for (int x = 0; x < picture.width; ++x) row[x] = convert(from[size_t(x) * step]);
}
template <typename From, typename To, typename Convert>
void ConvertIntoChannel(const From* row, int channel, int y, Picture* picture,
                        std::vector<To>* samples, Convert convert) {
    To* to = samples->data() + picture->Index(y, 0, channel);
    const size_t step = size_t(picture->channels);
    for (int x = 0; x < picture->width; ++x) to[size_t(x) * step] = convert(row[x]);
}

// The conversions of one sample type, a row of one channel at a time: a picture's samples into
// the routine's scale (ToRow), and the routine's results back into the picture's (StoreRow).
// The choice of conversion is made once per row, not per sample. The 8- and 16-bit routines
// take integer pictures only; the float routines take float pictures as they are. `fit`
// concerns 16-bit pictures at 16-bit routines alone: without it their samples pass unchanged
// both ways.
template <typename Sample>
struct RoutineScale;
template <>
struct RoutineScale<uint8_t> {  // 8-bit routines take 8-bit pictures as they are
    static void ToRow(const Picture& picture, int channel, int y, bool, uint8_t* row) {
        ConvertFromChannel(picture.samples, picture, channel, y, row,
                           [](uint16_t v) { return uint8_t(v); });
    }
    static void StoreRow(const uint8_t* row, int channel, int y, bool, Picture* picture) {
        ConvertIntoChannel(row, channel, y, picture, &picture->samples,
                           [](uint8_t v) { return uint16_t(v); });
    }
};
template <>
struct RoutineScale<uint16_t> {
    static void ToRow(const Picture& picture, int channel, int y, bool fit, uint16_t* row) {
        const auto& from = picture.samples;
        if (!fit && picture.depth == 16)
            ConvertFromChannel(from, picture, channel, y, row, [](uint16_t v) { return v; });
        else if (picture.depth == 16)
            ConvertFromChannel(from, picture, channel, y, row,
                               [](uint16_t v) { return ToModuleScale(v, 65535); });
        else
            ConvertFromChannel(from, picture, channel, y, row,
                               [](uint16_t v) { return ToModuleScale(v, 255); });
    }
    // Unchanged, a result above 32768 (a brightening convolution) included: it is the exact
    // value in the picture's own units.
    static void StoreRow(const uint16_t* row, int channel, int y, bool fit, Picture* picture) {
        auto* to = &picture->samples;
        if (!fit && picture->depth == 16)
            ConvertIntoChannel(row, channel, y, picture, to, [](uint16_t v) { return v; });
        else if (picture->depth == 16)
            ConvertIntoChannel(row, channel, y, picture, to,
                               [](uint16_t v) { return FromModuleScale(v, 65535); });
        else
            ConvertIntoChannel(row, channel, y, picture, to,
                               [](uint16_t v) { return FromModuleScale(v, 255); });
    }
};
template <>
struct RoutineScale<float> {
    static void ToRow(const Picture& picture, int channel, int y, bool, float* row) {
        if (picture.IsFloat())
            ConvertFromChannel(picture.floats, picture, channel, y, row, [](float v) { return v; });
        else if (picture.depth == 16)
            ConvertFromChannel(picture.samples, picture, channel, y, row,
                               [](uint16_t v) { return ToUnitScale(v, 65535); });
        else
            ConvertFromChannel(picture.samples, picture, channel, y, row,
                               [](uint16_t v) { return ToUnitScale(v, 255); });
    }
    static void StoreRow(const float* row, int channel, int y, bool, Picture* picture) {
        if (picture->IsFloat())
            ConvertIntoChannel(row, channel, y, picture, &picture->floats,
                               [](float v) { return v; });
        else if (picture->depth == 16)
            ConvertIntoChannel(row, channel, y, picture, &picture->samples,
                               [](float v) { return FromUnitScale(v, 65535); });
        else
            ConvertIntoChannel(row, channel, y, picture, &picture->samples,
                               [](float v) { return FromUnitScale(v, 255); });
    }
};

// False with a one-line reason when a routine of this sample type cannot take the picture.
template <typename Sample>
bool CheckRoutineTakes(const Picture& picture, std::string* error) {
    if (std::is_same_v<Sample, float> || !picture.IsFloat()) return true;
    *error = "an 8- or 16-bit routine cannot take float samples";
    return false;
}

// Rows first..last-1 of one channel of the picture in the routine's scale, into a plane made by
// AllocateMarginPlane, with their side margins filled by `border`. Once every row is in,
// FillTopAndBottomMargins completes the plane.
template <typename Sample>
void FillChannelRows(const Picture& picture, int channel, BorderMode border, bool fit,
                     int first, int last, MarginPlane<Sample>* plane) {
    for (int y = first; y < last; ++y)
        RoutineScale<Sample>::ToRow(picture, channel, y, fit, plane->RowStart(y));
    FillSideMargins(*plane, border, first, last);
}

// One channel of the picture in the routine's scale, with margins filled by `border`.
template <typename Sample>
MarginPlane<Sample> ChannelPlane(const Picture& picture, int channel, const Margins& margins,
                                 BorderMode border, bool fit = true) {
    MarginPlane<Sample> plane =
        AllocateMarginPlane<Sample>(picture.width, picture.height, margins);
    FillChannelRows(picture, channel, border, fit, 0, picture.height, &plane);
    FillTopAndBottomMargins(plane, border);
    return plane;
}

// Runs run.routine over every filtered channel of *picture, in place: each channel goes into
// the source plane (one plane, refilled for every channel), the routine writes a plane of its
// own, and the result replaces the channel; unfiltered channels keep their samples. The plane's
// rows are filled, and the results stored, by the same bands and threads as the routine runs
// on. Times the calls.
template <typename Sample>
bool FilterChannels(const PlaneRun& run, Picture* picture, RoutineTiming* timing,
                    std::string* error) {
    if (!CheckRoutineTakes<Sample>(*picture, error)) return false;
    if (!CheckPlaneSize(*picture, run.margins, sizeof(Sample), error)) return false;
    const int width = picture->width, height = picture->height;
    *timing = RoutineTiming{};
    const std::vector<int> channels = ChannelsToFilter(*picture, run.filterAlpha);
    const std::vector<RowBand> bands = SplitIntoBands(height, run.threads);
    timing->bands = int(bands.size());
    timing->channels = int(channels.size());
    timing->outputSamples = double(width) * height * double(channels.size());
    std::atomic<long> finishedBands{0};
    std::atomic<long long> busyNanoseconds{0};
    const long startingRows = host::Log().coreCalls[8];
    const bool byRows = run.progress == ProgressDriver::kCoreRoutine8Rows;
    ProgressBar progress(run.label,
                         long(channels.size()) * long(byRows ? height : long(bands.size())),
                         [&]() -> long {
                             return byRows ? host::Log().coreCalls[8] - startingRows
                                           : finishedBands.load();
                         });
    MarginPlane<Sample> source = AllocateMarginPlane<Sample>(width, height, run.margins);
    // Cleared here, so that the first touch of its pages falls outside the routine's timing.
    std::vector<Sample> destination(size_t(width) * size_t(height));
    const int32_t destinationStride = int32_t(size_t(width) * sizeof(Sample));
    for (int channel : channels) {
        RunBands(bands, run.threads,
                 [&](const RowBand& band) {
                     FillChannelRows(*picture, channel, run.border, run.fitSixteenBits,
                                     band.firstRow, band.firstRow + band.rowCount, &source);
                 },
                 nullptr);
        FillTopAndBottomMargins(source, run.border);
        const auto start = std::chrono::steady_clock::now();
        RunBands(bands, run.threads,
                 [&](const RowBand& band) {
                     const auto callStart = std::chrono::steady_clock::now();
                     run.routine(source.RowStart(band.firstRow),
                                 destination.data() + size_t(band.firstRow) * size_t(width),
                                 band.rowCount, width, source.StrideBytes(), destinationStride,
                                 run.params);
                     busyNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - callStart)
                                            .count();
                 },
                 &finishedBands);
        timing->wallSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        timing->calls += long(bands.size());
        RunBands(bands, run.threads,
                 [&](const RowBand& band) {
                     for (int y = band.firstRow; y < band.firstRow + band.rowCount; ++y)
                         RoutineScale<Sample>::StoreRow(
                             destination.data() + size_t(y) * size_t(width), channel, y,
                             run.fitSixteenBits, picture);
                 },
                 nullptr);
    }
    timing->routineSeconds = double(busyNanoseconds.load()) * 1e-9;
    return true;
}

}  // namespace quorvane_run
