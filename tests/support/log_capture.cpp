// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "support/log_capture.h"

#include <regex>

#include "platform/log_sink.h"

// Collects log lines in memory by registering the object as the log sink, with its own address as
// the context that Sink casts back. The queries then scan the stored lines in order of arrival.
// The destructor passes null for both arguments rather than putting an earlier sink back.
LogCapture::LogCapture()
{
    SetLogSink(&LogCapture::Sink, this);
}

LogCapture::~LogCapture()
{
    SetLogSink(nullptr, nullptr);
}

void LogCapture::Sink(void* pContext, LogLevel level, const HiLogLabel& /*label*/, const char* text)
{
    static_cast<LogCapture*>(pContext)->m_lines.push_back({level, text});
}

int LogCapture::Count(LogLevel level, const std::string& text) const
{
    int n = 0;
    for (const LogLine& line : m_lines) {
        if (line.level == level && line.text == text) {
            ++n;
        }
    }
    return n;
}

int LogCapture::CountLevel(LogLevel level) const
{
    int n = 0;
    for (const LogLine& line : m_lines) {
        if (line.level == level) {
            ++n;
        }
    }
    return n;
}

std::vector<std::string> LogCapture::WithPrefix(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const LogLine& line : m_lines) {
        // A line shorter than the prefix compares unequal, and an empty prefix matches every line.
        if (line.text.compare(0, prefix.size(), prefix) == 0) {
            out.push_back(line.text);
        }
    }
    return out;
}

std::string LogCapture::Dump() const
{
    static const char kLetters[] = "DIWEF";
    std::string out;
    for (const LogLine& line : m_lines) {
        // The level's value is the index, so it has to lie between 0 and 4 in the order of
        // kLetters.
        out += kLetters[static_cast<int>(line.level)];
        out += ' ';
        out += line.text;
        out += '\n';
    }
    return out;
}

int LogCapture::CountMatching(LogLevel level, const std::string& pattern) const
{
    const std::regex re(pattern);
    int n = 0;
    for (const LogLine& line : m_lines) {
        // regex_match needs the whole line to match, so a pattern for part of a line has to begin
        // and end with .* itself.
        if (line.level == level && std::regex_match(line.text, re)) {
            ++n;
        }
    }
    return n;
}
