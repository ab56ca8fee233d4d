// The workers of a batch: each thread builds its own worker (its own library
// and detector objects) and then takes the inputs in turn, in input order.
#ifndef REDEYE_TOOLS_REDEYE_WORKER_POOL_H
#define REDEYE_TOOLS_REDEYE_WORKER_POOL_H

#include <atomic>
#include <cstddef>
#include <functional>

namespace redeye_tool {

// The number of workers for total inputs: requested when positive, else the
// default (one a core, at most 6), and never more than there are inputs.
unsigned WorkerCount(int requested, size_t total);

// Runs body on count threads (the calling thread is one of them) and returns
// when all have ended. An exception that leaves body is thrown again here,
// after every thread has ended.
void RunOnThreads(unsigned count, const std::function<void()>& body);

// Each thread calls makeWorker() once and then worker(i) for the inputs it
// takes, i = 0 .. total - 1, each exactly once.
template <class MakeWorker>
void RunWorkers(unsigned count, size_t total, MakeWorker makeWorker)
{
    std::atomic<size_t> next{0};
    RunOnThreads(count, [&]() {
        auto worker = makeWorker();
        for (size_t i = next++; i < total; i = next++) {
            worker(i);
        }
    });
}

}  // namespace redeye_tool

#endif
