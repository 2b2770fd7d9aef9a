// quorvane-run: runs the real module on pictures, loading it through PluginMain exactly as the
// host application does and calling its routines through the filter table.
//
//   quorvane-run median|smooth|convolve|diffuse [options] INPUT.png OUTPUT.png
//   quorvane-run demo [--out DIR] [--threads N] [--module PATH]
//   quorvane-run --version
//
// `quorvane-run --help` lists every option, `quorvane-run COMMAND --help` those of one command.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <string>

#include "quorvane_version.h"  // generated from the project's version
#include "tools/filter_commands.h"
#include "tools/run_options.h"

namespace {

// The program's own flag, before any command: CLI11 prints "quorvane-run <version>" and gives
// the exit status.
int PrintVersion(int argc, char** argv) {
    CLI::App program("", "quorvane-run");
    program.set_version_flag("--version", "quorvane-run " QUORVANE_VERSION);
    try {
        program.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        return program.exit(failure);
    }
    return 0;
}

int RunCommand(int argc, char** argv) {
    using namespace quorvane_run;
    if (argc >= 2 && std::string(argv[1]) == "--version") return PrintVersion(argc, argv);
    RunOptions options;
    std::string error;
    if (!ParseRunOptions(argc, argv, &options, &error)) {
        Fail(error, 2);
        PrintHelpPointer(stderr, options.command);
        return 2;
    }
    switch (options.command) {
        case Command::kHelp: PrintHelp(options.helpTopic); return 0;
        case Command::kDemo: return RunDemo(options);
        case Command::kMedian: return RunFilterCommand(options, &MedianPicture);
        case Command::kSmooth: return RunFilterCommand(options, &SmoothPicture);
        case Command::kConvolve: return RunFilterCommand(options, &ConvolvePicture);
        case Command::kDiffuse: return RunFilterCommand(options, &DiffusePicture);
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return RunCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        return quorvane_run::Fail(
            "out of memory: the picture or its margins are too large for this machine");
    }
}
