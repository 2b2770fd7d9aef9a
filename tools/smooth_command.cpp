// smooth: edge-preserving smoothing. By default the 16-bit range-weighted smoothing (filter
// slot 154) with a weight table the tool builds; with --float the float histogram smoothing
// (slot 153) on samples in 0..1.
#include <vector>

#include "host/filter_records.h"
#include "tools/channel_planes.h"
#include "tools/filter_commands.h"
#include "tools/smooth_weights.h"

namespace quorvane_run {

bool SmoothPicture(ModuleSession& session, const RunOptions& options, Picture* picture,
                   RoutineTiming* timing, std::string* error) {
    const host::FilterSlot slot = SlotFor(Command::kSmooth, *picture, options);
    if (!RequireInstalled(session, slot, error)) return false;
    const int radius = EffectiveRadius(options);
    PlaneRun run;
    run.routine = session.host.filter(slot);
    run.margins = EvenMargins(radius);
    run.border = options.border;
    run.threads = options.threads;
    run.filterAlpha = options.filterAlpha;
    run.fitSixteenBits = options.scale == SixteenBitScale::kFit;
    run.label = "smooth";
    if (options.floatSmoothing) {
        const host::RangeSmoothFloatParamsRecord params =
            host::MakeRangeSmoothFloatParams(radius, options.threshold);
        run.params = &params;
        run.progress = ProgressDriver::kCoreRoutine8Rows;
        return FilterChannels<float>(run, picture, timing, error);
    }
    const std::vector<float> weights = BuildWeightTable(options.weights);
    const host::RangeSmooth16ParamsRecord params =
        host::MakeRangeSmooth16Params(radius, weights.data() + kModuleFullScale);
    run.params = &params;
    return FilterChannels<uint16_t>(run, picture, timing, error);
}

}  // namespace quorvane_run
