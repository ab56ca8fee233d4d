// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Opening the folders given as inputs (input_folders.h).
#include "tools/redeye/input_folders.h"

#include <algorithm>
#include <filesystem>

#include "photo/format/image_io.h"
#include "photo/picture/picture_load.h"
#include "photo/base/tool_error.h"

namespace redeye_tool {

namespace {

namespace fs = std::filesystem;

// Tallies for one given folder, passed by reference into the folders entered below it, so
// FolderNote reports the sum of the whole tree.
struct FolderCounts {
    size_t pictures = 0;
    size_t hidden = 0;
    size_t notPictures = 0;
    size_t folders = 0;  // not entered: no recursion, or a symbolic link to a folder
};

// A file whose times cannot be read yields nullopt instead of ending the scan, so it still fills
// its slot in times.
std::optional<FileTimes> TimesIfAny(const std::string& path)
{
    try {
        return TimesOf(path);
    } catch (const ToolError&) {
        return std::nullopt;
    }
}

// A file the tool reads: named as one, or holding a PNG or a JPEG whatever
// its name. Its times are taken first when found asks for them.
bool IsPicture(const fs::path& path, InputFiles& found)
{
    if (FormatFromExtension(path.string())) {
        if (found.withTimes) {
            found.times.push_back(TimesIfAny(path.string()));
        }
        return true;
    }
    // Taken before ContentFormat, which reads the file and may change its access time, but stored
    // only once the file is accepted: a slot for a refused file would shift times against paths.
    const std::optional<FileTimes> times = found.withTimes ? TimesIfAny(path.string()) : std::nullopt;
    if (!ContentFormat(path.string())) {
        return false;
    }
    if (found.withTimes) {
        found.times.push_back(times);
    }
    return true;
}

std::vector<fs::directory_entry> SortedEntries(const fs::path& dir)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        throw UsageError(dir.string() + ": cannot read the folder: " + ec.message());
    }
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            throw UsageError(dir.string() + ": cannot read the folder: " + ec.message());
        }
        entries.push_back(*it);
    }
    // Directory iteration has no specified order; sorting by path makes the batch order
    // repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return entries;
}

// Goes depth first, so an entered folder's pictures land at the folder's own place among its
// siblings: a.jpg, b/x.jpg, c.jpg. IsPicture has already pushed the times when the path and
// subfolder are pushed here, which keeps the three lists parallel.
void AddFolder(const fs::path& dir, const fs::path& subfolder, bool recursive, InputFiles& found,
               FolderCounts& counts)
{
    for (const fs::directory_entry& entry : SortedEntries(dir)) {
        const std::string name = entry.path().filename().string();
        std::error_code ec;
        // Tested before the folder check, so a hidden folder counts as one hidden entry and is not
        // entered, even with recursive.
        if (name.empty() || name[0] == '.') {
            ++counts.hidden;
        } else if (entry.is_directory(ec)) {
            // is_directory follows symbolic links, so a link to a folder gets here too. Leaving
            // links out keeps a link to a parent folder from recursing without end.
            if (recursive && !entry.is_symlink(ec)) {
                AddFolder(entry.path(), subfolder / name, recursive, found, counts);
            } else {
                ++counts.folders;
            }
        } else if (entry.is_regular_file(ec) && IsPicture(entry.path(), found)) {
            found.paths.push_back(entry.path().string());
            found.subfolders.push_back(subfolder.string());
            ++counts.pictures;
        } else {
            // Also counts entries that are neither folder nor regular file, such as a pipe or a
            // dangling link; IsPicture is not called for those.
            ++counts.notPictures;
        }
    }
}

std::string Counted(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string FolderNote(const std::string& folder, const FolderCounts& counts, bool recursive)
{
    std::string note = folder + ": " + Counted(counts.pictures, "picture", "pictures");
    std::vector<std::string> skipped;
    if (counts.hidden > 0) {
        skipped.push_back(std::to_string(counts.hidden) + " hidden");
    }
    if (counts.notPictures > 0) {
        skipped.push_back(Counted(counts.notPictures, "not a picture", "not pictures"));
    }
    if (counts.folders > 0) {
        // With recursive, symbolic links are the one kind of folder AddFolder does not enter, so
        // the reason follows from the flag.
        const char* why = recursive ? " (symbolic links)" : " (-r enters folders)";
        skipped.push_back(Counted(counts.folders, "folder", "folders") + why);
    }
    for (size_t i = 0; i < skipped.size(); ++i) {
        note += (i == 0 ? "; skipped " : ", ") + skipped[i];
    }
    return note;
}

}  // namespace

InputFiles FindInputs(const std::vector<std::string>& inputs, bool recursive, bool withTimes)
{
    InputFiles found;
    found.withTimes = withTimes;
    for (const std::string& input : inputs) {
        std::error_code ec;
        // A path that does not exist also takes this branch, since the error is ignored: it is
        // passed on as given, without the hidden or picture checks.
        if (!fs::is_directory(input, ec)) {
            found.paths.push_back(input);
            found.subfolders.emplace_back();
            if (withTimes) {
                found.times.push_back(TimesIfAny(input));
            }
            continue;
        }
        FolderCounts counts;
        AddFolder(input, "", recursive, found, counts);
        found.fromFolder = true;
        found.notes.push_back(FolderNote(input, counts, recursive));
    }
    return found;
}

}  // namespace redeye_tool
