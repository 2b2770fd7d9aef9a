// The instruction sets the fast routines are built for, and the one way a routine chooses
// among its code paths.
//
// A family with several code paths for one job lists them in a table of CodePath entries, in
// rising order of speed. Every entry of a table gives the same bits; the module calls the last
// entry whose instruction set the processor has (FastestPath), chosen once per call. The kernel
// tests and the benchmarks walk the same tables, so each path is tested and timed by name.
//
// The fence: a path that needs AVX2 lives in a file named *_avx2.cpp, which alone is compiled
// with -mavx2 (CMakeLists.txt) and refuses to compile without it. A helper such a file takes
// from a shared header has internal linkage, so the linker can never pick its AVX2 copy for a
// baseline caller.
#pragma once

#include <cstddef>

enum class Isa {
    kSse2,  // the x86-64 baseline: every processor the module runs on has it
    kAvx2,  // only where the processor reports it and the operating system saves its registers
    // AVX2 where the processor also reports the fused multiply-add. The files of such a path
    // are AVX2 files (built with -mavx2 alone); the fused instructions are written out in
    // their assembly, never left to the compiler, which must not contract on any path.
    kAvx2Fma,
};

// True when this processor runs code built for `isa`.
bool CpuHas(Isa isa);

// The levels form one chain: each includes every level before it (a processor that reports
// AVX2 and FMA runs the AVX2 paths too).
constexpr bool IsaIncludes(Isa level, Isa need) { return int(need) <= int(level); }

// The highest level this processor runs: what a family's plan is asked with.
Isa ProcessorIsa();

const char* IsaName(Isa isa);

// One code path of a routine: the instruction set it needs, its name in tests and benchmarks,
// and its address.
template <typename Function>
struct CodePath {
    Isa isa;
    const char* name;
    Function function;
};

// The last entry of `paths` that a processor of level `isa` runs; the first entry needs only
// the baseline. Pure, so that a plan can name the entry for any level, not just this one's.
template <typename Function, size_t N>
constexpr const CodePath<Function>& PathFor(const CodePath<Function> (&paths)[N], Isa isa) {
    static_assert(N > 0, "a table of code paths holds at least its baseline path");
    for (size_t i = N; i-- > 1;)
        if (IsaIncludes(isa, paths[i].isa)) return paths[i];
    return paths[0];
}

// The last entry of `paths` this processor runs.
template <typename Function, size_t N>
const CodePath<Function>& FastestPath(const CodePath<Function> (&paths)[N]) {
    return PathFor(paths, ProcessorIsa());
}
