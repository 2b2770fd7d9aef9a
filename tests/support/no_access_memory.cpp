/*
 * Maps one inaccessible region on the first call and returns the same pointer into it from then
 * on.
 */
#include "tests/support/no_access_memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace testing_support {

void* NoAccessMemory() {
    constexpr size_t kBytes = size_t(1) << 20;
#if defined(_WIN32)
    static void* region = VirtualAlloc(nullptr, kBytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
    static void* region = mmap(nullptr, kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    // Leaves 512 KiB for offsets in either direction.
    return static_cast<char*>(region) + kBytes / 2;
}

}  // namespace testing_support
