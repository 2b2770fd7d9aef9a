#include "tools/band_threads.h"

#include <sched.h>

#include <barrier>
#include <thread>

namespace quorvane_run {

int AllCores() {
    // The CPUs this process may run on (taskset, a container's CPU set), not those the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : int(cores);
}

std::vector<RowBand> SplitIntoBands(int rows, int bands) {
    std::vector<RowBand> result;
    if (rows <= 0) return result;
    if (bands > rows) bands = rows;
    if (bands < 1) bands = 1;
    int first = 0;
    for (int i = 0; i < bands; ++i) {
        // Each end comes from the total, so rounding never accumulates: 10 rows in 4 bands end at
        // 2, 5, 7 and 10. The product is 64-bit to avoid overflow.
        const int next = int((long long)rows * (i + 1) / bands);
        result.push_back(RowBand{first, next - first});
        first = next;
    }
    return result;
}

void RunBands(const std::vector<RowBand>& bands, int threads,
              const std::function<void(const RowBand&)>& work, std::atomic<long>* finishedBands) {
    std::atomic<size_t> nextBand{0};
    auto worker = [&] {
        // The atomic increment hands each index to one thread.
        for (size_t i = nextBand++; i < bands.size(); i = nextBand++) {
            work(bands[i]);
            if (finishedBands != nullptr) ++*finishedBands;
        }
    };
    if (threads <= 1 || bands.size() <= 1) {
        worker();
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads && size_t(t) < bands.size(); ++t) pool.emplace_back(worker);
    for (std::thread& thread : pool) thread.join();
}

void RunBandsInLockstep(const std::vector<RowBand>& bands, int steps,
                        const std::function<void(size_t bandIndex, int step)>& stepWork) {
    if (bands.size() <= 1) {
        for (size_t band = 0; band < bands.size(); ++band)
            for (int step = 0; step < steps; ++step) stepWork(band, step);
        return;
    }
    // The barrier expects one arrival per band, so every band needs its own thread.
    std::barrier stepDone(std::ptrdiff_t(bands.size()));
    std::vector<std::thread> pool;
    for (size_t band = 0; band < bands.size(); ++band)
        pool.emplace_back([&, band] {
            for (int step = 0; step < steps; ++step) {
                stepWork(band, step);
                stepDone.arrive_and_wait();
            }
        });
    for (std::thread& thread : pool) thread.join();
}

}  // namespace quorvane_run
