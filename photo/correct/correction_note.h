// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The note a corrected picture carries about the eyes the tool corrected in
// it, so that running `redeye fix` again over its own output leaves those eyes
// as they are.
//
// The note is one line of text, "redeye corrected eyes v1: L,T,R,B corrected;
// L,T,R,B partly", each eye's box in upright pixels with what became of it
// ("partly": corrected with a real share of its red left, or most of it). A
// JPEG holds it in a COM segment after its APP0 and APP1 segments (before any
// other, so an MPF index's offsets, relative to its own APP2, stay right), a
// PNG in a tEXt chunk "Comment" before IEND: the key a JPEG comment is carried
// under into a PNG (metadata.h), and back. Every other byte stays as it was.
#ifndef REDEYE_PHOTO_CORRECT_CORRECTION_NOTE_H
#define REDEYE_PHOTO_CORRECT_CORRECTION_NOTE_H

#include <cstdint>
#include <string>
#include <vector>

#include "interface/redeye_remove.h"
#include "photo/correct/removal.h"

namespace redeye_tool {

constexpr char kCorrectionNotePrefix[] = "redeye corrected eyes v1: ";

struct NotedEye {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    bool partly = false;
};

// The note for these eyes (boxes upright); "" when none was corrected.
std::string CorrectionNote(const std::vector<EyeResult>& eyes);

// Every eye the notes of a JPEG or PNG file list (several notes: each run's).
std::vector<NotedEye> ReadCorrectionNotes(const std::vector<uint8_t>& file);

// The JPEG or PNG file with the note added; any other file, or an empty note, as it is.
std::vector<uint8_t> WithCorrectionNote(std::vector<uint8_t> file, const std::string& note);

// The noted eye that is this one, or null: one box's centre lies in the other.
// A fully corrected one comes before a partly corrected one.
const NotedEye* NotedEyeFor(const std::vector<NotedEye>& noted, const SEyeBox& box);

}  // namespace redeye_tool

#endif
