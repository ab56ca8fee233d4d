/*
 * Works out how many bytes a batch may use, reads and prints such amounts, and makes threads wait
 * for their share. Reserve sleeps on the condition variable until Release lowers m_reserved, and
 * both change that count under the mutex, so it never exceeds m_bytes. Each Release must give back
 * exactly what its Reserve took.
 */
#include "tools/redeye/memory_budget.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/redeye/tool_error.h"

namespace redeye_tool {

namespace {

constexpr uint64_t kFallbackBudget = uint64_t{2} << 30;  // when the system does not say
constexpr char kUnits[] = "KMGT";

}  // namespace

uint64_t DefaultMemoryBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it cannot give; cast to unsigned, that would become an
    // enormous budget.
    if (pages <= 0 || pageSize <= 0) {
        return kFallbackBudget;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2;
}

uint64_t ParseMemorySize(const std::string& text)
{
    const auto fail = [&text]() {
        return UsageError("--max-memory '" + text + "': expected a size such as 3G, 512M or 1.5G");
    };
    size_t end = 0;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '.')) {
        ++end;
    }
    const std::string number = text.substr(0, end);
    if (number.empty() || number.find_first_of("0123456789") == std::string::npos ||
        number.find('.') != number.rfind('.')) {
        throw fail();
    }
    std::string unit = text.substr(end);
    if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'b')) {
        unit.pop_back();
    }
    double scale = 1;
    if (!unit.empty()) {
        const char* found =
            unit.size() == 1 ? std::strchr(kUnits, std::toupper(static_cast<unsigned char>(unit[0]))) : nullptr;
        // strchr also matches the string's terminating zero, so a zero character as unit needs the
        // second test.
        if (found == nullptr || *found == '\0') {
            throw fail();
        }
        // K is at index 0 and gives 2^10; for "1.5G" the index is 2, so 1.5 x 2^30 = 1610612736
        // bytes.
        scale = std::ldexp(1.0, 10 * static_cast<int>(found - kUnits + 1));
    }
    const double bytes = std::strtod(number.c_str(), nullptr) * scale;
    // Refuses "0" and "0.5", which are under one byte, and keeps the cast below in range.
    if (!(bytes >= 1) || bytes >= std::ldexp(1.0, 63)) {
        throw fail();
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
    // Tested before waiting, since no release could ever make such a request fit.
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
    // Waiters want different amounts: waking just one could pick a thread that still does not fit
    // while another would.
    m_released.notify_all();
}

}  // namespace redeye_tool
