// The module loaded and started as the host application does it: the test host's tables, the
// module file opened, PluginMain called with the startup selector. A filter slot counts as
// installed when startup wrote an address of the module's into it; until then it still holds
// the host's own placeholder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_application.h"
#include "host/module_loader.h"

namespace quorvane_run {

struct ModuleSession {
    host::HostApplication host;
    host::LoadedModule module;
    std::string modulePath;
    std::vector<uint64_t> filtersBeforeStartup;

    ModuleSession() = default;
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;
    ~ModuleSession() { host::UnloadModule(&module); }
};

// False with a one-line reason when the file cannot be loaded or startup reports an error.
bool StartModuleSession(const std::string& modulePath, ModuleSession* session, std::string* error);

bool IsInstalled(const ModuleSession& session, host::FilterSlot slot);

// What the routine in a filter slot does, for messages and the demo's table.
const char* SlotDescription(host::FilterSlot slot);

// False with "filter slot N (...) is not installed by module PATH" when startup left the slot
// to the host's placeholder.
bool RequireInstalled(const ModuleSession& session, host::FilterSlot slot, std::string* error);

}  // namespace quorvane_run
