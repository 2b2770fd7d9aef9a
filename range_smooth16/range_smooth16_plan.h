// Which method serves a request of the 16-bit range-weighted smoothing, and which code path runs
// it: one pure function of the request's radius and counts and of an instruction-set level.
// Every method and every path gives the same bits; the switch constants below decide only the
// speed, except where they follow the contract (radius 0, empty rectangles, negative radii).
#pragma once

#include <cstdint>

#include "base/cpu_dispatch.h"
#include "range_smooth16/range_smooth16_kernels.h"

enum class RangeSmooth16Method {
    kNothing,           // rows or columns <= 0 at a radius other than 0: nothing read or written
    kHostCopy,          // radius 0: the host's rectangle copy, whatever the counts
    kEmptyWindows,      // a negative radius: every window empty, every output 0 (0 / 0), nothing
                        // read
    kIndexBlocks,       // radius 1 (range_smooth16_index_blocks.h)
    kRowPairRing,       // radius 2 to 32 (range_smooth16_row_pairs.h)
    kBlocksFromSource,  // radius 33 and more (range_smooth16_source_blocks.h)
};

const char* RangeSmooth16MethodName(RangeSmooth16Method method);

struct RangeSmooth16Plan {
    RangeSmooth16Method method;
    // The entry of kRangeSmooth16Paths that runs the method; "none" where the module runs no
    // code path (nothing, the host's copy, the empty windows).
    const char* pathName;
    // The entry's function for the method; nullptr where no code path runs.
    RangeSmooth16Kernel kernel;
};

// Radius 1 goes to the index blocks, radius 2 to the ring: a block of 8 (SSE2) or 16 (AVX2)
// columns of one row keeps twice the sums in flight of a group of the ring, and a window of 9
// terms leaves two output rows little to share. Measured on the AMD EPYC (Zen 3) of the bench
// machine, January 2027, one pinned core, 6 rounds of 3 repetitions in alternating order, the
// bench rows smooth16/path_sse2 and smooth16/path_avx2_fma on the 2048 x 2048 scene against the
// same paths with the other method put in (a build for the measurement alone), median ms:
//   radius 1, index blocks / ring of row pairs: SSE2 22.1 / 24.8, AVX2 15.1 / 19.5
//   radius 2, ring of row pairs / index blocks: SSE2 52.9 / 59.2, AVX2 38.0 / 40.3
// Changes only the speed.
constexpr int32_t kIndexBlocksLargestRadius = 1;
// The largest radius of the ring of row pairs: a bound of its scratch, not a measurement. The
// ring of 72 KiB on the stack holds the 2r + 2 widened rows of one group of 4 columns up to
// radius 32; above, the blocks read the source directly. Changes only the speed.
constexpr int32_t kRowPairRingLargestRadius = 32;

// The method for a request and the entry of kRangeSmooth16Paths that a processor of level `isa`
// runs it with. Pure: asks no processor, reads no plane, calls no host routine.
RangeSmooth16Plan PlanRangeSmooth16(int32_t radius, int32_t rows, int32_t columns, Isa isa);

// The function of a code path for one method of the plan; nullptr for the methods that run no
// code path.
RangeSmooth16Kernel RangeSmooth16StrategyOf(const RangeSmooth16Strategies& strategies,
                                            RangeSmooth16Method method);
