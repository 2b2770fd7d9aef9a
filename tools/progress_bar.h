// A progress bar on standard error, shown only when standard error is a terminal and the
// work has taken more than a moment. It is driven by a count the work advances: the host
// routines the module calls (counted by the test host), the bands finished so far, or the rows
// of a picture file read or written (whose total is known once the file's header is).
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
    // The total polled as well: nothing is drawn while it is 0.
    ProgressBar(std::string label, std::function<long()> total, std::function<long()> done);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

private:
    void Watch();
    void Draw(long done, long total) const;

    std::string label_;
    std::function<long()> total_;
    std::function<long()> done_;
    std::atomic<bool> stop_{false};
    bool shown_ = false;
    std::thread watcher_;
};

}  // namespace quorvane_run
