// A progress bar on standard error, shown only when standard error is a terminal and the
// work has taken more than a moment. It is driven by a count the work advances: the host
// routines the module calls (counted by the test host) or the bands finished so far.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quorvane_run {

class ProgressBar {
public:
    // done() is polled from a thread of the bar's own and must be safe to call from there.
    ProgressBar(std::string label, long total, std::function<long()> done);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

private:
    void Watch();
    void Draw(long done) const;

    std::string label_;
    long total_;
    std::function<long()> done_;
    std::atomic<bool> stop_{false};
    bool shown_ = false;
    std::thread watcher_;
};

}  // namespace quorvane_run
