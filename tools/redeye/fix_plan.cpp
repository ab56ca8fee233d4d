#include "tools/redeye/fix_plan.h"

#include <filesystem>
#include <set>

#include "tools/redeye/file_io.h"
#include "tools/redeye/tool_error.h"

namespace redeye_tool {

namespace {

namespace fs = std::filesystem;

bool IsDirectoryTarget(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && (path.back() == '/' || fs::is_directory(path, ec));
}

std::string Stem(const std::string& path)
{
    return fs::path(path).stem().string();
}

std::string InDirectory(const std::string& dir, const std::string& name)
{
    return (fs::path(dir) / name).string();
}

std::string DefaultOutput(const std::string& input)
{
    const fs::path p(input);
    return (p.parent_path() / (p.stem().string() + "_fixed" + p.extension().string())).string();
}

}  // namespace

std::vector<Job> PlanJobs(const FixOptions& o)
{
    const bool several = o.inputs.size() > 1;
    const bool outputDir = !o.output.empty() && (several || IsDirectoryTarget(o.output));
    if (!o.output.empty() && !outputDir && !FormatFromExtension(o.output)) {
        throw UsageError("-o " + o.output + ": unknown output format (use .png, .jpg, .jpeg, .nv12 or .yuv)");
    }
    const bool sideDir = !o.sideBySide.empty() && (several || IsDirectoryTarget(o.sideBySide));
    if (!o.sideBySide.empty() && !sideDir && LowerExtension(o.sideBySide) != ".png") {
        throw UsageError("--side-by-side " + o.sideBySide + ": the file must end in .png");
    }
    if (sideDir && !IsDirectoryTarget(o.sideBySide) && LowerExtension(o.sideBySide) == ".png") {
        throw UsageError("--side-by-side " + o.sideBySide + ": with several inputs, give a directory");
    }
    std::vector<Job> jobs;
    std::set<std::string> targets;
    const auto claim = [&targets](const std::string& path) {
        if (!targets.insert(fs::absolute(path).lexically_normal().string()).second) {
            throw UsageError(path + " would be written twice: give the inputs different names or -o a directory");
        }
    };
    for (const std::string& input : o.inputs) {
        Job job;
        job.input = input;
        job.output =
            outputDir ? InDirectory(o.output, BaseName(input)) : (o.output.empty() ? DefaultOutput(input) : o.output);
        job.outputFormat = FormatFromExtension(job.output);
        claim(job.output);
        if (!o.sideBySide.empty()) {
            job.sideBySide = sideDir ? InDirectory(o.sideBySide, Stem(input) + "_side_by_side.png") : o.sideBySide;
            claim(job.sideBySide);
        }
        jobs.push_back(job);
    }
    return jobs;
}

void CreateDirectories(const std::vector<Job>& jobs)
{
    for (const Job& job : jobs) {
        for (const std::string* path : {&job.output, &job.sideBySide}) {
            const fs::path dir = fs::path(*path).parent_path();
            std::error_code ec;
            if (!path->empty() && !dir.empty() && !fs::is_directory(dir, ec) && !fs::create_directories(dir, ec) &&
                ec) {
                throw ToolError(dir.string() + ": cannot create the directory: " + ec.message());
            }
        }
    }
}

}  // namespace redeye_tool
