/*
 * Keeps one host record and one loaded module for the whole run, and tells which routines the
 * module supplies by comparing filter table slots with a copy taken before its startup. Until
 * StartModuleHost has taken that copy, the lookups return nullptr.
 */
#include "bench/bench_host.h"

#include <cstdint>
#include <vector>

#include "host/module_loader.h"

namespace bench {

namespace {

host::HostApplication g_host;
host::LoadedModule g_module;
std::vector<uint64_t> g_filterTableBeforeStartup;

bool WrittenByModule(host::FilterSlot slot) {
    return !g_filterTableBeforeStartup.empty() &&
           g_host.tables[host::kFilter][slot] != g_filterTableBeforeStartup[size_t(slot)];
}

}  // namespace

bool StartModuleHost(std::string* error) {
    host::InitHostApplication(g_host);
    if (!host::LoadModule(host::DefaultModulePath(), &g_module, error)) return false;
    // The copy must be taken after the host fills the table and before the module starts: any
    // later, and the module's own entries would count as untouched.
    g_filterTableBeforeStartup = g_host.tables[host::kFilter];
    const int16_t result = host::StartModule(g_module, g_host);
    if (result != 0) {
        *error = "module startup reported result code " + std::to_string(result);
        return false;
    }
    host::ResetHostLog();
    return true;
}

void StopModuleHost() { host::UnloadModule(&g_module); }

host::FilterPlaneRoutine InstalledPlaneRoutine(host::FilterSlot slot) {
    return WrittenByModule(slot) ? g_host.filter(slot) : nullptr;
}

host::FilterDiffusionRoutine InstalledDiffusionRoutine() {
    return WrittenByModule(host::kSlotDiffusion) ? g_host.diffusion() : nullptr;
}

}  // namespace bench
