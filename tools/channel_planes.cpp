/*
 * Chooses the channels to filter and checks the margin plane's size; FilterChannels calls both,
 * the size check before it copies the input or allocates the destination.
 */
#include "tools/channel_planes.h"

#include <cmath>

namespace quorvane_run {

std::vector<int> ChannelsToFilter(const Picture& picture, bool filterAlpha) {
    std::vector<int> channels;
    for (int channel = 0; channel < picture.channels; ++channel)
        if (filterAlpha || !picture.HasAlpha() || channel != picture.AlphaChannel())
            channels.push_back(channel);
    return channels;
}

bool CheckPlaneSize(const Picture& picture, const Margins& margins, size_t sampleBytes,
                    std::string* error) {
    const double bytes = MarginPlaneBytes(picture.width, picture.height, margins, sampleBytes);
    // A plane of exactly the limit passes, and the error text is left untouched on success.
    if (bytes <= kMaximumPlaneBytes) return true;
    *error = "the margin of " + std::to_string(margins.top) + " samples makes a plane of " +
             std::to_string(std::llround(bytes / 1048576.0)) +
             " MiB, more than the tool's limit of 2048 MiB (choose a smaller radius or kernel)";
    return false;
}

}  // namespace quorvane_run
