// Filtering a picture channel by channel through a routine of the filter table's plane form:
// each channel becomes a source plane in the routine's sample scale with the margin the
// routine reads, the routine runs on disjoint bands of rows, and the result goes back into
// the picture's own scale.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_application.h"
#include "tools/band_threads.h"
#include "tools/margin_planes.h"
#include "tools/picture.h"
#include "tools/progress_bar.h"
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
};

// The channels a command filters: every colour channel, and alpha only when asked.
std::vector<int> ChannelsToFilter(const Picture& picture, bool filterAlpha);

// False with a one-line reason when the margin plane would be larger than the tool builds.
bool CheckPlaneSize(const Picture& picture, const Margins& margins, size_t sampleBytes,
                    std::string* error);

// The conversions of one sample type: the routine's scale from and to the picture's.
template <typename Sample>
struct RoutineScale;
template <>
struct RoutineScale<uint8_t> {  // 8-bit routines take 8-bit pictures as they are
    static uint8_t To(uint16_t value, int) { return uint8_t(value); }
    static uint16_t From(uint8_t value, int) { return value; }
};
template <>
struct RoutineScale<uint16_t> {
    static uint16_t To(uint16_t value, int maximum) { return ToModuleScale(value, uint32_t(maximum)); }
    static uint16_t From(uint16_t value, int maximum) { return FromModuleScale(value, uint32_t(maximum)); }
};
template <>
struct RoutineScale<float> {
    static float To(uint16_t value, int maximum) { return ToUnitScale(value, uint32_t(maximum)); }
    static uint16_t From(float value, int maximum) { return FromUnitScale(value, uint32_t(maximum)); }
};

// One channel of the picture in the routine's scale, with margins filled by `border`.
template <typename Sample>
MarginPlane<Sample> ChannelPlane(const Picture& picture, int channel, const Margins& margins,
                                 BorderMode border) {
    const int maximum = picture.MaximumValue();
    return BuildMarginPlane<Sample>(picture.width, picture.height, margins, border,
                                    [&](int y, int x) {
                                        return RoutineScale<Sample>::To(picture.at(y, x, channel), maximum);
                                    });
}

// Runs run.routine over every filtered channel of `input` into *output (which starts as a
// copy of the input, so unfiltered channels keep their samples). *seconds receives the time
// spent in the routine calls alone, not in building planes.
template <typename Sample>
bool FilterChannels(const Picture& input, const PlaneRun& run, Picture* output, double* seconds,
                    std::string* error) {
    if (!CheckPlaneSize(input, run.margins, sizeof(Sample), error)) return false;
    *output = input;
    *seconds = 0;
    const std::vector<int> channels = ChannelsToFilter(input, run.filterAlpha);
    const std::vector<RowBand> bands = SplitIntoBands(input.height, run.threads);
    std::atomic<long> finishedBands{0};
    const long startingRows = host::Log().coreCalls[8];
    const bool byRows = run.progress == ProgressDriver::kCoreRoutine8Rows;
    ProgressBar progress(run.label,
                         long(channels.size()) * long(byRows ? input.height : long(bands.size())),
                         [&]() -> long {
                             return byRows ? host::Log().coreCalls[8] - startingRows
                                           : finishedBands.load();
                         });
    const int maximum = input.MaximumValue();
    std::vector<Sample> destination(size_t(input.width) * size_t(input.height));
    for (int channel : channels) {
        const MarginPlane<Sample> source = ChannelPlane<Sample>(input, channel, run.margins, run.border);
        const int32_t destinationStride = int32_t(size_t(input.width) * sizeof(Sample));
        const auto start = std::chrono::steady_clock::now();
        RunBands(bands, run.threads,
                 [&](const RowBand& band) {
                     run.routine(source.RowStart(band.firstRow),
                                 destination.data() + size_t(band.firstRow) * size_t(input.width),
                                 band.rowCount, input.width, source.StrideBytes(),
                                 destinationStride, run.params);
                 },
                 &finishedBands);
        *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                output->at(y, x, channel) = RoutineScale<Sample>::From(
                    destination[size_t(y) * size_t(input.width) + size_t(x)], maximum);
    }
    return true;
}

}  // namespace quorvane_run
