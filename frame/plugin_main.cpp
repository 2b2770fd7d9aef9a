// The module's entry point: the host's selectors and the startup sequence.
#include "frame/module_export.h"
#include "frame/startup.h"

namespace {

constexpr int16_t kSelectorShutdown = 0;
constexpr int16_t kSelectorStartup = 1;
constexpr int16_t kSelectorIdle = 2;

constexpr int16_t kResultSuccess = 0;
constexpr int16_t kResultTableMissing = -1;
constexpr int16_t kResultUnknownSelector = -30300;

void Startup(const StartupRecord* record, int16_t* result) {
    *result = kResultSuccess;
    if (!BindHostTables(record)) {
        // Nothing is interposed or installed: the host's tables stay as they are.
        *result = kResultTableMissing;
        return;
    }
    HostCoreTable()[kCoreInterposed] = reinterpret_cast<HostRoutine>(&interposer);
    InstallFastRoutines();
}

}  // namespace

MODULE_EXPORT void PluginMain(int16_t selector, void* record, void* /*data*/, int16_t* result) {
    switch (selector) {
        case kSelectorStartup:
            Startup(static_cast<const StartupRecord*>(record), result);
            return;
        case kSelectorShutdown:
        case kSelectorIdle:
            *result = kResultSuccess;
            return;
        default:
            *result = kResultUnknownSelector;
            return;
    }
}
