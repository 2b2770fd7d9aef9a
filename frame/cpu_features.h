// What the processor offers beyond the x86-64 baseline, for the fast routines that have a wider
// vector path.
#pragma once

// True when the processor has AVX2 and the operating system saves the 256-bit registers.
bool CpuHasAvx2();
