// Whole-file reads and all-or-nothing writes.
#ifndef REDEYE_TOOLS_REDEYE_FILE_IO_H
#define REDEYE_TOOLS_REDEYE_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace redeye_tool {

// The file's bytes; throws ToolError with the system's reason (the caller names the file).
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Files written in full under temporary names beside their targets and renamed
// onto them only by Commit, so that until then every target keeps its old
// contents; the files not committed are removed with the object.
//
// A target that exists keeps its permission bits (and, where the system allows,
// its owner and group); one that is no regular file (a folder, a device, ...)
// is refused. A target that is a symbolic link stays one: the file it
// points to is written, created when missing.
class StagedFiles {
public:
    StagedFiles() = default;
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Throws ToolError naming path.
    void Add(const std::string& path, const std::vector<uint8_t>& bytes);
    // Renames every file onto its target, in the order added; throws ToolError
    // naming the first that cannot be renamed (the later ones are removed).
    void Commit();

private:
    struct Staged {
        std::string path;    // as given, for messages
        std::string target;  // path with its symbolic links followed
        std::string temp;
    };
    std::vector<Staged> m_files;
};

// One file staged and committed: path either keeps its old contents or holds
// all of the new ones. Throws ToolError naming path.
void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);

// The file name without its directories ("a/b/c.png" -> "c.png").
std::string BaseName(const std::string& path);

// The extension in lower case with its dot (".png"), or "" when there is none.
std::string LowerExtension(const std::string& path);

}  // namespace redeye_tool

#endif
