// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// One call of the library on one eye, and what the tool keeps of it: the
// eye's result and the library's own log lines, collected per thread.
//
// Threads: each worker drives its own RedeyeRemove object. The library's only
// shared state is the process-wide calibration record, loaded (if at all)
// before the workers start and only read afterwards, and the log sink, which is
// installed once before the workers start and forwards each line to the
// collector of the thread that logs it (the library logs synchronously on the
// calling thread). So workers never share anything mutable.
#ifndef REDEYE_PHOTO_CORRECT_LIBRARY_RUN_H
#define REDEYE_PHOTO_CORRECT_LIBRARY_RUN_H

#include <sstream>
#include <string>
#include <vector>

#include "photo/format/nv12.h"
#include "photo/picture/orientation.h"
#include "platform/hilog.h"
#include "remove/redeye_remove.h"

namespace redeye_tool {

struct LibraryLine {
    LogLevel level;
    std::string text;
};

// Installs the dispatching log sink for its lifetime; create it on the main
// thread before any worker starts, destroy it after they all ended.
class ToolLogSink {
public:
    ToolLogSink();
    ~ToolLogSink();
    ToolLogSink(const ToolLogSink&) = delete;
    ToolLogSink& operator=(const ToolLogSink&) = delete;
};

// While alive, the library lines logged on this thread are appended to lines.
// Lines outside any collector go to standard error as the library writes them.
class LogCollector {
public:
    explicit LogCollector(std::vector<LibraryLine>& lines);
    ~LogCollector();
    LogCollector(const LogCollector&) = delete;
    LogCollector& operator=(const LogCollector&) = delete;

private:
    std::vector<LibraryLine>* m_pPrevious;
};

// How an eye went through the library (see large_eyes.h).
enum class EyeWay {
    InFrame,       // in the picture's own frame
    OwnFrame,      // its box exceeds a quarter of the picture: in a frame of its own
    ReducedScale,  // its box exceeds the detector's patch: averaged down by EyeResult::scale
};

struct EyeResult {
    UprightBox box{};      // as given or detected, in the upright picture's pixels (correction.h)
    UprightBox usedBox{};  // the record the library ran on: box, or the one the record search kept (record_search.h)
    int recordsTried = 1;
    EyeOutcome outcome = EyeOutcome::NotProcessed;
    int stage = 0;
    std::vector<LibraryLine> log;
    EyeWay way = EyeWay::InFrame;
    int scale = 1;         // ReducedScale: the factor the patch was averaged down by
    PupilCircle pupil{};   // Corrected: the library's pupil circle, in the picture's pixels
    bool natural = false;   // natural.h ran over the eye: it may be finished, darkened, or left as the library made it
    bool finished = false;  // natural.h: the tool recoloured red the library left
    bool darkened = false;  // natural.h: the tool darkened the pupil
    bool alreadyCorrected = false;  // NotProcessed: the file's note says the tool corrected it (correction_note.h)
    bool partlyBefore = false;      // the file's note says the tool corrected it before, partly
    long redBefore = 0;    // strongly red pixels inside the contour (outcome.h), before and after
    long redAfter = 0;
};

// SetImage(frame), SetEyesBox(box) and DoRemove, the library's lines collected
// into log; the library's report of the one eye.
EyeReport RunLibraryOnEye(RedeyeRemove& remover, Nv12Frame& frame, const SEyeBox& box,
                          std::vector<LibraryLine>& log);

// "debug", "info", "warn", "error", "none" -> the lowest level shown (none: above Fatal).
int LogThresholdFromName(const std::string& name);
// "E D002100 RedeyeRemove: text", as the library's own sink writes it, without the line feed.
std::string FormatLibraryLine(const LibraryLine& line);
// Appends the lines at threshold or above, each after indent.
void AppendLines(std::ostringstream& text, const std::vector<LibraryLine>& lines, int threshold, const char* indent);

}  // namespace redeye_tool

#endif
