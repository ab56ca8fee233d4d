/*
 * Runs the red-eye library on a frame, one eye box at a time, and turns what it reports into
 * results and texts for the user. Log lines reach the tool through a sink that ToolLogSink
 * installs; while a LogCollector lives, lines logged on its thread go into its vector instead of
 * being written out. RemoveRedEyes uses such collectors to keep the log of the image setup apart
 * from the log of each eye, so a ToolLogSink has to be in place beforehand for those logs to fill.
 */
#include "tools/redeye/removal.h"

#include <cstdio>

#include "log/redeye_log.h"
#include "platform/log_sink.h"

namespace redeye_tool {

namespace {

// Per thread, so frames processed on different threads do not mix their lines; null means that
// nothing is collecting.
thread_local std::vector<LibraryLine>* t_pCollector = nullptr;

void DispatchLine(void* /*pContext*/, LogLevel level, const HiLogLabel& label, const char* text)
{
    // The threshold applies to lines written out directly; collected lines are kept at whatever
    // level they arrive.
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

// Collectors nest: the previous one is saved here and restored by the destructor, so they must end
// in reverse order on the same thread, and lines must outlive the collector.
LogCollector::LogCollector(std::vector<LibraryLine>& lines) : m_pPrevious(t_pCollector)
{
    t_pCollector = &lines;
}

LogCollector::~LogCollector()
{
    t_pCollector = m_pPrevious;
}

FrameResult RemoveRedEyes(RedeyeRemove& remover, Nv12Frame& frame, const std::vector<SEyeBox>& eyes)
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
        EyeResult eye;
        eye.box = box;
        // NotProcessed is what remains in the report when SetEyesBox refuses the box and DoRemove
        // is not run.
        EyeReport report{EyeOutcome::NotProcessed, 0, box};
        {
            // The inner scope ends the collector before eye is moved into the result, as it points
            // at eye.log.
            LogCollector collect(eye.log);
            if (remover.SetEyesBox(&box, 1) == 0) {
                const int ret = remover.DoRemove(&report);
                static_cast<void>(ret);  // 0 with a frame and a record, which both are set
            }
        }
        eye.outcome = report.outcome;
        eye.stage = report.nStage;
        result.eyes.push_back(std::move(eye));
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

// The detector refuses a patch of more pixels than this at stage 1.
constexpr uint64_t kMaxPatchPixels = 65536;

// The eye patch the library crops for the box: its sides evened down.
uint64_t PatchSide(uint32_t first, uint32_t last)
{
    // Clearing the lowest bit rounds an odd side down: 10 to 20 is 11 pixels and gives 10.
    // Widening comes first so that adding 1 cannot wrap, and a reversed range gives 0.
    return last >= first ? ((static_cast<uint64_t>(last) - first + 1) & ~1ull) : 0;
}

// A stop at stage 1 can have other causes, so the patch size decides. Sides of 257 even down to
// 256 x 256 = 65536, which still fits; sides of 258 give 66564, which does not.
bool TooLargeForTheDetector(const EyeResult& eye)
{
    return eye.outcome == EyeOutcome::StoppedAtStage && eye.stage == 1 &&
           PatchSide(eye.box.left, eye.box.right) * PatchSide(eye.box.top, eye.box.bottom) > kMaxPatchPixels;
}

}  // namespace

std::string OutcomeText(const EyeResult& eye)
{
    switch (eye.outcome) {
        case EyeOutcome::Corrected: return "corrected";
        case EyeOutcome::NotProcessed: return "not processed";
        default: break;
    }
    if (TooLargeForTheDetector(eye)) {
        const uint64_t w = PatchSide(eye.box.left, eye.box.right);
        const uint64_t h = PatchSide(eye.box.top, eye.box.bottom);
        return "rejected: the box is too large (a " + std::to_string(w) + " x " + std::to_string(h) + " patch, " +
               std::to_string(w * h) + " pixels; the detector takes at most " + std::to_string(kMaxPatchPixels) + ")";
    }
    return "rejected at " + RejectionReason(eye);
}

std::string RejectionReason(const EyeResult& eye)
{
    switch (eye.outcome) {
        case EyeOutcome::BoxRejected: return "box check";
        case EyeOutcome::ContourRejected: return "contour points";
        case EyeOutcome::DetectorInitFailed: return "detector memory";
        case EyeOutcome::StoppedAtStage:
            if (TooLargeForTheDetector(eye)) {
                return "box size (too large)";
            }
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
        // One above Fatal, so no level up to Fatal reaches the threshold.
        return static_cast<int>(LogLevel::Fatal) + 1;
    }
    return static_cast<int>(LogLevel::Warn);
}

// LibraryLine keeps no label, so the domain and tag come from libTag for each line.
std::string FormatLibraryLine(const LibraryLine& line)
{
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "%c %X %s: ", LogLevelLetter(line.level), libTag.domain, libTag.tag);
    return prefix + line.text;
}

}  // namespace redeye_tool
