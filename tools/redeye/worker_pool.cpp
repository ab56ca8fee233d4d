#include "tools/redeye/worker_pool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace redeye_tool {

namespace {

// Measured on 29 photos of 0.3 to 16 megapixels with --detect on 15 cores:
// 4 to 8 workers took 2.7 to 3.5 s, one a core 3.7 s, one 12.2 s. More
// workers than that wait on memory rather than compute.
constexpr unsigned kDefaultWorkers = 6;

}  // namespace

unsigned WorkerCount(int requested, size_t total)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = requested > 0 ? static_cast<unsigned>(requested) : std::min(cores, kDefaultWorkers);
    return std::max(1u, static_cast<unsigned>(std::min<size_t>(workers, total)));
}

void RunOnThreads(unsigned count, const std::function<void()>& body)
{
    std::mutex mutex;
    std::exception_ptr first;
    const auto guarded = [&]() {
        try {
            body();
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!first) {
                first = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    try {
        for (unsigned t = 1; t < count; ++t) {
            threads.emplace_back(guarded);
        }
    } catch (...) {
        // Fewer threads than asked for: the ones started and this one do the work.
    }
    guarded();
    for (std::thread& t : threads) {
        t.join();
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace redeye_tool
