// median: the square-window median, 8-bit pictures through filter slot 22, 16-bit pictures
// through slot 71 on the module's 0..32768 scale.
#include "host/filter_records.h"
#include "tools/channel_planes.h"
#include "tools/filter_commands.h"

namespace quorvane_run {

bool MedianPicture(ModuleSession& session, const RunOptions& options, Picture* picture,
                   RoutineTiming* timing, std::string* error) {
    const host::FilterSlot slot = SlotFor(Command::kMedian, *picture, options);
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
    return picture->depth == 8 ? FilterChannels<uint8_t>(run, picture, timing, error)
                               : FilterChannels<uint16_t>(run, picture, timing, error);
}

}  // namespace quorvane_run
