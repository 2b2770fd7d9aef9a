// median: the square-window median, 8-bit pictures through filter slot 22, 16-bit pictures
// through slot 71 on the module's 0..32768 scale.
#include "host/filter_records.h"
#include "tools/channel_planes.h"
#include "tools/filter_commands.h"

namespace quorvane_run {

bool MedianPicture(ModuleSession& session, const Picture& input, const RunOptions& options,
                   Picture* output, RoutineTiming* timing, std::string* error) {
    const host::FilterSlot slot = SlotFor(Command::kMedian, input, options);
    if (!RequireInstalled(session, slot, error)) return false;
    const int radius = EffectiveRadius(options);
    const host::MedianParamsRecord params = host::MakeMedianParams(radius);
    PlaneRun run;
    run.routine = session.host.filter(slot);
    run.params = &params;
    run.margins = EvenMargins(radius);
    run.border = options.border;
    run.threads = options.threads;
    run.filterAlpha = options.filterAlpha;
    run.fitSixteenBits = options.scale == SixteenBitScale::kFit;
    run.label = "median";
    return input.depth == 8 ? FilterChannels<uint8_t>(input, run, output, timing, error)
                            : FilterChannels<uint16_t>(input, run, output, timing, error);
}

}  // namespace quorvane_run
