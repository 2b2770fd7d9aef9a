/*
 * Turns the per-row pair lists into chunks of duos that the vector steps can sum in 32-bit lanes.
 * The caller starts a walk once and then refills one chunk until a fill returns false. The walk
 * carries the read position and a pair still waiting for its partner from fill to fill, so duos
 * may join pairs of different kernel rows, while groups start afresh in each chunk.
 */
#include "convolution/change_pair_chunks.h"

namespace {

int32_t Magnitude(int32_t change) { return change < 0 ? -change : change; }

// The next pair of the lists as the samples it reads for output column 0 and its change;
// false after the last kernel row.
bool TakeNextPair(ChangeListWalk& walk, const uint16_t** samples, int32_t* change) {
    // A loop, since several rows in a row may have a count of zero or less; each is passed over
    // after its count alone is read.
    while (walk.pairsLeft <= 0) {
        if (walk.rowsStarted >= walk.kernelRows) return false;
        walk.rowSamples = walk.topLeft + ptrdiff_t(walk.rowsStarted) * walk.sourceStride;
        ++walk.rowsStarted;
        walk.pairsLeft = *walk.next++;  // a negative count holds no pairs
    }
    *samples = walk.rowSamples + walk.next[0];
    *change = walk.next[1];
    walk.next += 2;
    --walk.pairsLeft;
    return true;
}

// Appends one duo, opening a new group when the current one cannot take its changes.
void AppendDuo(DuoChunk& chunk, int32_t& groupChangeSum, const uint16_t* first,
               int32_t firstChange, const uint16_t* second, int32_t secondChange) {
    const int32_t changeSum = Magnitude(firstChange) + Magnitude(secondChange);
    // With duo sums 50000 and then 20000, 70000 exceeds 65535, so the second duo opens a group of
    // its own.
    if (chunk.groupCount == 0 || groupChangeSum + changeSum > kLargestGroupChangeSum) {
        chunk.groups[chunk.groupCount++] = DuoGroup{chunk.duoCount, 0, 0};
        groupChangeSum = 0;
    }
    DuoGroup& group = chunk.groups[chunk.groupCount - 1];
    ++group.duoCount;
    group.bias += int64_t(kSampleBias) * (firstChange + secondChange);
    groupChangeSum += changeSum;
    // Going through uint16_t keeps a negative first change out of the upper half: -1 and 2 pack to
    // 0x0002FFFF.
    const uint32_t packed =
        uint32_t(uint16_t(firstChange)) | (uint32_t(uint16_t(secondChange)) << 16);
    chunk.duos[chunk.duoCount++] = ChangeDuo{first, second, int32_t(packed)};
}

}  // namespace

ChangeListWalk StartChangeListWalk(const uint16_t* topLeft, ptrdiff_t sourceStride,
                                   int32_t kernelRows, const int16_t* changes) {
    ChangeListWalk walk{};
    walk.topLeft = topLeft;
    walk.sourceStride = sourceStride;
    walk.kernelRows = kernelRows;
    walk.next = changes;
    return walk;
}

bool FillDuoChunk(ChangeListWalk& walk, DuoChunk& chunk) {
    chunk.duoCount = 0;
    chunk.groupCount = 0;
    int32_t groupChangeSum = 0;
    // A pass appends at most one duo, and a group opens only with a duo, so neither array can
    // overrun.
    while (chunk.duoCount < kChunkDuos) {
        const uint16_t* samples;
        int32_t change;
        if (!TakeNextPair(walk, &samples, &change)) {
            if (walk.hasPending) {
                AppendDuo(chunk, groupChangeSum, walk.pendingSamples, walk.pendingChange,
                          walk.pendingSamples, 0);
                walk.hasPending = false;
            }
            break;
        }
        if (change == 0) continue;
        if (!walk.hasPending) {
            walk.pendingSamples = samples;
            walk.pendingChange = change;
            walk.hasPending = true;
        } else if (Magnitude(walk.pendingChange) + Magnitude(change) <= kLargestGroupChangeSum) {
            AppendDuo(chunk, groupChangeSum, walk.pendingSamples, walk.pendingChange, samples,
                      change);
            walk.hasPending = false;
        } else {
            // Two changes of -32768 would overflow one lane: the waiting pair goes alone.
            AppendDuo(chunk, groupChangeSum, walk.pendingSamples, walk.pendingChange,
                      walk.pendingSamples, 0);
            walk.pendingSamples = samples;
            walk.pendingChange = change;
        }
    }
    return chunk.duoCount > 0;
}
