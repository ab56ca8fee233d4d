// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The workers of a batch: how many there are, and their threads; each thread
// builds its own worker (its own library and detector objects) and then takes
// the inputs in turn, in input order.
#ifndef REDEYE_TOOLS_REDEYE_WORKER_POOL_H
#define REDEYE_TOOLS_REDEYE_WORKER_POOL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "photo/picture/memory_budget.h"

namespace redeye_tool {

// What a worker takes beside the others, taken from the memory budget for the
// default worker count: its detector's and library's working images (about
// 60 MB each measured) and the footprint of a photo of a few megapixels.
constexpr uint64_t kWorkerMemory = uint64_t{256} << 20;

// The processors this process may run on (its affinity mask, which taskset
// and container limits narrow), at least 1.
unsigned UsableCores();

// The default worker count: one a usable core, but no more than the memory
// budget holds at kWorkerMemory each, and at least one.
unsigned DefaultWorkerCount(unsigned cores, uint64_t budgetBytes);

// The number of workers for total inputs: requested when positive, else the
// default for this machine's usable cores and the budget (by default half the
// physical memory, as --max-memory's), and never more than there are inputs.
unsigned WorkerCount(int requested, size_t total, uint64_t budgetBytes = DefaultMemoryBudget());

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
