// The processor check for the wider paths, compiled for the baseline so that it runs anywhere.
//
// The compiler runtime's processor record answers it: the runtime fills that record once when
// the module is loaded (from CPUID, counting AVX2 only when XGETBV shows the operating system
// saves the 256-bit registers), so the fast routines neither keep state of their own nor pay
// for CPUID on every call, which costs microseconds where it traps to a hypervisor.
#include "base/cpu_dispatch.h"

bool CpuHas(Isa isa) {
    switch (isa) {
        case Isa::kSse2: return true;
        case Isa::kAvx2: return __builtin_cpu_supports("avx2");
        case Isa::kAvx2Fma: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }
    return false;
}

Isa ProcessorIsa() {
    if (CpuHas(Isa::kAvx2Fma)) return Isa::kAvx2Fma;
    if (CpuHas(Isa::kAvx2)) return Isa::kAvx2;
    return Isa::kSse2;
}

const char* IsaName(Isa isa) {
    switch (isa) {
        case Isa::kSse2: return "SSE2";
        case Isa::kAvx2: return "AVX2";
        case Isa::kAvx2Fma: return "AVX2+FMA";
    }
    return "unknown";
}
