/*
 * Polls a count from a background thread and redraws one line on standard error with it. The
 * constructor starts that thread, and the destructor stops and joins it before the closing draw,
 * so shown_ needs no lock and two draws cannot overlap.
 */
#include "tools/progress_bar.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace quorvane_run {

namespace {
constexpr auto kQuietStart = std::chrono::milliseconds(500);  // short work shows no bar
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;
}  // namespace

ProgressBar::ProgressBar(std::string label, long total, std::function<long()> done)
    : label_(std::move(label)), total_(total), done_(std::move(done)) {
    if (total_ > 0 && isatty(STDERR_FILENO)) watcher_ = std::thread([this] { Watch(); });
}

ProgressBar::~ProgressBar() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (shown_) {
        Draw(total_);
        std::fputc('\n', stderr);
    }
}

void ProgressBar::Watch() {
    const auto start = std::chrono::steady_clock::now();
    while (!stop_) {
        std::this_thread::sleep_for(kRedrawPeriod);
        if (stop_ || std::chrono::steady_clock::now() - start < kQuietStart) continue;
        shown_ = true;
        Draw(done_());
    }
}

void ProgressBar::Draw(long done) const {
    // A count past the total would overrun 100%. The total is above 0 here, as the thread starts
    // only then: 50 of 200 fills 10 of 40 cells.
    if (done > total_) done = total_;
    const int filled = int(kBarWidth * done / total_);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3ld%%", label_.c_str(), bar, 100 * done / total_);
    std::fflush(stderr);
}

}  // namespace quorvane_run
