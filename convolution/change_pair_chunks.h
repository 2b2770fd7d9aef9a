// The change lists of all kernel rows regrouped for the vector steps: pairs are joined two by
// two into duos, one multiply-add of two 16-bit products per 32-bit lane, and the duos are
// gathered into groups whose 32-bit lane sums cannot overflow.
//
// A vector lane multiplies signed 16-bit values, so a sample s (0 to 65535) enters as
// s - 32768; the missing 32768 x d of every pair is the group's bias, added once per column in
// 64 bits. With |s - 32768| <= 32768, a group whose changes have absolute values summing to at
// most 65535 keeps every partial lane sum within 65535 x 32768 < 2^31, whatever the order.
#pragma once

#include <cstddef>
#include <cstdint>

// What the group rule allows: the sum of |d| over one duo and over one group.
constexpr int32_t kLargestGroupChangeSum = 65535;
// Pairs d x s with s - 32768 in signed 16 bits; see above.
constexpr int32_t kSampleBias = 32768;

// Two pairs of the lists, for output column 0. A lone pair has a partner with change 0 that
// reads the same samples, so a duo never reads outside the lists' footprint.
struct ChangeDuo {
    const uint16_t* first;   // topLeft + k x stride + o of the first pair
    const uint16_t* second;  // likewise for the second pair
    int32_t changes;         // first change in the low 16 bits, second in the high 16 bits
};

struct DuoGroup {
    int32_t firstDuo;
    int32_t duoCount;
    int64_t bias;  // kSampleBias x the sum of the group's changes
};

// 1024 duos and as many groups: 40 KiB of the call's stack per chunk.
constexpr int32_t kChunkDuos = 1024;

struct DuoChunk {
    ChangeDuo duos[kChunkDuos];
    DuoGroup groups[kChunkDuos];
    int32_t duoCount;
    int32_t groupCount;
};

// Where the walk through the lists stands between chunks.
struct ChangeListWalk {
    const uint16_t* topLeft;
    ptrdiff_t sourceStride;      // samples
    int32_t kernelRows;
    int32_t rowsStarted;         // kernel rows whose count has been read
    const uint16_t* rowSamples;  // the current kernel row's samples for output column 0
    int32_t pairsLeft;           // pairs of the current row not yet taken
    const int16_t* next;         // the next value of the lists
    bool hasPending;             // a pair waits for a partner
    const uint16_t* pendingSamples;
    int32_t pendingChange;
};

ChangeListWalk StartChangeListWalk(const uint16_t* topLeft, ptrdiff_t sourceStride,
                                   int32_t kernelRows, const int16_t* changes);

// Fills the chunk with the next duos of the walk; false when no pair was left. Pairs with
// change 0 add nothing and are left out.
bool FillDuoChunk(ChangeListWalk& walk, DuoChunk& chunk);
