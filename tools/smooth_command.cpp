// smooth: edge-preserving smoothing. By default the 16-bit range-weighted smoothing (filter
// slot 154) with a weight table the tool builds; with --float the float histogram smoothing
// (slot 153) on samples in 0..1.
#include <cmath>
#include <vector>

#include "host/filter_records.h"
#include "tools/channel_planes.h"
#include "tools/filter_commands.h"

namespace quorvane_run {

namespace {

// The weight of a value difference of `levels` 8-bit levels.
double Weight(const WeightTableShape& shape, double levels) {
    const double distance = std::fabs(levels);
    switch (shape.shape) {
        case WeightShape::kGaussian:
            return std::exp(-(distance * distance) / (2.0 * shape.width * shape.width));
        case WeightShape::kTriangle:
            return distance < shape.width ? 1.0 - distance / shape.width : 0.0;
        case WeightShape::kBox:
            return distance <= shape.width ? 1.0 : 0.0;
    }
    return 0.0;
}

// The host's table for slot 154: an entry for every difference centre - sample from -32768
// to +32768 on the module's scale, the entry for 0 in the middle.
std::vector<float> BuildWeightTable(const WeightTableShape& shape) {
    std::vector<float> table(2 * kModuleFullScale + 1);
    for (int d = -int(kModuleFullScale); d <= int(kModuleFullScale); ++d)
        table[size_t(d + int(kModuleFullScale))] =
            float(Weight(shape, double(d) * 255.0 / double(kModuleFullScale)));
    return table;
}

}  // namespace

bool SmoothPicture(ModuleSession& session, const Picture& input, const RunOptions& options,
                   Picture* output, RoutineTiming* timing, std::string* error) {
    const host::FilterSlot slot = SlotFor(Command::kSmooth, input, options);
    if (!RequireInstalled(session, slot, error)) return false;
    const int radius = EffectiveRadius(options);
    PlaneRun run;
    run.routine = session.host.filter(slot);
    run.margins = EvenMargins(radius);
    run.border = options.border;
    run.threads = options.threads;
    run.filterAlpha = options.filterAlpha;
    run.label = "smooth";
    if (options.floatSmoothing) {
        const host::RangeSmoothFloatParamsRecord params =
            host::MakeRangeSmoothFloatParams(radius, options.threshold);
        run.params = &params;
        run.progress = ProgressDriver::kCoreRoutine8Rows;
        return FilterChannels<float>(input, run, output, timing, error);
    }
    const std::vector<float> weights = BuildWeightTable(options.weights);
    const host::RangeSmooth16ParamsRecord params =
        host::MakeRangeSmooth16Params(radius, weights.data() + kModuleFullScale);
    run.params = &params;
    return FilterChannels<uint16_t>(input, run, output, timing, error);
}

}  // namespace quorvane_run
