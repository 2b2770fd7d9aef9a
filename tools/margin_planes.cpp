/*
 * Translates border modes to and from text, finds the picture sample that a margin position
 * repeats, and computes the bytes a plane with margins takes.
 */
#include "tools/margin_planes.h"

namespace quorvane_run {

bool ParseBorderMode(const std::string& text, BorderMode* mode) {
    if (text == "replicate") *mode = BorderMode::kReplicate;
    else if (text == "mirror") *mode = BorderMode::kMirror;
    else if (text == "zero") *mode = BorderMode::kZero;
    else return false;
    return true;
}

const char* BorderModeName(BorderMode mode) {
    switch (mode) {
        case BorderMode::kReplicate: return "replicate";
        case BorderMode::kMirror: return "mirror";
        case BorderMode::kZero: return "zero";
    }
    return "?";
}

// Returns -1 when the position has no source sample, as in zero mode; an index inside the picture
// maps to itself whatever the mode.
int BorderSourceIndex(int index, int count, BorderMode mode) {
    if (index >= 0 && index < count) return index;
    switch (mode) {
        case BorderMode::kReplicate:
            return index < 0 ? 0 : count - 1;
        case BorderMode::kZero:
            return -1;
        case BorderMode::kMirror: {
            // Reflection about the first and the last sample repeats with period 2 (count - 1),
            // so a margin wider than the picture keeps folding back into it.
            if (count == 1) return 0;
            // For count 4 the period is 6: index -2 leaves remainder -2, becomes 4 and folds to 2;
            // index 4 folds to 2 as well, so the edge sample is not repeated.
            const long long period = 2ll * (count - 1);
            long long folded = index % period;
            if (folded < 0) folded += period;
            return int(folded < count ? folded : period - folded);
        }
    }
    return -1;
}

// Works in double, since int sums and products could overflow for huge sizes.
double MarginPlaneBytes(int width, int height, const Margins& margins, size_t sampleBytes) {
    return (double(margins.left) + width + margins.right) *
           (double(margins.top) + height + margins.bottom) * double(sampleBytes);
}

}  // namespace quorvane_run
