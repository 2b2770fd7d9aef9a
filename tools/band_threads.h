// Work split into disjoint bands of rows, run on several threads. The routines are reentrant
// and every band writes only its own destination rows; the rows a band's windows read above
// and below it come from the shared source plane, that is, from the picture itself.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

namespace quorvane_run {

struct RowBand {
    int firstRow = 0;
    int rowCount = 0;
};

// The number of threads the tool uses when none is asked for: every CPU the process may run on.
int AllCores();

// Splits rows into at most `bands` bands of nearly equal height (none empty).
std::vector<RowBand> SplitIntoBands(int rows, int bands);

// Runs work(band) for every band, on up to `threads` threads at once; returns when all are
// done. finishedBands counts the bands as they finish (for the progress bar).
void RunBands(const std::vector<RowBand>& bands, int threads,
              const std::function<void(const RowBand&)>& work,
              std::atomic<long>* finishedBands);

// Runs stepWork(bandIndex, step) for steps 0 .. steps-1, one thread per band; no band starts a
// step before every band has finished the one before (a barrier between steps).
void RunBandsInLockstep(const std::vector<RowBand>& bands, int steps,
                        const std::function<void(size_t bandIndex, int step)>& stepWork);

}  // namespace quorvane_run
