// The processor check for the AVX2 paths, compiled for the baseline so that it runs anywhere.
//
// The compiler runtime's processor record answers it: the runtime fills that record once when
// the module is loaded (from CPUID, counting AVX2 only when XGETBV shows the operating system
// saves the 256-bit registers), so the fast routines neither keep state of their own nor pay
// for CPUID on every call, which costs microseconds where it traps to a hypervisor.
#include "frame/cpu_features.h"

bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
