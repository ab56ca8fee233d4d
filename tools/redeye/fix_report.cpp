// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What `redeye fix` tells the user: progress and the batch's summary (fix_report.h).
#include "tools/redeye/fix_report.h"

#include <cstdio>

#include "photo/correct/outcome.h"

namespace redeye_tool {

namespace {

constexpr int kProgressWidth = 30;

}  // namespace

void Progress::Clear()
{
    // The carriage return goes back to the start of the line and the escape sequence erases to its
    // end, so a message printed next starts on an empty line. The flush is needed because no
    // newline follows.
    if (m_enabled) {
        m_err << "\r\033[K" << std::flush;
    }
}

void Progress::Draw(size_t done)
{
    if (!m_enabled) {
        return;
    }
    // Multiplying first keeps the integer division useful: 3 of 10 gives 90 / 10 = 9 filled and 21
    // dots. An empty batch draws an empty bar instead of dividing by zero. done must not exceed
    // m_total, or the unsigned count of dots would wrap.
    const size_t filled = m_total == 0 ? 0 : done * kProgressWidth / m_total;
    m_err << "\r[" << std::string(filled, '#') << std::string(kProgressWidth - filled, '.') << "] " << done << '/'
          << m_total << " images" << std::flush;
}

void Summary::Add(const ImageOutcome& image)
{
    ++m_images;
    m_failed += image.failed ? 1 : 0;
    m_faces += image.faces;
    for (const EyeResult& eye : image.eyes) {
        ++m_eyes;
        m_again += eye.partlyBefore ? 1 : 0;
        // Each eye takes exactly one of the four branches, which Text() relies on to derive the
        // rejected count. This test comes first, so an eye left alone is never counted by its
        // outcome.
        if (eye.alreadyCorrected) {
            ++m_alreadyCorrected;
        } else if (eye.outcome == EyeOutcome::Corrected) {
            ++m_corrected;
            m_partly += PartlyCorrected(eye) ? 1 : 0;
            m_mostRedLeft += MostRedLeft(eye) ? 1 : 0;
            m_finished += eye.finished ? 1 : 0;
            m_darkened += eye.darkened ? 1 : 0;
        } else if (eye.outcome == EyeOutcome::NotProcessed) {
            ++m_notProcessed;
        } else {
            ++m_rejected[RejectionReason(eye)];
        }
    }
}

std::string Summary::Text(double seconds) const
{
    std::ostringstream text;
    text << "summary: " << m_images << (m_images == 1 ? " image" : " images") << " (" << m_failed << " failed), ";
    if (m_detect) {
        text << m_faces << (m_faces == 1 ? " face" : " faces") << " detected, ";
    }
    // Fully corrected eyes are what remains of m_corrected: 6 with 1 partly corrected and 1 with
    // most of the red left prints 4. An eye matching both conditions would be subtracted twice.
    text << m_eyes << (m_eyes == 1 ? " eye" : " eyes") << ": " << (m_corrected - m_partly - m_mostRedLeft)
         << " corrected, ";
    if (m_partly > 0) {
        text << m_partly << " partly corrected, ";
    }
    if (m_mostRedLeft > 0) {
        text << m_mostRedLeft << " corrected with most of the red left, ";
    }
    // Derived rather than counted: 7 eyes with 6 corrected and none unprocessed or left alone give
    // 1 rejected, the same as the sum of the counts in m_rejected.
    text << (m_eyes - m_corrected - m_notProcessed - m_alreadyCorrected) << " rejected";
    if (!m_rejected.empty()) {
        text << " (";
        const char* separator = "";
        for (const auto& [reason, count] : m_rejected) {
            text << separator << count << " at " << reason;
            separator = ", ";
        }
        text << ")";
    }
    if (m_notProcessed > 0) {
        text << ", " << m_notProcessed << " not processed";
    }
    if (m_alreadyCorrected > 0) {
        text << ", " << m_alreadyCorrected << " already corrected, left as " << (m_alreadyCorrected == 1 ? "it is" : "they are");
    }
    if (m_again > 0) {
        text << "; " << m_again << " partly corrected before went through again";
    }
    if (m_finished + m_darkened > 0) {
        text << "; the tool finished " << m_finished << " and darkened " << m_darkened << " of the corrected";
    }
    char time[32];
    std::snprintf(time, sizeof(time), "%.2f s", seconds);
    text << "; " << time << '\n';
    return text.str();
}

}  // namespace redeye_tool
