// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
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

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "calibration/calibration_data.h"
#include "photo/base/file_io.h"
#include "photo/correct/removal.h"
#include "photo/photo.h"
#include "photo/picture/memory_budget.h"
#include "photo/picture/picture_load.h"
#include "tools/redeye/exit_codes.h"
#include "tools/redeye/fix_plan.h"
#include "tools/redeye/fix_report.h"
#include "tools/redeye/run_report.h"
#include "tools/redeye/input_folders.h"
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

// The names of an `images` eyes file that no input has, in one line: a file
// shared by several batches lists many.
void WarnUnlistedNames(const EyeSet& eyes, const std::string& source, const std::vector<std::string>& inputs,
                       std::ostream& err)
{
    constexpr size_t kNamesShown = 3;
    std::set<std::string> names;
    for (const std::string& input : inputs) {
        names.insert(BaseName(input));
    }
    std::vector<std::string> unlisted;
    for (const auto& entry : eyes.images) {
        if (names.count(entry.first) == 0) {
            unlisted.push_back(entry.first);
        }
    }
    if (unlisted.size() == 1) {
        err << "warning: " << source << ": no input is named " << unlisted[0] << '\n';
    } else if (unlisted.size() > 1) {
        err << "warning: " << source << ": " << unlisted.size() << " of its " << eyes.images.size()
            << " names are no input's: ";
        for (size_t i = 0; i < unlisted.size() && i < kNamesShown; ++i) {
            err << (i > 0 ? ", " : "") << unlisted[i];
        }
        if (unlisted.size() > kNamesShown) {
            err << " and " << (unlisted.size() - kNamesShown) << " more";
        }
        err << '\n';
    }
}

// Prints each image's report as soon as it and every earlier one are done.
class OrderedReports {
public:
    OrderedReports(size_t total, std::ostream& out, std::ostream& err, Progress& progress, Summary& summary,
                   RunReport* pReport)
        : m_results(total),
          m_done(total, false),
          m_out(out),
          m_err(err),
          m_progress(progress),
          m_summary(summary),
          m_pReport(pReport)
    {
    }

    // calibration: the name of the calibration the image was corrected with.
    void Add(size_t index, FileResult result, const std::string& calibration)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_results[index] = std::move(result);
        m_results[index].facts.calibration = calibration;
        m_done[index] = true;
        ++m_completed;
        m_progress.Clear();
        for (; m_nextToPrint < m_results.size() && m_done[m_nextToPrint]; ++m_nextToPrint) {
            FileResult& r = m_results[m_nextToPrint];
            m_out << r.report << std::flush;
            m_err << r.errors << std::flush;
            m_summary.Add(r.outcome);
            if (m_pReport && r.outcome.failed) {
                m_pReport->AddFailed(r.facts.input, r.errors.substr(0, r.errors.size() - 1));
            } else if (m_pReport) {
                m_pReport->AddFixed(r.facts, r.outcome.eyes);
            }
            r = FileResult();
        }
        m_progress.Draw(m_completed);
    }

private:
    std::mutex m_mutex;
    std::vector<FileResult> m_results;
    std::vector<bool> m_done;
    size_t m_nextToPrint = 0;
    size_t m_completed = 0;
    std::ostream& m_out;
    std::ostream& m_err;
    Progress& m_progress;
    Summary& m_summary;
    RunReport* m_pReport;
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

int RunJobs(const std::vector<Job>& jobs, const std::vector<CalibrationGroup>& groups, const FixContext& ctx,
            const FixOptions& o, std::ostream& out, std::ostream& err)
{
    const auto start = std::chrono::steady_clock::now();
    const size_t total = jobs.size();
    Summary summary(ctx.landmarks != nullptr);
    Progress progress(err, o.progress && total > 1, total);
    progress.Draw(0);
    std::optional<RunReport> runReport;
    if (!o.report.empty()) {
        runReport.emplace("fix");
    }
    OrderedReports reports(total, out, err, progress, summary, runReport ? &*runReport : nullptr);
    // The record as the batch found it, set again when it ends (a process
    // that runs several batches, as the tests do, gets each one's choice).
    const RedeyeCalibParam found = CalibrationData::GetInstance().GetParam();
    for (const CalibrationGroup& group : groups) {
        // No worker runs here: the record may change.
        if (group.calibration) {
            CalibrationData::GetInstance().GetParam() = *group.calibration;
        }
        const std::vector<size_t>& inputs = group.inputs;
        RunWorkers(WorkerCount(o.jobs, inputs.size(), ctx.pBudget->Bytes()), inputs.size(), [&]() {
            // This worker's own instances.
            auto remover = std::make_shared<RedeyeRemove>();
            std::shared_ptr<FaceFinder> finder;
            if (ctx.landmarks) {
                finder = std::make_shared<FaceFinder>(ctx.landmarks);
            }
            return [&, remover, finder](size_t k) {
                const size_t i = inputs[k];
                reports.Add(i, FixFile(jobs[i], ctx, *remover, finder.get()), group.name);
            };
        });
    }
    CalibrationData::GetInstance().GetParam() = found;
    progress.Clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out << summary.Text(seconds);
    if (runReport && !o.dryRun) {
        try {
            const std::string text = runReport->Text(seconds);
            WriteFileAtomic(o.report, std::vector<uint8_t>(text.begin(), text.end()), o.force);
        } catch (const ToolError& e) {
            err << "error: " << e.what() << '\n';
            return kExitInputFailed;
        }
    }
    if (o.dryRun) {
        out << "dry run: nothing was written\n";
    }
    return summary.AnyFailed() ? kExitInputFailed : kExitOk;
}

// The calibrations of the batch (calibration_choice.h); throws ToolError when
// the photo calibration does not load.
std::vector<CalibrationGroup> ChooseCalibrations(const FixOptions& o, int threshold, std::ostream& err)
{
    std::vector<size_t> all(o.inputs.size());
    for (size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    if (!o.calibFile.empty()) {
        return {CalibrationGroup{std::nullopt, o.calibFile, all}};
    }
    const bool pictures = std::any_of(o.inputs.begin(), o.inputs.end(),
                                      [](const std::string& input) { return !IsRawInput(input); });
    if (o.library || !pictures) {
        // --library, or raw frames alone: the built-in values, and no photo calibration file read.
        return {CalibrationGroup{CalibrationData().GetParam(), "built-in", all}};
    }
    const std::string photo = PhotoCalibrationPath();
    return GroupByCalibration(o.inputs, ReadCalibration(photo, threshold, err), photo);
}

}  // namespace

int RunFix(const FixOptions& options, std::ostream& out, std::ostream& err)
{
    // The batch's inputs with its folders opened.
    FixOptions o = options;
    InputFiles inputs;
    try {
        inputs = FindInputs(options.inputs, options.recursive, options.keepTime);
    } catch (const UsageError& e) {
        return UsageFailure(err, e.what());
    }
    for (const std::string& note : inputs.notes) {
        out << note << '\n';
    }
    if (inputs.paths.empty()) {
        return UsageFailure(err, "no pictures to fix in the folders given");
    }
    o.inputs = inputs.paths;
    std::vector<Job> jobs;
    EyeSet eyes;
    FixContext ctx = FixContextFor(o);
    uint64_t budgetBytes = 0;
    // Without given eyes, the tool finds them.
    const bool detect = o.detect || (o.eyesFile.empty() && o.eyeOptions.empty());
    try {
        if (detect && !FaceDetectionBuiltIn()) {
            throw UsageError(o.detect ? "--detect: " + NoFaceDetectionText()
                                      : "no eyes given, and " + NoFaceDetectionText());
        }
        CheckNoInputIsAnEye(o.inputs);
        ctx.geometry = RawGeometry(o.nv12);
        budgetBytes = o.maxMemory.empty() ? DefaultMemoryBudget() : ParseMemorySize(o.maxMemory);
        if (!o.eyeOptions.empty()) {
            eyes = EyesFromOptions(o.eyeOptions);
            ctx.eyesSource = "--eye";
        }
        jobs = PlanJobs(o, inputs);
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
        if (detect) {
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
    std::vector<CalibrationGroup> groups;
    try {
        groups = ChooseCalibrations(o, ctx.logThreshold, err);
    } catch (const ToolError& e) {
        err << "error: " << e.what();
        return kExitInputFailed;
    }
    std::optional<ScopedEnvironment> debug;
    if (o.debugOverlay) {
        debug.emplace(kDebugEnvironment, kDebugShowOverlay);
    }
    MemoryBudget budget(budgetBytes);
    ctx.pBudget = &budget;
    const TempFilesRemovedOnSignals cleanUpOnSignals;
    return RunJobs(jobs, groups, ctx, o, out, err);
}

}  // namespace redeye_tool
