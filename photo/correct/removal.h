// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The correction of one frame: the library run over each of its eyes, an
// eye beyond the library's box limits the way large_eyes.h picks, a detected
// eye through the record search (record_search.h).
#ifndef REDEYE_PHOTO_CORRECT_REMOVAL_H
#define REDEYE_PHOTO_CORRECT_REMOVAL_H

#include <vector>

#include "photo/correct/library_run.h"
#include "photo/format/nv12.h"

namespace redeye_tool {

struct FrameResult {
    bool accepted = false;         // the library took the frame
    std::vector<LibraryLine> log;  // the frame's own lines (a refused frame)
    std::vector<EyeResult> eyes;
};

// SetImage, then for each eye SetEyesBox with that one record and DoRemove, so
// that every line the library logs belongs to exactly one eye; an eye beyond
// the library's box limits goes the way CorrectEye (large_eyes.h) picks. The
// frame is corrected in place.
// With searchRecords (detected eyes), each eye goes through the record search
// (record_search.h).
FrameResult RemoveRedEyes(RedeyeRemove& remover, Nv12Frame& frame, const std::vector<SEyeBox>& eyes,
                          bool searchRecords = false);

}  // namespace redeye_tool

#endif
