// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// How many workers a batch runs, and their threads (worker_pool.h).
#include "tools/redeye/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace redeye_tool {

// Measured on 116 photos (29 photos four times, 0.3 to 16 megapixels) with
// --detect on 15 cores: one worker 18.5 s, 2 9.5 s, 4 5.3 s, 6 4.4 s, 8 3.8 s,
// 10 3.6 s, 12 3.2 s, 15 3.2-3.7 s (the machine shared); so one a core. A
// picture's own memory is kept within the budget by MemoryBudget; the count
// only keeps the workers' fixed memory within it too.
unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned DefaultWorkerCount(unsigned cores, uint64_t budgetBytes)
{
    const uint64_t held = budgetBytes / kWorkerMemory;
    return static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(cores, held)));
}

unsigned WorkerCount(int requested, size_t total, uint64_t budgetBytes)
{
    const unsigned workers =
        requested > 0 ? static_cast<unsigned>(requested) : DefaultWorkerCount(UsableCores(), budgetBytes);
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
