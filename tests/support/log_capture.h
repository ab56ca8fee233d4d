// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Captures every log message (all levels) for the lifetime of the object.
#ifndef REDEYE_TESTS_SUPPORT_LOG_CAPTURE_H
#define REDEYE_TESTS_SUPPORT_LOG_CAPTURE_H

#include <string>
#include <vector>

#include "platform/hilog.h"

struct LogLine {
    LogLevel level;
    std::string text;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }
    // Number of lines with this level and exactly this text.
    int Count(LogLevel level, const std::string& text) const;
    bool Has(LogLevel level, const std::string& text) const { return Count(level, text) > 0; }
    // Number of lines with this level whose whole text matches the ECMAScript regex.
    int CountMatching(LogLevel level, const std::string& pattern) const;
    bool HasMatching(LogLevel level, const std::string& pattern) const { return CountMatching(level, pattern) > 0; }
    // Number of lines at this level.
    int CountLevel(LogLevel level) const;
    // Lines whose text starts with prefix.
    std::vector<std::string> WithPrefix(const std::string& prefix) const;
    // All lines, one per row, for failure messages.
    std::string Dump() const;

private:
    static void Sink(void* pContext, LogLevel level, const HiLogLabel& label, const char* text);
    std::vector<LogLine> m_lines;
};

#endif
