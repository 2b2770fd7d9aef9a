// The module's routine in the host's core slot 3: it passes every call on to the host's own
// routine 3, kept in the module's copy of the core table.
#include "frame/startup.h"

intptr_t interposer(void* a, intptr_t b, int32_t length, intptr_t d) {
    auto hostRoutine =
        reinterpret_cast<CoreRoutine3>(g_tableCopies[kCoreTable][kCoreInterposed]);
    return hostRoutine(a, b, length, d);
}
