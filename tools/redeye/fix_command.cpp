// The batch: the options are checked and every output planned before any work
// starts; then workers take the inputs in turn, each with its own RedeyeRemove
// object (see removal.h on why that is safe) and, for --detect, its own face
// finder, and the reports are printed in input order as soon as all earlier
// inputs are done.
//
// A JPEG written as JPEG goes the block-exact way (jpeg_blocks.h): its
// components are decoded raw into the frame, and only the blocks with changed
// samples are re-encoded. Every other picture goes the pixel way: decoded to
// RGB, converted to the frame, and only the pixels whose Y, Cb or Cr changed
// are converted back; a JPEG output is then encoded anew (as with --reencode).
#include "tools/redeye/fix_command.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "calibration/calibration_data.h"
#include "tools/redeye/cli.h"
#include "tools/redeye/eyes.h"
#include "tools/redeye/face_detect.h"
#include "tools/redeye/file_io.h"
#include "tools/redeye/fix_image.h"
#include "tools/redeye/fix_plan.h"
#include "tools/redeye/fix_report.h"
#include "tools/redeye/memory_budget.h"
#include "tools/redeye/picture_load.h"
#include "tools/redeye/removal.h"
#include "tools/redeye/tool_error.h"
#include "tools/redeye/worker_pool.h"

namespace redeye_tool {

namespace {

constexpr char kDebugEnvironment[] = "VENDOR_CAMERA_REDEYEREMOVE_DEBUG";
constexpr char kDebugShowOverlay[] = "2";

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_hadValue = old != nullptr;
        if (m_hadValue) {
            m_oldValue = old;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (m_hadValue) {
            ::setenv(m_name, m_oldValue.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    bool m_hadValue = false;
    std::string m_oldValue;
};

// Loads the calibration file over the process-wide record; false when it does not load.
bool LoadCalibration(const std::string& path, int threshold, std::ostream& err)
{
    std::vector<LibraryLine> lines;
    int ret = 0;
    {
        LogCollector collect(lines);
        RedeyeRemove loader;
        ret = loader.Init(path.c_str());
    }
    std::ostringstream text;
    AppendLines(text, lines, ret == 0 ? threshold : static_cast<int>(LogLevel::Debug), "  ");
    if (ret != 0) {
        err << "error: " << path << ": the calibration file could not be loaded\n" << text.str();
        return false;
    }
    if (!text.str().empty()) {
        err << "calibration " << path << ":\n" << text.str();
    }
    return true;
}

void WarnUnlistedNames(const EyeSet& eyes, const std::string& source, const std::vector<std::string>& inputs,
                       std::ostream& err)
{
    std::set<std::string> names;
    for (const std::string& input : inputs) {
        names.insert(BaseName(input));
    }
    for (const auto& entry : eyes.images) {
        if (names.count(entry.first) == 0) {
            err << "warning: " << source << ": no input is named " << entry.first << '\n';
        }
    }
}

// Prints each image's report as soon as it and every earlier one are done.
class OrderedReports {
public:
    OrderedReports(size_t total, std::ostream& out, std::ostream& err, Progress& progress, Summary& summary)
        : m_results(total), m_done(total, false), m_out(out), m_err(err), m_progress(progress), m_summary(summary)
    {
    }

    void Add(size_t index, ImageResult result)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_results[index] = std::move(result);
        m_done[index] = true;
        ++m_completed;
        m_progress.Clear();
        for (; m_nextToPrint < m_results.size() && m_done[m_nextToPrint]; ++m_nextToPrint) {
            ImageResult& r = m_results[m_nextToPrint];
            m_out << r.report << std::flush;
            m_err << r.errors << std::flush;
            m_summary.Add(r.outcome);
            r = ImageResult();
        }
        m_progress.Draw(m_completed);
    }

private:
    std::mutex m_mutex;
    std::vector<ImageResult> m_results;
    std::vector<bool> m_done;
    size_t m_nextToPrint = 0;
    size_t m_completed = 0;
    std::ostream& m_out;
    std::ostream& m_err;
    Progress& m_progress;
    Summary& m_summary;
};

// `--eye A B` takes B for an input: one that is no file but reads as an eye
// was meant as an eye.
void CheckNoInputIsAnEye(const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (std::filesystem::exists(input, ec) || ec) {
            continue;
        }
        try {
            static_cast<void>(ParseEyeOption(input, 1));
        } catch (const UsageError&) {
            continue;  // not an eye either: reading it will say the file is missing
        }
        throw UsageError(input + ": there is no such file, but it reads as an eye: give each eye its own --eye, as in "
                                 "--eye EYE1 --eye EYE2");
    }
}

int RunJobs(const std::vector<Job>& jobs, const FixContext& ctx, const FixOptions& o, std::ostream& out,
            std::ostream& err)
{
    const auto start = std::chrono::steady_clock::now();
    const size_t total = jobs.size();
    Summary summary(ctx.landmarks != nullptr);
    Progress progress(err, o.progress && total > 1, total);
    progress.Draw(0);
    OrderedReports reports(total, out, err, progress, summary);
    RunWorkers(WorkerCount(o.jobs, total, ctx.pBudget->Bytes()), total, [&]() {
        // This worker's own instances.
        auto remover = std::make_shared<RedeyeRemove>();
        std::shared_ptr<FaceFinder> finder;
        if (ctx.landmarks) {
            finder = std::make_shared<FaceFinder>(ctx.landmarks);
        }
        return [&, remover, finder](size_t i) { reports.Add(i, FixImage(jobs[i], ctx, *remover, finder.get())); };
    });
    progress.Clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out << summary.Text(seconds);
    return summary.AnyFailed() ? kExitInputFailed : kExitOk;
}

}  // namespace

int RunFix(const FixOptions& o, std::ostream& out, std::ostream& err)
{
    std::vector<Job> jobs;
    EyeSet eyes;
    FixContext ctx;
    uint64_t budgetBytes = 0;
    ctx.quality = o.quality;
    ctx.qualityGiven = o.qualityGiven;
    ctx.reencode = o.reencode;
    ctx.natural = o.natural;
    ctx.logThreshold = LogThresholdFromName(o.logLevel);
    try {
        if (o.eyesFile.empty() && o.eyeOptions.empty() && !o.detect) {
            throw UsageError("no eyes given: use --eyes FILE.json, --eye BOX:POINTS or --detect");
        }
        if (o.detect && !FaceDetectionBuiltIn()) {
            throw UsageError("--detect: " + NoFaceDetectionText());
        }
        CheckNoInputIsAnEye(o.inputs);
        ctx.geometry = RawGeometry(o.inputs, o.nv12);
        budgetBytes = o.maxMemory.empty() ? DefaultMemoryBudget() : ParseMemorySize(o.maxMemory);
        if (!o.eyeOptions.empty()) {
            eyes = EyesFromOptions(o.eyeOptions);
            ctx.eyesSource = "--eye";
        }
        jobs = PlanJobs(o);
    } catch (const UsageError& e) {
        return UsageFailure(err, e.what());
    }
    try {
        if (!o.eyesFile.empty()) {
            eyes = LoadEyesJson(o.eyesFile);
            ctx.eyesSource = o.eyesFile;
            if (eyes.byImage) {
                CheckDistinctNames(o.inputs);
            }
            WarnUnlistedNames(eyes, o.eyesFile, o.inputs, err);
            if (o.detect && !eyes.byImage) {
                err << "warning: " << o.eyesFile << " gives the eyes of every input, so --detect finds none\n";
            }
        }
        if (o.detect) {
            ctx.landmarks = LoadLandmarkModel(o.landmarks.empty() ? DefaultLandmarkModelPath() : o.landmarks);
        }
    } catch (const UsageError& e) {
        return UsageFailure(err, e.what());
    } catch (const ToolError& e) {
        err << "error: " << e.what() << '\n';
        return kExitInputFailed;
    }
    ctx.pEyes = &eyes;

    // Everything the workers share is settled here, before the first starts:
    // the log sink, the calibration record and the debug parameter.
    const ToolLogSink sink;
    if (!o.calibFile.empty() && !LoadCalibration(o.calibFile, ctx.logThreshold, err)) {
        return kExitInputFailed;
    }
    static_cast<void>(CalibrationData::GetInstance());
    std::optional<ScopedEnvironment> debug;
    if (o.debugOverlay) {
        debug.emplace(kDebugEnvironment, kDebugShowOverlay);
    }
    MemoryBudget budget(budgetBytes);
    ctx.pBudget = &budget;
    return RunJobs(jobs, ctx, o, out, err);
}

}  // namespace redeye_tool
