// convolve: the sparse kernel convolution (filter slot 106) with a box or disc kernel of
// weights 1 or the user's own weights, on the module's 0..32768 scale.
#include "host/filter_records.h"
#include "host/sparse_kernel.h"
#include "tools/channel_planes.h"
#include "tools/filter_commands.h"

namespace quorvane_run {

namespace {

// The kernel's anchor (row kh >> 1, column kw >> 1) lies on the output sample: the margin
// holds the kernel rows above and below it and its columns left and right.
Margins KernelMargins(const host::SparseKernel& kernel) {
    return Margins{kernel.rows >> 1, kernel.rows - 1 - (kernel.rows >> 1), kernel.columns >> 1,
                   kernel.columns - 1 - (kernel.columns >> 1)};
}

}  // namespace

bool ConvolvePicture(ModuleSession& session, const RunOptions& options, Picture* picture,
                     RoutineTiming* timing, std::string* error) {
    const host::FilterSlot slot = SlotFor(Command::kConvolve, *picture, options);
    if (!RequireInstalled(session, slot, error)) return false;
    host::SparseKernel kernel;
    BuildKernel(options.kernel, options.divisor, &kernel);
    const host::ConvolutionParamsRecord params = host::MakeConvolutionParams(&kernel.record);
    PlaneRun run;
    run.routine = session.host.filter(slot);
    run.params = &params;
    run.margins = KernelMargins(kernel);
    run.border = options.border;
    run.threads = options.threads;
    run.filterAlpha = options.filterAlpha;
    run.fitSixteenBits = options.scale == SixteenBitScale::kFit;
    run.label = "convolve";
    return FilterChannels<uint16_t>(run, picture, timing, error);
}

}  // namespace quorvane_run
