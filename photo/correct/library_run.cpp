// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The library run on one eye, its log lines collected per thread.
#include "photo/correct/library_run.h"

#include <cstdio>

#include "log/redeye_log.h"
#include "platform/log_sink.h"

namespace redeye_tool {

namespace {

// Runs the library on one eye and gathers what it logs meanwhile. ToolLogSink installs
// DispatchLine, which hands each line to the collector of the logging thread, or to the normal
// output when there is none. RunLibraryOnEye sets up such a collector around its calls, and the
// formatting functions later turn the stored lines into text. The pointer is per thread, so
// parallel runs do not mix their lines.
thread_local std::vector<LibraryLine>* t_pCollector = nullptr;

void DispatchLine(void* /*pContext*/, LogLevel level, const HiLogLabel& label, const char* text)
{
    if (t_pCollector == nullptr) {
        // The threshold applies on this path alone; collected lines are kept at any level and
        // filtered in AppendLines.
        if (static_cast<int>(level) >= DefaultLogThreshold()) {
            WriteLogLine(level, label, text);
        }
        return;
    }
    std::string line(text);
    // Drops one trailing line feed, because AppendLines adds its own.
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    t_pCollector->push_back({level, std::move(line)});
}

}  // namespace

ToolLogSink::ToolLogSink()
{
    SetLogSink(&DispatchLine, nullptr);
}

ToolLogSink::~ToolLogSink()
{
    SetLogSink(nullptr, nullptr);
}

// Keeps the previous collector so that nested ones can restore it; they must end in reverse order.
LogCollector::LogCollector(std::vector<LibraryLine>& lines) : m_pPrevious(t_pCollector)
{
    t_pCollector = &lines;
}

LogCollector::~LogCollector()
{
    t_pCollector = m_pPrevious;
}

EyeReport RunLibraryOnEye(RedeyeRemove& remover, Nv12Frame& frame, const SEyeBox& box,
                          std::vector<LibraryLine>& log)
{
    // This prefilled report is returned as it stands when SetImage or SetEyesBox fails.
    EyeReport report{EyeOutcome::NotProcessed, 0, box, {}};
    // Created before SetImage so that lines from the setup calls are collected too.
    LogCollector collect(log);
    if (remover.SetImage(frame.bytes.data(), frame.width, frame.height, static_cast<int32_t>(frame.pitch), 0) == 0 &&
        remover.SetEyesBox(&box, 1) == 0) {
        const int ret = remover.DoRemove(&report);
        static_cast<void>(ret);  // 0 with a frame and a record, which both are set
    }
    return report;
}

int LogThresholdFromName(const std::string& name)
{
    if (name == "debug") {
        return static_cast<int>(LogLevel::Debug);
    }
    if (name == "info") {
        return static_cast<int>(LogLevel::Info);
    }
    if (name == "error") {
        return static_cast<int>(LogLevel::Error);
    }
    if (name == "none") {
        // One above Fatal, so no level up to Fatal reaches it.
        return static_cast<int>(LogLevel::Fatal) + 1;
    }
    // Covers "warn" and also any unknown name.
    return static_cast<int>(LogLevel::Warn);
}

std::string FormatLibraryLine(const LibraryLine& line)
{
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "%c %X %s: ", LogLevelLetter(line.level), libTag.domain, libTag.tag);
    return prefix + line.text;
}

void AppendLines(std::ostringstream& text, const std::vector<LibraryLine>& lines, int threshold, const char* indent)
{
    for (const LibraryLine& line : lines) {
        if (static_cast<int>(line.level) >= threshold) {
            text << indent << FormatLibraryLine(line) << '\n';
        }
    }
}

}  // namespace redeye_tool
