// The course of every filter command: refuse to write over the input, read it, start the
// module, filter, write the result in place.
#include <cstdio>

#include "host/module_loader.h"
#include "tools/band_threads.h"
#include "tools/filter_commands.h"
#include "tools/png_files.h"

namespace quorvane_run {

int Fail(const std::string& message, int status) {
    std::fprintf(stderr, "quorvane-run: %s\n", message.c_str());
    return status;
}

host::FilterSlot SlotFor(Command command, const Picture& input, const RunOptions& options) {
    switch (command) {
        case Command::kMedian:
            return input.depth == 8 ? host::kSlotMedian8 : host::kSlotMedian16;
        case Command::kSmooth:
            return options.floatSmoothing ? host::kSlotSmoothFloat : host::kSlotSmooth16;
        case Command::kConvolve:
            return host::kSlotConvolve16;
        default:
            return host::kSlotDiffusion;
    }
}

int RunFilterCommand(const RunOptions& given, PictureFilter filter) {
    RunOptions options = given;
    if (options.threads == 0) options.threads = AllCores();
    if (options.modulePath.empty()) options.modulePath = host::DefaultModulePath();
    if (options.input == options.output || SameFile(options.input, options.output))
        return Fail("OUTPUT " + options.output + " is the input file; choose another name");

    std::string error;
    Picture input;
    if (!ReadPng(options.input, &input, &error)) return Fail(error);
    ModuleSession session;
    if (!StartModuleSession(options.modulePath, &session, &error)) return Fail(error);
    Picture output;
    double seconds = 0;
    if (!filter(session, input, options, &output, &seconds, &error)) return Fail(error);
    if (!WritePngInPlace(options.output, output, &error)) return Fail(error);
    return 0;
}

}  // namespace quorvane_run
