// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Whole-file reads and all-or-nothing writes.
#ifndef REDEYE_PHOTO_BASE_FILE_IO_H
#define REDEYE_PHOTO_BASE_FILE_IO_H

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace redeye_tool {

// The file's bytes; throws ToolError with the system's reason (the caller names the file).
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A file's access and modification times.
struct FileTimes {
    timespec access{};
    timespec modification{};
};

// Throws ToolError with the system's reason (the caller names the file).
FileTimes TimesOf(const std::string& path);

// Files written in full under temporary names beside their targets
// (".NAME.tmp-PID-N") and renamed onto them only by Commit, so that until then
// every target keeps its old contents; the files not committed are removed
// with the object, and on SIGINT, SIGTERM and SIGHUP while a
// TempFilesRemovedOnSignals lives.
//
// A target that exists keeps its permission bits (and, where the system allows,
// its owner and group); one that is no regular file (a folder, a device, ...)
// is refused, and so is a write-protected one (no write permission for its
// owner, or owned by another user) unless force. A target that is a symbolic
// link stays one: the file it points to is written, created when missing.
//
// The first file staged into a folder removes the temporary files that runs
// killed before they could (their process no longer runs) left there.
//
// A dry run writes nothing, creates no folder and removes nothing: Add checks
// what a real run would refuse (a target that is no regular file, a
// write-protected one, a folder that cannot be written or made) and Commit
// only notes "would write PATH (N bytes)" for each file.
class StagedFiles {
public:
    explicit StagedFiles(bool force = false, bool dryRun = false) : m_force(force), m_dryRun(dryRun) {}
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Throws ToolError naming path. times: the file gets them (else it is new: now).
    void Add(const std::string& path, const std::vector<uint8_t>& bytes, const FileTimes* times = nullptr);
    // Renames every file onto its target, in the order added; throws ToolError
    // naming the first that cannot be renamed (the later ones are removed).
    void Commit();
    // "removed 2 temporary files that an interrupted run left in DIR", one a
    // folder; in a dry run, "would write PATH (N bytes)", one a file.
    const std::vector<std::string>& Notes() const { return m_notes; }
    bool DryRun() const { return m_dryRun; }

private:
    struct Staged {
        std::string path;    // as given, for messages
        std::string target;  // path with its symbolic links followed
        std::string temp;
        int slot = -1;  // its place among the files removed on a signal
        size_t size = 0;
    };
    bool m_force;
    bool m_dryRun;
    std::vector<Staged> m_files;
    std::vector<std::string> m_notes;
};

// One file staged and committed: path either keeps its old contents or holds
// all of the new ones. Throws ToolError naming path.
void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, bool force = false);

// While alive, SIGINT, SIGTERM and SIGHUP remove every temporary file of
// StagedFiles before the signal ends the process as it would have; a signal
// the process ignores stays ignored. Create it on the main thread.
class TempFilesRemovedOnSignals {
public:
    TempFilesRemovedOnSignals();
    ~TempFilesRemovedOnSignals();
    TempFilesRemovedOnSignals(const TempFilesRemovedOnSignals&) = delete;
    TempFilesRemovedOnSignals& operator=(const TempFilesRemovedOnSignals&) = delete;
};

// The temporary files of StagedFiles in dir whose process no longer runs,
// removed; returns how many. Only names of that form are touched.
size_t RemoveLeftoverTempFiles(const std::string& dir);

// The file name without its directories ("a/b/c.png" -> "c.png").
std::string BaseName(const std::string& path);

// The extension in lower case with its dot (".png"), or "" when there is none.
std::string LowerExtension(const std::string& path);

}  // namespace redeye_tool

#endif
