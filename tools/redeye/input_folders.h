// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The inputs of a batch with its folders opened: a folder given as an input
// stands for the pictures in it (with recursive, in its folders too), in name
// order. Hidden entries (names starting with a dot) and files that are no
// picture or raw frame the tool reads are skipped, and counted.
#ifndef REDEYE_TOOLS_REDEYE_INPUT_FOLDERS_H
#define REDEYE_TOOLS_REDEYE_INPUT_FOLDERS_H

#include <optional>
#include <string>
#include <vector>

#include "photo/base/file_io.h"

namespace redeye_tool {

struct InputFiles {
    std::vector<std::string> paths;
    // Per path: the folder it was found in below the given folder ("sub/dir"),
    // "" for a path given itself or found at the given folder's top.
    std::vector<std::string> subfolders;
    // Per path, when asked for: its times as found, before anything read it
    // (reading may change the access time); none when it cannot be read.
    std::vector<std::optional<FileTimes>> times;
    bool withTimes = false;
    bool fromFolder = false;     // some input was a folder: the batch's outputs go to folders
    std::vector<std::string> notes;  // per folder: "shots/: 3 pictures; skipped 1 hidden, 2 not pictures"
};

// Throws UsageError for a folder that cannot be read. withTimes: fill times.
InputFiles FindInputs(const std::vector<std::string>& inputs, bool recursive, bool withTimes);

}  // namespace redeye_tool

#endif
