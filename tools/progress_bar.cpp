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
    : ProgressBar(std::move(label), [total] { return total; }, std::move(done)) {}

ProgressBar::ProgressBar(std::string label, std::function<long()> total, std::function<long()> done)
    : label_(std::move(label)), total_(std::move(total)), done_(std::move(done)) {
    if (isatty(STDERR_FILENO)) watcher_ = std::thread([this] { Watch(); });
}

ProgressBar::~ProgressBar() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (shown_) {
        Draw(done_(), total_());
        std::fputc('\n', stderr);
    }
}

void ProgressBar::Watch() {
    const auto start = std::chrono::steady_clock::now();
    while (!stop_) {
        std::this_thread::sleep_for(kRedrawPeriod);
        if (stop_ || std::chrono::steady_clock::now() - start < kQuietStart) continue;
        const long total = total_();
        if (total <= 0) continue;
        shown_ = true;
        Draw(done_(), total);
    }
}

void ProgressBar::Draw(long done, long total) const {
    if (total <= 0) return;
    if (done > total) done = total;
    const int filled = int(kBarWidth * done / total);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3ld%%", label_.c_str(), bar, 100 * done / total);
    std::fflush(stderr);
}

}  // namespace quorvane_run
