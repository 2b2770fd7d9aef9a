// The course of every filter command: refuse to write over the input, read it, settle the
// samples the routine takes and the depth the output gets, start the module, filter, write the
// result in place.
#include <chrono>
#include <cstdio>

#include "host/module_loader.h"
#include "tools/band_threads.h"
#include "tools/filter_commands.h"
#include "tools/picture_depths.h"
#include "tools/picture_files.h"
#include "tools/progress_bar.h"

namespace quorvane_run {

namespace {

// The picture the routine takes: the one read, or, for an 8- or 16-bit routine on a float
// picture, its samples on the module's 16-bit scale, which only --depth asks for.
bool RoutineInput(const RunOptions& options, Picture read, Picture* input, std::string* error) {
    if (!read.IsFloat() || TakesFloatSamples(options)) {
        *input = std::move(read);
        return true;
    }
    if (options.depth == 0) {
        Picture asIf16 = BlankPicture(1, 1, read.channels, 16);
        *error = std::string("the ") + SlotDescription(SlotFor(options.command, asIf16, options)) +
                 " takes 8- or 16-bit samples: a float picture needs --depth 16 (its samples f "
                 "as round(f * 32768) on the module's scale, clamped to 0..32768)";
        return false;
    }
    *input = FloatOnModuleScale(read);
    return true;
}

// False with the reason (and what would do) when OUTPUT's format cannot hold the result.
bool CheckOutputHolds(const RunOptions& options, int depth, int channels, std::string* error) {
    std::string reason, ignored;
    if (FormatHolds(options.outputFormat, depth, channels, &reason)) return true;
    const char* remedy =
        !FormatHolds(options.outputFormat, 8, channels, &ignored) ? "write it as .png or .tif instead"
        : options.outputFormat == PictureFormat::kJpeg           ? "--depth 8 converts the samples"
                                                                  : "--depth 8 or --depth 16 converts the samples";
    *error = "cannot write " + options.output + ": " + reason + " (" + remedy + ")";
    return false;
}

// The filtering's wall time (from the picture in memory to the result in memory, margins and
// conversions included) and the rate of it; the routine calls' own time, summed over the threads,
// apart: with several threads it exceeds the wall time.
void PrintTiming(host::FilterSlot slot, double filteringSeconds, const RoutineTiming& timing,
                 int threads) {
    const double seconds = filteringSeconds > 0 ? filteringSeconds : 1e-9;
    std::fprintf(stderr,
                 "quorvane-run: %s (filter slot %d): %.3f ms filtering (wall time); %.3f ms "
                 "inside the routine calls, summed over %d band%s x %d channel%s (%ld calls); "
                 "%.2f Mpix/s; %d thread%s\n",
                 SlotDescription(slot), int(slot), filteringSeconds * 1e3,
                 timing.routineSeconds * 1e3, timing.bands,
                 timing.bands == 1 ? "" : "s", timing.channels, timing.channels == 1 ? "" : "s",
                 timing.calls, timing.outputSamples / seconds / 1e6, threads, threads == 1 ? "" : "s");
}

}  // namespace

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
    options.threads = ThreadsToUse(options);
    if (options.modulePath.empty()) options.modulePath = host::DefaultModulePath();
    if (options.input == options.output || SameFile(options.input, options.output))
        return Fail("OUTPUT " + options.output + " is the input file; choose another name");

    std::string error;
    Picture read, input;
    RowProgress& rows = PictureRowProgress();
    auto rowsTotal = [&rows] { return rows.total.load(); };
    auto rowsDone = [&rows] { return rows.done.load(); };
    bool wasRead;
    {
        ProgressBar bar("reading", rowsTotal, rowsDone);
        wasRead = ReadPicture(options.input, &read, &error);
    }
    if (!wasRead) return Fail(error);
    if (!RoutineInput(options, std::move(read), &input, &error)) return Fail(error);
    const int outputDepth = options.depth != 0 ? options.depth : input.depth;
    if (!CheckOutputHolds(options, outputDepth, input.channels, &error)) return Fail(error);

    ModuleSession session;
    if (!StartModuleSession(options.modulePath, &session, &error)) return Fail(error);
    Picture output;
    RoutineTiming timing;
    const auto filteringStart = std::chrono::steady_clock::now();
    if (!filter(session, input, options, &output, &timing, &error)) return Fail(error);
    const double filteringSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - filteringStart).count();
    if (output.depth != outputDepth) output = ConvertDepth(output, outputDepth);
    rows.Start(0);
    bool written;
    {
        ProgressBar bar("writing", rowsTotal, rowsDone);
        written = WritePictureInPlace(options.output, output, options.outputFormat,
                                      options.writing, &error);
    }
    if (!written) return Fail(error);
    if (options.printTime)
        PrintTiming(SlotFor(options.command, input, options), filteringSeconds, timing,
                    options.threads);
    return 0;
}

}  // namespace quorvane_run
