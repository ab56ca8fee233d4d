// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What `redeye fix` tells the user: the library's lines, the progress bar on
// a terminal and the closing summary of a batch.
#ifndef REDEYE_TOOLS_REDEYE_FIX_REPORT_H
#define REDEYE_TOOLS_REDEYE_FIX_REPORT_H

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "photo/fix_file.h"

namespace redeye_tool {

// "[#####.....] 3/10 images" redrawn in place; nothing when not enabled.
class Progress {
public:
    Progress(std::ostream& err, bool enabled, size_t total) : m_err(err), m_enabled(enabled), m_total(total) {}

    void Clear();
    void Draw(size_t done);

private:
    std::ostream& m_err;
    bool m_enabled;
    size_t m_total;
};

class Summary {
public:
    explicit Summary(bool detect) : m_detect(detect) {}

    void Add(const ImageOutcome& image);
    bool AnyFailed() const { return m_failed > 0; }
    // "summary: 3 images (0 failed), 7 eyes: 4 corrected, 1 partly corrected, 1 corrected with most of the
    // red left, 1 rejected (1 at stage 2 (red region)); the tool finished 3 and darkened 5 of the corrected;
    // 0.12 s" (partly corrected eyes, those with most of the red left and not processed ones, and what the
    // tool did after the library, are said only when there are some: "..., 0 rejected, 2 not processed; ...";
    // on a re-run, "..., 3 already corrected, left as they are; 1 partly corrected before went through again; ...")
    std::string Text(double seconds) const;

private:
    bool m_detect;
    int m_images = 0;
    int m_failed = 0;
    int m_faces = 0;
    int m_eyes = 0;
    int m_corrected = 0;  // partly corrected ones and those with most of the red left included
    int m_partly = 0;
    int m_mostRedLeft = 0;
    int m_finished = 0;  // corrected eyes the tool finished (natural.h)
    int m_darkened = 0;  // and darkened
    int m_notProcessed = 0;  // a greyscale JPEG's eyes: no chroma to correct
    int m_alreadyCorrected = 0;  // left alone: the file's note says the tool corrected them (correction_note.h)
    int m_again = 0;             // corrected again: the note says they were partly corrected before
    std::map<std::string, int> m_rejected;  // by reason; "box check" < "contour points" < ... < "stage N"
};

}  // namespace redeye_tool

#endif
