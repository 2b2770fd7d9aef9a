// The module's AVX2 paths, avx2 and avx2_fma: 4-lane double vectors, two output rows of 4 columns
// at a time in the ring of row pairs, 16 columns of one row in the index blocks and the blocks
// from the source (the lanes are range_smooth16_avx2_lanes.h, the bodies
// range_smooth16/range_smooth16_*.h). Built with -mavx2 alone, so the compiler never contracts
// an expression of its own. The avx2 path rounds every lane as the plain path does, one
// instruction per operation; the avx2_fma path (called only where CpuHas(Isa::kAvx2Fma)) fuses
// each S + v * w in the assembly of its term loops, which gives the same bits: v * w is exact
// in double (17 bits of sample times 24 of weight), so the one rounding of the fused form is the
// rounding of the addition. The fused form frees the adders, which the weight conversions and
// the sums share. Called only where CpuHas(Isa::kAvx2).
//
// The two paths differ only in the ring of row pairs: the index blocks and the blocks from the
// source are the same functions in both. The ring's compiled twin (avx2_compiled) is no part of
// the module: range_smooth16_compiled_avx2.cpp.
#include <immintrin.h>

#include <cstring>

#include "range_smooth16/range_smooth16_avx2_lanes.h"
#include "range_smooth16/range_smooth16_index_blocks.h"
#include "range_smooth16/range_smooth16_kernels.h"
#include "range_smooth16/range_smooth16_row_pairs.h"
#include "range_smooth16/range_smooth16_source_blocks.h"

#if !defined(__AVX2__)
#error "range_smooth16_avx2.cpp must be compiled with -mavx2"
#endif

namespace {

// The AVX2 lanes with a source row's terms of the ring of row pairs written in assembly: compiled
// from the intrinsics (Avx2Lanes, the avx2_compiled path) the loop keeps some of its sums,
// samples and lane addresses on the stack (GCC runs out of the 16 vector and 14 general
// registers when it schedules the unrolled steps), and every reload is one more load on ports
// the weight loads already fill. Here each step is exactly the work of a term: one load of the 4
// samples (as doubles), one scalar load per weight, its insert, one conversion, and in each lane
// W = W + w, then S = S + v * w (a multiplication and an addition, or on the avx2_fma path one
// fused instruction), so every lane adds in the plain path's order and rounds as it does.
// Registers: the lanes' weight addresses (weights + 4 * centre; 4 or 8), the four negated
// samples in rotation, and the ring position.
//
// Why it exists: on the AMD EPYC (Zen 3) of the bench machine, January 2027, one pinned core,
// 6 rounds of 3 repetitions in alternating order, the bench rows smooth16/path_<name>/radius:<r>
// on the 2048 x 2048 scene took (median ms, avx2_compiled / avx2 / avx2_fma):
//   radius 3:  66.3 / 60.3 / 59.6
//   radius 5: 144.1 / 137.6 / 131.0
//   radius 8: 349.0 / 318.8 / 293.2
// The assembly is 4 to 10 % faster than the compiled loop, and the fused form 5 to 8 % faster
// again at radius 5 and 8 (1 to 2 % at radius 3, within the noise). At radius 1 and 2, where
// the three run the same code, they lay within 1.5 % of each other (2.5 % in an earlier run).
//
// The ring is read 4 entries ahead of the step that needs them (the rotation loads the next
// lane's sample at the end of a step), so the last loads of a row may read up to 4 entries past
// it: the tiles leave that many unused (kRingSlack). They are never used.
//
// The loops take the radius r and run its 2r + 1 steps of a window row: 4 a round while 4 are
// left, then a tail of 1 or 3, which is right only for an odd count; the two-group loop starts
// its rounds 4 steps in, so it needs at least 5. Odd by construction; r >= 2 is checked once a
// call where the radius is not known at compile time (SmoothPlaneInRowPairs) and by a
// static_assert where it is (SmoothTile).
template <bool kFusedProducts>
struct Avx2AssemblyLanes : Avx2Lanes {
    static constexpr bool kRowsInAssembly = true;
#define QUORVANE_WEIGHTS(x, lane0, lane1, lane2, lane3, ea, eb, ec, ed)               \
    "vmovss (%[" lane0 "],%[" ea "]), %x[" x "]\n\t"                                  \
    "vinsertps $0x10, (%[" lane1 "],%[" eb "]), %x[" x "], %x[" x "]\n\t"             \
    "vinsertps $0x20, (%[" lane2 "],%[" ec "]), %x[" x "], %x[" x "]\n\t"             \
    "vinsertps $0x30, (%[" lane3 "],%[" ed "]), %x[" x "], %x[" x "]\n\t"             \
    "vcvtps2pd %x[" x "], %[" x "]\n\t"
#define QUORVANE_SUMS(x, weightSum, weightedSum)                                      \
    "vaddpd %[" x "], %[" weightSum "], %[" weightSum "]\n\t"                         \
    "vmulpd %[value], %[" x "], %[" x "]\n\t"                                         \
    "vaddpd %[" x "], %[" weightedSum "], %[" weightedSum "]\n\t"
    // The same sums with S + v * w fused (the avx2_fma path).
#define QUORVANE_FUSED_SUMS(x, weightSum, weightedSum)                                \
    "vaddpd %[" x "], %[" weightSum "], %[" weightSum "]\n\t"                         \
    "vfmadd231pd %[value], %[" x "], %[" weightedSum "]\n\t"
    // One step of both rows: window column `at` / 8, lanes reading e_a .. e_d; then e_a, whose
    // last use this was, takes the sample 4 entries on (`next`). SUMS is one of the two forms
    // above.
#define QUORVANE_PAIR_STEP(SUMS, at, ea, eb, ec, ed, next)                            \
    "vmovupd " at "(%[ring]), %[value]\n\t"                                           \
    QUORVANE_WEIGHTS("wa", "a0", "a1", "a2", "a3", ea, eb, ec, ed)                    \
    QUORVANE_WEIGHTS("wb", "b0", "b1", "b2", "b3", ea, eb, ec, ed)                    \
    "movq %c[negated]+" next "(%[ring]), %[" ea "]\n\t"                               \
    SUMS("wa", "Wa", "Sa")                                                            \
    SUMS("wb", "Wb", "Sb")
#define QUORVANE_ONE_STEP(SUMS, at, ea, eb, ec, ed, next)                             \
    "vmovupd " at "(%[ring]), %[value]\n\t"                                           \
    QUORVANE_WEIGHTS("wa", "a0", "a1", "a2", "a3", ea, eb, ec, ed)                    \
    "movq %c[negated]+" next "(%[ring]), %[" ea "]\n\t"                               \
    SUMS("wa", "Wa", "Sa")
#define QUORVANE_SECOND_STEP(SUMS, at, ea, eb, ec, ed, next)                          \
    "vmovupd " at "(%[ring]), %[value]\n\t"                                           \
    QUORVANE_WEIGHTS("wb", "b0", "b1", "b2", "b3", ea, eb, ec, ed)                    \
    "movq %c[negated]+" next "(%[ring]), %[" ea "]\n\t"                               \
    SUMS("wb", "Wb", "Sb")
    // The row loop around the steps: 4 steps a round while 4 are left, then the rest. `left`
    // counts the steps and is odd (2r + 1, or 2r + 1 - 4 in the two-group row below), so the
    // rounds leave 1 or 3. The negated samples start at the row's first 4 entries
    // (QUORVANE_FIRST_SAMPLES).
#define QUORVANE_FIRST_SAMPLES                                                        \
    "movq %c[negated](%[ring]), %[e0]\n\t"                                            \
    "movq %c[negated]+8(%[ring]), %[e1]\n\t"                                          \
    "movq %c[negated]+16(%[ring]), %[e2]\n\t"                                         \
    "movq %c[negated]+24(%[ring]), %[e3]\n\t"
#define QUORVANE_STEPS(STEP, SUMS)                                                    \
    "cmpq $4, %[left]\n\t"                                                            \
    "jl 2f\n\t"                                                                       \
    ".p2align 5\n"                                                                    \
    "1:\n\t"                                                                          \
    STEP(SUMS, "0", "e0", "e1", "e2", "e3", "32")                                     \
    STEP(SUMS, "8", "e1", "e2", "e3", "e0", "40")                                     \
    STEP(SUMS, "16", "e2", "e3", "e0", "e1", "48")                                    \
    STEP(SUMS, "24", "e3", "e0", "e1", "e2", "56")                                    \
    "addq $32, %[ring]\n\t"                                                           \
    "subq $4, %[left]\n\t"                                                            \
    "cmpq $4, %[left]\n\t"                                                            \
    "jge 1b\n"                                                                        \
    "2:\n\t"                                                                          \
    STEP(SUMS, "0", "e0", "e1", "e2", "e3", "32")                                     \
    "cmpq $1, %[left]\n\t"                                                            \
    "je 3f\n\t"                                                                       \
    STEP(SUMS, "8", "e1", "e2", "e3", "e0", "40")                                     \
    STEP(SUMS, "16", "e2", "e3", "e0", "e1", "48")                                    \
    "3:"
#define QUORVANE_ROW(STEP, SUMS) QUORVANE_FIRST_SAMPLES QUORVANE_STEPS(STEP, SUMS)
    // The operands of a loop over 8 lanes (AddPairRow, AddOneRowOfTwoGroups): the lanes' weight
    // addresses a0..a3 and b0..b3 with their sums Wa, Sa and Wb, Sb, the temporaries, the
    // negated samples, the ring position and the steps left; further inputs after them.
#define QUORVANE_EIGHT_LANES(...)                                                     \
    : [value] "=&x"(value), [wa] "=&x"(wa), [wb] "=&x"(wb), [Wa] "+x"(*weightSumA),   \
      [Sa] "+x"(*weightedSumA), [Wb] "+x"(*weightSumB), [Sb] "+x"(*weightedSumB),     \
      [e0] "=&r"(e0), [e1] "=&r"(e1), [e2] "=&r"(e2), [e3] "=&r"(e3),                 \
      [ring] "+r"(ring), [left] "+m"(left)                                            \
    : [a0] "r"(a[0]), [a1] "r"(a[1]), [a2] "r"(a[2]), [a3] "r"(a[3]), [b0] "r"(b[0]), \
      [b1] "r"(b[1]), [b2] "r"(b[2]), [b3] "r"(b[3]),                                 \
      [negated] "i"(kRingHalf * 8) __VA_ARGS__                                        \
    : "memory", "cc"
    // The 2r + 1 terms of one source row for the two output rows of a pair: `a` and `b` are the
    // lanes' weight addresses of the first and the second row, `ring` the row's doubles at the
    // group's first column minus r (the negated samples kRingHalf doubles on).
    [[gnu::always_inline]] static void AddPairRow(ptrdiff_t radius, const double* ring,
                                                  const uintptr_t* a, const uintptr_t* b,
                                                  Doubles* weightSumA, Doubles* weightedSumA,
                                                  Doubles* weightSumB, Doubles* weightedSumB) {
        Doubles value, wa, wb;
        int64_t e0, e1, e2, e3;
        ptrdiff_t left = 2 * radius + 1;
        if constexpr (kFusedProducts)
            asm(QUORVANE_ROW(QUORVANE_PAIR_STEP, QUORVANE_FUSED_SUMS) QUORVANE_EIGHT_LANES());
        else
            asm(QUORVANE_ROW(QUORVANE_PAIR_STEP, QUORVANE_SUMS) QUORVANE_EIGHT_LANES());
    }
    // The same for one output row (the first row of a pair's window, or the last). Its two
    // sums wait on each other's additions step after step, so it takes the unfused form on
    // both paths: the fused one would lengthen that chain (4 cycles a step against 3 on the
    // processors measured).
    [[gnu::always_inline]] static void AddOneRow(ptrdiff_t radius, const double* ring,
                                                 const uintptr_t* a, Doubles* weightSum,
                                                 Doubles* weightedSum) {
        Doubles value, wa;
        int64_t e0, e1, e2, e3;
        ptrdiff_t left = 2 * radius + 1;
        asm(QUORVANE_ROW(QUORVANE_ONE_STEP, QUORVANE_SUMS)
            : [value] "=&x"(value), [wa] "=&x"(wa), [Wa] "+x"(*weightSum),
              [Sa] "+x"(*weightedSum), [e0] "=&r"(e0), [e1] "=&r"(e1), [e2] "=&r"(e2),
              [e3] "=&r"(e3), [ring] "+r"(ring), [left] "+m"(left)
            : [a0] "r"(a[0]), [a1] "r"(a[1]), [a2] "r"(a[2]), [a3] "r"(a[3]),
              [negated] "i"(kRingHalf * 8)
            : "memory", "cc");
    }
    // One source row of one output row for two neighbouring groups, the first group's lanes
    // at `a`, the second's (4 columns on) at `b`: the row a pair's first output row alone
    // reads (its window's first), or its second alone (the last). The second group runs 4
    // steps behind the first, so that at each step both groups' lanes read the same 4
    // samples: the same negated samples in rotation and one load of the doubles serve both,
    // and the two groups' sums, independent, wait on no one addition after another as a
    // lone group's do (about 8 % of the time at radius 3). Steps: 4 of the first group alone,
    // 2r + 1 - 4 of both, 4 of the second alone (from `tail`, the ring 2r + 1 entries on).
    [[gnu::always_inline]] static void AddOneRowOfTwoGroups(
        ptrdiff_t radius, const double* ring, const uintptr_t* a, const uintptr_t* b,
        Doubles* weightSumA, Doubles* weightedSumA, Doubles* weightSumB, Doubles* weightedSumB) {
        Doubles value, wa, wb;
        int64_t e0, e1, e2, e3;
        const ptrdiff_t size = 2 * radius + 1;
        ptrdiff_t left = size - 4;
        const double* const tail = ring + size;
#define QUORVANE_TWO_GROUPS(SUMS)                                                     \
    QUORVANE_FIRST_SAMPLES                                                            \
    QUORVANE_ONE_STEP(QUORVANE_SUMS, "0", "e0", "e1", "e2", "e3", "32")               \
    QUORVANE_ONE_STEP(QUORVANE_SUMS, "8", "e1", "e2", "e3", "e0", "40")               \
    QUORVANE_ONE_STEP(QUORVANE_SUMS, "16", "e2", "e3", "e0", "e1", "48")              \
    QUORVANE_ONE_STEP(QUORVANE_SUMS, "24", "e3", "e0", "e1", "e2", "56")              \
    "addq $32, %[ring]\n\t"                                                          \
    QUORVANE_STEPS(QUORVANE_PAIR_STEP, SUMS)                                          \
    "\n\tmovq %[tail], %[ring]\n\t"                                                  \
    QUORVANE_FIRST_SAMPLES                                                            \
    QUORVANE_SECOND_STEP(QUORVANE_SUMS, "0", "e0", "e1", "e2", "e3", "32")            \
    QUORVANE_SECOND_STEP(QUORVANE_SUMS, "8", "e1", "e2", "e3", "e0", "40")            \
    QUORVANE_SECOND_STEP(QUORVANE_SUMS, "16", "e2", "e3", "e0", "e1", "48")           \
    QUORVANE_SECOND_STEP(QUORVANE_SUMS, "24", "e3", "e0", "e1", "e2", "56")
        if constexpr (kFusedProducts)
            asm(QUORVANE_TWO_GROUPS(QUORVANE_FUSED_SUMS) QUORVANE_EIGHT_LANES(, [tail] "m"(tail)));
        else
            asm(QUORVANE_TWO_GROUPS(QUORVANE_SUMS) QUORVANE_EIGHT_LANES(, [tail] "m"(tail)));
#undef QUORVANE_TWO_GROUPS
    }
#undef QUORVANE_EIGHT_LANES
#undef QUORVANE_ROW
#undef QUORVANE_STEPS
#undef QUORVANE_FIRST_SAMPLES
#undef QUORVANE_SECOND_STEP
#undef QUORVANE_ONE_STEP
#undef QUORVANE_PAIR_STEP
#undef QUORVANE_FUSED_SUMS
#undef QUORVANE_SUMS
#undef QUORVANE_WEIGHTS
};

static_assert(RowPairLanes<Avx2AssemblyLanes<false>> && RowPairLanes<Avx2AssemblyLanes<true>>);

}  // namespace

void RangeSmooth16Avx2IndexBlocks(const RangeSmooth16Plane& plane) {
    SmoothPlaneInIndexBlocks<Avx2Lanes>(plane);
}

void RangeSmooth16Avx2FromSource(const RangeSmooth16Plane& plane) {
    SmoothPlaneFromSource<Avx2Lanes>(plane);
}

void RangeSmooth16Avx2RowPairs(const RangeSmooth16Plane& plane) {
    SmoothPlaneInRowPairs<Avx2AssemblyLanes<false>>(plane);
}

void RangeSmooth16Avx2FmaRowPairs(const RangeSmooth16Plane& plane) {
    SmoothPlaneInRowPairs<Avx2AssemblyLanes<true>>(plane);
}
