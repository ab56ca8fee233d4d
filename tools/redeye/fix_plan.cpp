// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The outputs of `redeye fix` planned and checked before any work starts (fix_plan.h).
#include "tools/redeye/fix_plan.h"

#include <filesystem>
#include <map>

#include "photo/base/file_io.h"
#include "photo/base/tool_error.h"
#include "photo/picture/picture_load.h"

namespace redeye_tool {

namespace {

namespace fs = std::filesystem;

// A trailing slash is enough, so "out/" may name a folder that does not exist yet, while "out"
// counts as one only if it is there. The error code keeps a failing lookup from throwing; it then
// counts as no folder.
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

// The extension an output made from input takes: the input's own, unless
// its content is of another format than the name says (a PNG named .webp, a
// JPEG named .png): then that format's.
std::string OutputExtension(const std::string& input)
{
    const std::string own = fs::path(input).extension().string();
    const std::optional<ImageFormat> content = ContentFormat(input);
    if (!content || FormatFromExtension(input) == content) {
        return own;
    }
    switch (*content) {
        case ImageFormat::Png: return ".png";
        case ImageFormat::Heic: return ".heic";
        case ImageFormat::Avif: return ".avif";
        case ImageFormat::Jpeg:
        case ImageFormat::Nv12: break;
    }
    return ".jpg";
}

std::string DefaultOutput(const std::string& input)
{
    const fs::path p(input);
    return (p.parent_path() / (p.stem().string() + "_fixed" + OutputExtension(input))).string();
}

std::string OutputInFolder(const std::string& dir, const std::string& input)
{
    return InDirectory(dir, Stem(input) + OutputExtension(input));
}

// The path made absolute and tidied, so that two spellings of one file compare
// equal; as given when the working directory is gone.
std::string Normalised(const std::string& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // In the working directory /work, "out/../a.jpg" and "a.jpg" both become "/work/a.jpg".
    return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

}  // namespace

std::vector<Job> PlanJobs(const FixOptions& o, const InputFiles& inputs)
{
    const bool several = inputs.paths.size() > 1 || inputs.fromFolder;
    const bool outputDir = IsDirectoryTarget(o.output);
    if (several && !o.output.empty() && !outputDir) {
        throw UsageError("-o " + o.output + ": with several inputs" + (inputs.fromFolder ? " (or a folder)" : "") +
                         ", give a folder: one that exists or a name ending in /");
    }
    if (!o.output.empty() && !outputDir && !FormatFromExtension(o.output)) {
        throw UsageError("-o " + o.output +
                         ": unknown output format (use .png, .jpg, .jpeg, .heic, .heif, .avif, .nv12 or .yuv)");
    }
    const std::optional<ImageFormat> named = FormatFromExtension(o.output);
    if (!outputDir && (named == ImageFormat::Heic || named == ImageFormat::Avif) && !HeifSupported()) {
        throw UsageError("-o " + o.output + ": " + kHeifNotBuilt);
    }
    const bool sideDir = IsDirectoryTarget(o.sideBySide);
    if (several && !o.sideBySide.empty() && !sideDir) {
        throw UsageError("--side-by-side " + o.sideBySide + ": with several inputs" +
                         (inputs.fromFolder ? " (or a folder)" : "") +
                         ", give a folder: one that exists or a name ending in /");
    }
    if (!o.sideBySide.empty() && !sideDir && LowerExtension(o.sideBySide) != ".png") {
        throw UsageError("--side-by-side " + o.sideBySide + ": the file must end in .png");
    }
    std::vector<Job> jobs;
    std::map<std::string, std::string> claimed;  // target -> the input it is written for
    const auto claim = [&claimed](const std::string& path, const std::string& input) {
        const auto [it, fresh] = claimed.emplace(Normalised(path), input);
        if (fresh) {
            return;
        }
        if (it->second == input) {
            throw UsageError(path + " would be written twice for " + input +
                             ": the input is given twice, or -o and --side-by-side name one file");
        }
        throw UsageError(path + " would be written twice, for " + it->second + " and for " + input +
                         ": give the inputs different names");
    };
    for (size_t i = 0; i < inputs.paths.size(); ++i) {
        const std::string& input = inputs.paths[i];
        const std::string& subfolder = inputs.subfolders[i];
        Job job;
        job.input = input;
        job.force = o.force;
        job.dryRun = o.dryRun;
        job.keepTime = o.keepTime;
        if (o.keepTime) {
            job.inputTimes = inputs.times[i];
        }
        job.output = outputDir ? OutputInFolder(InDirectory(o.output, subfolder), input)
                               : (o.output.empty() ? DefaultOutput(input) : o.output);
        job.outputFormat = FormatFromExtension(job.output);
        claim(job.output, input);
        if (!o.sideBySide.empty()) {
            // The whole file name: IMG_1.jpg and IMG_1.png get pictures of their own.
            const std::string name = BaseName(input) + "_side_by_side.png";
            job.sideBySide = sideDir ? InDirectory(InDirectory(o.sideBySide, subfolder), name) : o.sideBySide;
            claim(job.sideBySide, input);
        }
        jobs.push_back(job);
    }
    return jobs;
}

}  // namespace redeye_tool
