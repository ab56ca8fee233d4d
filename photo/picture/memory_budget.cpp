// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The memory a batch may use, and the sizes people write for it (memory_budget.h).
#include "photo/picture/memory_budget.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "photo/base/tool_error.h"

namespace redeye_tool {

namespace {

// Works out how many bytes a batch may hold and makes callers wait for their share. The total
// comes from half the physical memory or from text, which ParseMemorySize checks in stages before
// scaling it as a double. Reserve blocks until its bytes fit beside m_reserved, then adds them;
// Release takes them off and wakes the waiters, so a Reserve that returned needs one Release of
// the same amount. m_reserved is touched only under m_mutex.
constexpr uint64_t kFallbackBudget = uint64_t{2} << 30;  // when the system does not say
// The order matters: a letter's position gives its power of 1024, so K at 0 stands for 2^10.
constexpr char kUnits[] = "KMGT";
constexpr uint64_t kMinimumBudget = uint64_t{1} << 20;

}  // namespace

uint64_t DefaultMemoryBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it cannot tell, which the cast below would turn into a huge
    // size.
    if (pages <= 0 || pageSize <= 0) {
        return kFallbackBudget;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2;
}

uint64_t ParseMemorySize(const std::string& text)
{
    const auto fail = [&text](const std::string& why) {
        return UsageError("--max-memory '" + text + "': " + why);
    };
    const std::string expected = "expected a size such as 3G, 512M or 1.5G";
    size_t end = 0;
    // A sign, a space or an exponent ends the number: "1e3M" splits into "1" and "e3M", whose unit
    // is then refused.
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '.')) {
        ++end;
    }
    const std::string number = text.substr(0, end);
    if (number.empty() || number.find_first_of("0123456789") == std::string::npos ||
        number.find('.') != number.rfind('.')) {
        throw fail(expected);
    }
    std::string unit = text.substr(end);
    if (unit.empty()) {
        throw fail("give a unit, as in " + number + "M or " + number + "G (K, M, G, T: powers of 1024)");
    }
    // K, KB, KiB (any case) are all 1024 bytes, as the system's tools count memory.
    const std::string lower = [&unit]() {
        std::string l;
        for (const char c : unit) {
            l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return l;
    }();
    const char* found = std::strchr(kUnits, std::toupper(static_cast<unsigned char>(unit[0])));
    const std::string rest = lower.substr(1);
    // strchr also finds the terminating zero, so a unit that starts with a zero character needs
    // the second test.
    if (found == nullptr || *found == '\0' || !(rest.empty() || rest == "b" || rest == "ib")) {
        throw fail(expected);
    }
    // For "1.5G" the letter is at 2, so the scale is 2^30 and the result 1610612736 bytes.
    const double scale = std::ldexp(1.0, 10 * static_cast<int>(found - kUnits + 1));
    const double bytes = std::strtod(number.c_str(), nullptr) * scale;
    // The limit of 2^63 keeps the conversion to uint64_t at the end in range.
    if (!(bytes >= 1) || bytes >= std::ldexp(1.0, 63)) {
        throw fail(expected);
    }
    if (bytes < static_cast<double>(kMinimumBudget)) {
        throw fail("less than " + MemoryText(kMinimumBudget) +
                   " for all the pictures being processed together cannot be meant; give e.g. 512M or 3G");
    }
    return static_cast<uint64_t>(bytes);
}

std::string MemoryText(uint64_t bytes)
{
    const char* names[] = {"bytes", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof(text), unit > 0 && value < 10 ? "%.1f %s" : "%.0f %s", value, names[unit]);
    return text;
}

void MemoryBudget::Reserve(uint64_t bytes)
{
    // Such a request could never fit, even with nothing reserved, and would wait forever. m_bytes
    // is const, so it is read without the lock.
    if (bytes > m_bytes) {
        throw ToolError("needs about " + MemoryText(bytes) + " of memory, more than the budget of " +
                        MemoryText(m_bytes) + " (--max-memory)");
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released.wait(lock, [&]() { return m_reserved + bytes <= m_bytes; });
    m_reserved += bytes;
}

void MemoryBudget::Release(uint64_t bytes)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reserved -= bytes;
    }
    // Waiters ask for different amounts: waking just one could pick a request that still does not
    // fit while a smaller one sleeps on.
    m_released.notify_all();
}

}  // namespace redeye_tool
