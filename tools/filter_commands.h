// The filter commands of quorvane-run. Each XPicture function filters a whole picture in place
// through its routine in the filter table and is shared by the command of that name and the
// demo; *timing receives the time spent in the routine calls. On failure the picture is as it
// was.
#pragma once

#include <string>

#include "tools/module_session.h"
#include "tools/picture.h"
#include "tools/routine_timing.h"
#include "tools/run_options.h"

namespace quorvane_run {

using PictureFilter = bool (*)(ModuleSession& session, const RunOptions& options,
                               Picture* picture, RoutineTiming* timing, std::string* error);

bool MedianPicture(ModuleSession& session, const RunOptions& options, Picture* picture,
                   RoutineTiming* timing, std::string* error);
bool SmoothPicture(ModuleSession& session, const RunOptions& options, Picture* picture,
                   RoutineTiming* timing, std::string* error);
bool ConvolvePicture(ModuleSession& session, const RunOptions& options, Picture* picture,
                     RoutineTiming* timing, std::string* error);
bool DiffusePicture(ModuleSession& session, const RunOptions& options, Picture* picture,
                    RoutineTiming* timing, std::string* error);

// The filter slot a command uses for this picture and these options.
host::FilterSlot SlotFor(Command command, const Picture& input, const RunOptions& options);

// Reads INPUT, starts the module, filters and writes OUTPUT; returns the exit status.
int RunFilterCommand(const RunOptions& options, PictureFilter filter);

// The demo command; returns the exit status.
int RunDemo(const RunOptions& options);

// Prints "quorvane-run: message" on standard error and returns `status`.
int Fail(const std::string& message, int status = 1);

}  // namespace quorvane_run
