// The processor check for the AVX2 path, compiled for the baseline so that it runs anywhere.
// It asks the processor on every call: the module keeps no state between calls, and one check
// costs far less than one step of any plane.
#include <cpuid.h>

#include <cstdint>

#include "diffusion/diffusion_kernels.h"

namespace {

constexpr uint32_t kLeaf1OsSavesState = 1u << 27;  // ECX: OSXSAVE, XGETBV is available
constexpr uint32_t kLeaf1Avx = 1u << 28;           // ECX
constexpr uint32_t kLeaf7Avx2 = 1u << 5;           // EBX of leaf 7, subleaf 0
constexpr uint64_t kSavedSseAndAvxState = 0x6;     // XCR0: XMM and YMM registers saved

uint64_t ReadExtendedControlRegister0() {
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t(high) << 32) | low;
}

}  // namespace

bool CpuSupportsAvx2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    if ((ecx & kLeaf1OsSavesState) == 0 || (ecx & kLeaf1Avx) == 0) return false;
    if ((ReadExtendedControlRegister0() & kSavedSseAndAvxState) != kSavedSseAndAvxState)
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & kLeaf7Avx2) != 0;
}
