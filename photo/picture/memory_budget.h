// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The memory a batch may use: a worker takes a picture only when the picture's
// estimated footprint fits beside those of the pictures being processed, so a
// large picture waits instead of running beside others.
#ifndef REDEYE_PHOTO_PICTURE_MEMORY_BUDGET_H
#define REDEYE_PHOTO_PICTURE_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace redeye_tool {

// Half the physical memory.
uint64_t DefaultMemoryBudget();

// "3G", "512M", "1.5G", "800000K", "2GiB", "2GB": a number with a unit, K, M,
// G or T, alone or followed by B or iB (any case), every one a power of 1024.
// Throws UsageError naming --max-memory for anything else, for a number
// without a unit ("4000": bytes were hardly meant) and for less than 1 MB.
uint64_t ParseMemorySize(const std::string& text);

// "2.4 GB", "512 MB", "900 kB" (powers of 1024, one decimal below 10).
std::string MemoryText(uint64_t bytes);

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes) : m_bytes(bytes) {}

    uint64_t Bytes() const { return m_bytes; }

    // Waits until bytes fit beside the reservations held; throws ToolError at
    // once when they exceed the whole budget.
    void Reserve(uint64_t bytes);
    void Release(uint64_t bytes);

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    const uint64_t m_bytes;
    uint64_t m_reserved = 0;
};

// A reservation held for a scope.
class MemoryReservation {
public:
    MemoryReservation(MemoryBudget& budget, uint64_t bytes) : m_budget(budget), m_bytes(bytes)
    {
        m_budget.Reserve(m_bytes);
    }
    ~MemoryReservation() { m_budget.Release(m_bytes); }
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

private:
    MemoryBudget& m_budget;
    uint64_t m_bytes;
};

}  // namespace redeye_tool

#endif
