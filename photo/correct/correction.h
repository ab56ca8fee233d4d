// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The correction of one picture, the same for a file (fix_file.h) and for
// pixels in memory (photo.h): the library runs on the upright picture (a
// turned picture's frame is turned upright for it, and its changes are stored
// back), then the tool finishes the corrected pupils (natural.h) and measures
// the red left (outcome.h).
#ifndef REDEYE_PHOTO_CORRECT_CORRECTION_H
#define REDEYE_PHOTO_CORRECT_CORRECTION_H

#include <vector>

#include "photo/correct/removal.h"
#include "photo/eyes/eyes.h"
#include "photo/format/nv12.h"
#include "photo/picture/orientation.h"

namespace redeye_tool {

// stored: the picture's frame as stored, corrected in place; storedBefore: a
// copy of it, which the caller keeps for the outputs; eyes: in upright
// pixels. The result's eyes are in upright pixels too: each box as given, and
// the record the library ran on (usedBox) where the record search chose
// another (searchRecords: detected eyes). natural: finish and darken the
// corrected pupils. A frame the library refuses comes back not accepted and
// unchanged.
FrameResult CorrectUpright(RedeyeRemove& remover, Nv12Frame& stored, const Nv12Frame& storedBefore,
                           const Orientation& orientation, const std::vector<EyeInput>& eyes, bool searchRecords,
                           bool natural);

}  // namespace redeye_tool

#endif
