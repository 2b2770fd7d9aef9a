// The course of every filter command: refuse to write over the input, read it, settle the
// samples the routine takes and the depth the output gets, start the module, filter, write the
// result in place.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "tools/band_threads.h"
#include "tools/channel_planes.h"
#include "tools/filter_commands.h"
#include "tools/picture_depths.h"
#include "tools/picture_files.h"
#include "tools/picture_metadata.h"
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
    // Any nonzero depth lets the conversion go ahead: with --depth 8 the routine still gets the
    // 16-bit scale, and the result is converted after filtering.
    if (options.depth == 0) {
        // SlotFor looks only at the depth of its picture, so one 16-bit pixel is enough to name
        // the routine in the message; for the median this picks the 16-bit one.
        Picture asIf16 = BlankPicture(1, 1, read.channels, 16);
        *error = std::string("the ") + SlotDescription(SlotFor(options.command, asIf16, options)) +
                 " takes 8- or 16-bit samples: a float picture needs --depth 16 (its samples f "
                 "as round(f * 32768) on the module's scale, clamped to 0..32768)";
        return false;
    }
    *input = FloatOnModuleScale(read);
    return true;
}

bool RunsSixteenBitRoutine(host::FilterSlot slot) {
    return slot == host::kSlotMedian16 || slot == host::kSlotSmooth16 ||
           slot == host::kSlotConvolve16;
}

// With --scale none, false with a line naming the largest sample when a filtered channel of a
// 16-bit picture holds one above the 16-bit routines' full scale. A kept alpha channel is
// copied, not filtered, so its samples (65535 for opaque) may be anything.
bool CheckSamplesFitUnchanged(const RunOptions& options, const Picture& input, std::string* error) {
    if (options.scale != SixteenBitScale::kNone || input.depth != 16 ||
        !RunsSixteenBitRoutine(SlotFor(options.command, input, options)))
        return true;
    uint16_t largest = 0;
    for (int channel : ChannelsToFilter(input, options.filterAlpha))
        for (size_t i = size_t(channel); i < input.samples.size(); i += size_t(input.channels))
            largest = std::max(largest, input.samples[i]);
    if (largest <= kModuleFullScale) return true;
    *error = InputName(options.input) + " holds the 16-bit sample " + std::to_string(largest) +
             ", above 32768, the largest that --scale none passes unchanged to the 16-bit "
             "routines: --scale fit maps the full range 0..65535 onto their scale (each value "
             "coming back within 1)";
    return false;
}

// False with the reason (and what would do) when OUTPUT's format cannot hold the result.
bool CheckOutputHolds(const RunOptions& options, int depth, int channels, std::string* error) {
    std::string reason, ignored;
    if (FormatHolds(options.outputFormat, depth, channels, &reason)) return true;
    const char* remedy = "--depth 8 or --depth 16 converts the samples";
    if (!FormatHolds(options.outputFormat, 8, channels, &ignored))
        remedy = options.output == kStandardStream ? "--format png or tiff holds it"
                                                   : "write it as .png or .tif instead";
    else if (options.outputFormat == PictureFormat::kJpeg)
        remedy = "--depth 8 converts the samples";
    *error = "cannot write " + OutputName(options.output) + ": " + reason + " (" + remedy + ")";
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

// Only the median looks at the picture: depth 8 takes its 8-bit slot, every other depth the 16-bit
// one. Commands not listed end at the diffusion slot.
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
    const bool eitherStandard =
        options.input == kStandardStream || options.output == kStandardStream;
    if (!eitherStandard &&
        (options.input == options.output || SameFile(options.input, options.output)))
        return Fail("OUTPUT " + options.output + " is the input file; choose another name");

    std::string error;
    std::vector<Picture> pages;
    RowProgress& rows = PictureRowProgress();
    auto rowsTotal = [&rows] { return rows.total.load(); };
    auto rowsDone = [&rows] { return rows.done.load(); };
    bool wasRead;
    {
        ProgressBar bar("reading", rowsTotal, rowsDone);
        wasRead = ReadPictures(options.input, &pages, &error);
    }
    if (!wasRead) return Fail(error);
    const size_t pageCount = pages.size();
    if (pageCount > 1 && options.outputFormat != PictureFormat::kTiff)
        return Fail("cannot write " + OutputName(options.output) + ": " +
                    InputName(options.input) + " holds " +
                    std::to_string(pageCount) + " pages, and " + FormatName(options.outputFormat) +
                    " holds one picture (write them as " +
                    (options.output == kStandardStream ? "--format tiff" : ".tif") + ")");

    // Every page is checked before the module starts; each is filtered on its own, with the
    // routine its kind takes.
    std::vector<Picture> inputs(pageCount);
    std::vector<RunOptions> pageOptions(pageCount, options);
    std::vector<int> outputDepths(pageCount);
    for (size_t page = 0; page < pageCount; ++page) {
        const std::string where = pageCount > 1 ? "page " + std::to_string(page + 1) + ": " : "";
        RunOptions& own = pageOptions[page];
        // A float picture reaches the 16-bit routines on their own scale already (--depth 16),
        // and comes back as a full-range 16-bit picture.
        if (pages[page].IsFloat()) own.scale = SixteenBitScale::kFit;
        if (!RoutineInput(own, std::move(pages[page]), &inputs[page], &error))
            return Fail(where + error);
        outputDepths[page] = own.depth != 0 ? own.depth : inputs[page].depth;
        if (!CheckOutputHolds(own, outputDepths[page], inputs[page].channels, &error) ||
            !CheckSamplesFitUnchanged(own, inputs[page], &error))
            return Fail(where + error);
    }

    ModuleSession session;
    if (!StartModuleSession(options.modulePath, &session, &error)) return Fail(error);
    // Each page is filtered in place: inputs[page] becomes outputs[page].
    std::vector<Picture>& outputs = inputs;
    std::vector<host::FilterSlot> slots(pageCount);
    std::vector<RoutineTiming> timings(pageCount);
    std::vector<double> filteringSeconds(pageCount);
    for (size_t page = 0; page < pageCount; ++page) {
        slots[page] = SlotFor(options.command, inputs[page], pageOptions[page]);
        const auto filteringStart = std::chrono::steady_clock::now();
        if (!filter(session, pageOptions[page], &outputs[page], &timings[page], &error))
            return Fail((pageCount > 1 ? "page " + std::to_string(page + 1) + ": " : "") + error);
        filteringSeconds[page] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - filteringStart)
                .count();
        if (outputs[page].depth != outputDepths[page])
            outputs[page] = ConvertDepth(outputs[page], outputDepths[page]);
    }
    std::vector<const Picture*> written;
    for (const Picture& output : outputs) written.push_back(&output);
    rows.Start(0);
    bool wasWritten;
    {
        ProgressBar bar("writing", rowsTotal, rowsDone);
        WriteSettings writing = options.writing;
        writing.threads = options.threads;
        wasWritten = WritePicturesInPlace(options.output, written, options.outputFormat,
                                          writing, &error);
    }
    if (!wasWritten) return Fail(error);
    std::vector<std::string> notes;
    for (const Picture& output : outputs)
        for (const std::string& note : MetadataNotKept(output, options.outputFormat))
            if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
    for (const std::string& note : notes)
        std::fprintf(stderr, "quorvane-run: note: %s\n", note.c_str());
    if (options.printTime)
        for (size_t page = 0; page < pageCount; ++page)
            PrintTiming(slots[page], filteringSeconds[page], timings[page], options.threads);
    return 0;
}

}  // namespace quorvane_run
