/*
 * Starts a module against freshly initialised host tables and afterwards tells which filter slots
 * it took over. The filter table is copied before the module runs, and later queries compare the
 * live table with that copy, so their answers mean something only after a successful start.
 */
#include "tools/module_session.h"

namespace quorvane_run {

bool StartModuleSession(const std::string& modulePath, ModuleSession* session,
                        std::string* error) {
    session->modulePath = modulePath;
    host::InitHostApplication(session->host);
    // Must sit between the host filling its table and the module's startup: a copy taken later
    // would already hold the module's addresses, and IsInstalled would answer false for them.
    session->filtersBeforeStartup = session->host.tables[host::kFilter];
    // A bare file name would send the loader searching the system's library directories.
    const std::string file = modulePath.find('/') == std::string::npos ? "./" + modulePath : modulePath;
    if (!host::LoadModule(file, &session->module, error)) return false;
    const int16_t result = host::StartModule(session->module, session->host);
    // The module stays loaded on this path; the session's destructor unloads it.
    if (result != 0) {
        *error = "module " + modulePath + " reported result code " + std::to_string(result) +
                 " at startup";
        return false;
    }
    return true;
}

bool IsInstalled(const ModuleSession& session, host::FilterSlot slot) {
    return session.host.tables[host::kFilter][slot] != session.filtersBeforeStartup[slot];
}

const char* SlotDescription(host::FilterSlot slot) {
    switch (slot) {
        case host::kSlotMedian8: return "8-bit median";
        case host::kSlotMedian16: return "16-bit median";
        case host::kSlotConvolve16: return "16-bit sparse kernel convolution";
        case host::kSlotSmoothFloat: return "float histogram smoothing";
        case host::kSlotSmooth16: return "16-bit range-weighted smoothing";
        case host::kSlotDiffusion: return "diffusion iteration";
    }
    return "unknown routine";
}

bool RequireInstalled(const ModuleSession& session, host::FilterSlot slot, std::string* error) {
    if (IsInstalled(session, slot)) return true;
    *error = "filter slot " + std::to_string(int(slot)) + " (" + SlotDescription(slot) +
             ") is not installed by module " + session.modulePath;
    return false;
}

}  // namespace quorvane_run
