#include "photo/correct/removal.h"

#include <cstdio>
#include <cstring>

#include "log/redeye_log.h"
#include "photo/correct/record_search.h"
#include "photo/eyes/eyes.h"
#include "platform/log_sink.h"
#include "photo/correct/large_eyes.h"
#include "photo/correct/outcome.h"

namespace redeye_tool {

namespace {

thread_local std::vector<LibraryLine>* t_pCollector = nullptr;

void DispatchLine(void* /*pContext*/, LogLevel level, const HiLogLabel& label, const char* text)
{
    if (t_pCollector == nullptr) {
        if (static_cast<int>(level) >= DefaultLogThreshold()) {
            WriteLogLine(level, label, text);
        }
        return;
    }
    std::string line(text);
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
    EyeReport report{EyeOutcome::NotProcessed, 0, box, {}};
    LogCollector collect(log);
    if (remover.SetImage(frame.bytes.data(), frame.width, frame.height, static_cast<int32_t>(frame.pitch), 0) == 0 &&
        remover.SetEyesBox(&box, 1) == 0) {
        const int ret = remover.DoRemove(&report);
        static_cast<void>(ret);  // 0 with a frame and a record, which both are set
    }
    return report;
}

FrameResult RemoveRedEyes(RedeyeRemove& remover, Nv12Frame& frame, const std::vector<SEyeBox>& eyes,
                          bool searchRecords)
{
    FrameResult result;
    {
        LogCollector collect(result.log);
        result.accepted =
            remover.SetImage(frame.bytes.data(), frame.width, frame.height, static_cast<int32_t>(frame.pitch), 0) == 0;
    }
    if (!result.accepted) {
        return result;
    }
    for (const SEyeBox& box : eyes) {
        result.eyes.push_back(searchRecords ? CorrectDetectedEye(remover, frame, box) : CorrectEye(remover, frame, box));
    }
    return result;
}

const char* StageName(int stage)
{
    switch (stage) {
        case 1: return "eye mask";
        case 2: return "red region";
        case 3: return "flash spot";
        case 4: return "pupil ball";
        case 5: return "correction";
        default: return "unknown stage";
    }
}

namespace {

std::string Verdict(const EyeResult& eye)
{
    switch (eye.outcome) {
        case EyeOutcome::Corrected: return CorrectedText(eye);
        case EyeOutcome::NotProcessed: return "not processed";
        default: break;
    }
    return "rejected at " + RejectionReason(eye);
}

// What the tool did after the library to a corrected eye (natural.h).
std::string NaturalText(const EyeResult& eye)
{
    if (!eye.natural || eye.outcome != EyeOutcome::Corrected) {
        return "";
    }
    if (eye.finished && eye.darkened) {
        return ", finished and darkened";
    }
    if (eye.finished || eye.darkened) {
        return eye.finished ? ", finished" : ", darkened";
    }
    return ", library only";
}

}  // namespace

std::string OutcomeText(const EyeResult& eye)
{
    std::string text = Verdict(eye) + WayText(eye) + NaturalText(eye);
    if (eye.recordsTried > 1 && std::memcmp(&eye.usedBox, &eye.box, sizeof(SEyeBox)) != 0) {
        text += ", with the record " + EyeOptionText(eye.usedBox) + " (best of " + std::to_string(eye.recordsTried) +
                ")";
    }
    return text;
}

std::string RejectionReason(const EyeResult& eye)
{
    switch (eye.outcome) {
        case EyeOutcome::BoxRejected: return "box check";
        case EyeOutcome::ContourRejected: return "contour points";
        case EyeOutcome::DetectorInitFailed: return "detector memory";
        case EyeOutcome::StoppedAtStage:
            return "stage " + std::to_string(eye.stage) + " (" + StageName(eye.stage) + ")";
        case EyeOutcome::NotProcessed: return "not processed";
        case EyeOutcome::Corrected: break;
    }
    return "";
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
        return static_cast<int>(LogLevel::Fatal) + 1;
    }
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
