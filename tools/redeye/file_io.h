// Whole-file reads and all-or-nothing writes.
#ifndef REDEYE_TOOLS_REDEYE_FILE_IO_H
#define REDEYE_TOOLS_REDEYE_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace redeye_tool {

// The file's bytes; throws ToolError with the system's reason (the caller names the file).
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Writes bytes to a new temporary file in path's directory and renames it over
// path, so path either keeps its old contents or holds all of the new ones.
// Throws ToolError naming path; no temporary file is left behind.
void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);

// The file name without its directories ("a/b/c.png" -> "c.png").
std::string BaseName(const std::string& path);

// The extension in lower case with its dot (".png"), or "" when there is none.
std::string LowerExtension(const std::string& path);

}  // namespace redeye_tool

#endif
