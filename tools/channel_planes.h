// Filtering a picture channel by channel through a routine of the filter table's plane form:
// each channel becomes a source plane in the routine's sample scale with the margin the
// routine reads, the routine runs on disjoint bands of rows, and the result goes back into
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

// The conversions of one sample type: a picture's sample (at an index into its samples) in the
// routine's scale, and a result back into the picture's scale. The 8- and 16-bit routines take
// integer pictures only; the float routines take float pictures as they are. `fit` concerns
// 16-bit pictures at 16-bit routines alone: without it their samples pass unchanged both ways.
template <typename Sample>
struct RoutineScale;
template <>
struct RoutineScale<uint8_t> {  // 8-bit routines take 8-bit pictures as they are
    static uint8_t To(const Picture& picture, size_t i, bool) {
        return uint8_t(picture.samples[i]);
    }
    static void Store(uint8_t value, size_t i, Picture* picture, bool) {
        picture->samples[i] = value;
    }
};
template <>
struct RoutineScale<uint16_t> {
    static uint16_t To(const Picture& picture, size_t i, bool fit) {
        if (!fit && picture.depth == 16) return picture.samples[i];
        return ToModuleScale(picture.samples[i], uint32_t(picture.MaximumValue()));
    }
    // Unchanged, a result above 32768 (a brightening convolution) included: it is the exact
    // value in the picture's own units.
    static void Store(uint16_t value, size_t i, Picture* picture, bool fit) {
        if (!fit && picture->depth == 16) picture->samples[i] = value;
        else picture->samples[i] = FromModuleScale(value, uint32_t(picture->MaximumValue()));
    }
};
template <>
struct RoutineScale<float> {
    static float To(const Picture& picture, size_t i, bool) {
        return picture.IsFloat() ? picture.floats[i]
                                 : ToUnitScale(picture.samples[i], uint32_t(picture.MaximumValue()));
    }
    static void Store(float value, size_t i, Picture* picture, bool) {
        if (picture->IsFloat()) picture->floats[i] = value;
        else picture->samples[i] = FromUnitScale(value, uint32_t(picture->MaximumValue()));
    }
};

// False with a one-line reason when a routine of this sample type cannot take the picture.
template <typename Sample>
bool CheckRoutineTakes(const Picture& picture, std::string* error) {
    if (std::is_same_v<Sample, float> || !picture.IsFloat()) return true;
    *error = "an 8- or 16-bit routine cannot take float samples";
    return false;
}

// One channel of the picture in the routine's scale, with margins filled by `border`.
template <typename Sample>
MarginPlane<Sample> ChannelPlane(const Picture& picture, int channel, const Margins& margins,
                                 BorderMode border, bool fit = true) {
    return BuildMarginPlane<Sample>(picture.width, picture.height, margins, border,
                                    [&](int y, int x) {
                                        return RoutineScale<Sample>::To(
                                            picture, picture.Index(y, x, channel), fit);
                                    });
}

// Runs run.routine over every filtered channel of `input` into *output (which starts as a
// copy of the input, so unfiltered channels keep their samples), and times the calls.
template <typename Sample>
bool FilterChannels(const Picture& input, const PlaneRun& run, Picture* output,
                    RoutineTiming* timing, std::string* error) {
    if (!CheckRoutineTakes<Sample>(input, error)) return false;
    if (!CheckPlaneSize(input, run.margins, sizeof(Sample), error)) return false;
    *output = input;
    *timing = RoutineTiming{};
    const std::vector<int> channels = ChannelsToFilter(input, run.filterAlpha);
    const std::vector<RowBand> bands = SplitIntoBands(input.height, run.threads);
    timing->bands = int(bands.size());
    timing->channels = int(channels.size());
    timing->outputSamples = double(input.width) * input.height * double(channels.size());
    std::atomic<long> finishedBands{0};
    std::atomic<long long> busyNanoseconds{0};
    const long startingRows = host::Log().coreCalls[8];
    const bool byRows = run.progress == ProgressDriver::kCoreRoutine8Rows;
    ProgressBar progress(run.label,
                         long(channels.size()) * long(byRows ? input.height : long(bands.size())),
                         [&]() -> long {
                             return byRows ? host::Log().coreCalls[8] - startingRows
                                           : finishedBands.load();
                         });
    std::vector<Sample> destination(size_t(input.width) * size_t(input.height));
    for (int channel : channels) {
        const MarginPlane<Sample> source =
            ChannelPlane<Sample>(input, channel, run.margins, run.border, run.fitSixteenBits);
        const int32_t destinationStride = int32_t(size_t(input.width) * sizeof(Sample));
        const auto start = std::chrono::steady_clock::now();
        RunBands(bands, run.threads,
                 [&](const RowBand& band) {
                     const auto callStart = std::chrono::steady_clock::now();
                     run.routine(source.RowStart(band.firstRow),
                                 destination.data() + size_t(band.firstRow) * size_t(input.width),
                                 band.rowCount, input.width, source.StrideBytes(),
                                 destinationStride, run.params);
                     busyNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - callStart)
                                            .count();
                 },
                 &finishedBands);
        timing->wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        timing->calls += long(bands.size());
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                RoutineScale<Sample>::Store(destination[size_t(y) * size_t(input.width) + size_t(x)],
                                            output->Index(y, x, channel), output,
                                            run.fitSixteenBits);
    }
    timing->routineSeconds = double(busyNanoseconds.load()) * 1e-9;
    return true;
}

}  // namespace quorvane_run
