// The module as the benchmarks see it: loaded and started once for the whole run through
// PluginMain, exactly as the host application does, with every routine reached through the
// filter table.
#pragma once

#include <string>

#include "host/host_application.h"

namespace bench {

// False with a one-line reason when the module cannot be loaded or its startup fails.
bool StartModuleHost(std::string* error);
void StopModuleHost();

// The routine the module wrote into the slot, or nullptr when this build of the module left
// the slot as the host had it (the routine is not written yet).
host::FilterPlaneRoutine InstalledPlaneRoutine(host::FilterSlot slot);
host::FilterDiffusionRoutine InstalledDiffusionRoutine();

}  // namespace bench
