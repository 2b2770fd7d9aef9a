// The time a command spends in its routine, for --time and the demo's table.
#pragma once

namespace quorvane_run {

struct RoutineTiming {
    double wallSeconds = 0;     // from each channel's first routine call to its last return, summed
    double routineSeconds = 0;  // inside the routine calls alone, summed over bands and channels
    long calls = 0;             // routine calls made
    int bands = 0, channels = 0;
    double outputSamples = 0;   // samples the routine computed (the diffusion's: once per step)
};

}  // namespace quorvane_run
