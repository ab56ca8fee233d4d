// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Honest outcomes: the red an eye still holds after the library, and the texts that tell each eye's outcome
// (outcome.h).
#include "photo/correct/outcome.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "photo/correct/large_eyes.h"
#include "photo/eyes/eyes.h"


namespace redeye_tool {

namespace {

// NV12 keeps one chroma pair for four pixels, so neighbours in a pair differ here only through
// their own luma.
bool RedAt(const Nv12Frame& frame, uint32_t x, uint32_t y)
{
    const size_t chroma = frame.ChromaOffset(x, y);
    uint8_t rgb[3];
    YccToRgb(frame.bytes[frame.LumaOffset(x, y)], frame.bytes[chroma], frame.bytes[chroma + 1], rgb);
    return IsStronglyRed(rgb);
}

}  // namespace

// Scans the contour's bounding box and lets Contains decide each pixel, so the corners between box
// and contour are not counted.
long StrongRedInside(const Nv12Frame& frame, const SEyeBox& box)
{
    const ContourPolygon contour = ContourPolygon::Of(box);
    const double left = *std::min_element(contour.x, contour.x + 6);
    const double right = *std::max_element(contour.x, contour.x + 6);
    const double top = *std::min_element(contour.y, contour.y + 6);
    const double bottom = *std::max_element(contour.y, contour.y + 6);
    long red = 0;
    // The start is truncated and the end compared unrounded, so a contour from 10.4 to 14.6 scans
    // rows 10 to 14; the height check ends the scan where a contour runs past the picture.
    for (uint32_t y = static_cast<uint32_t>(top); y <= bottom && y < frame.height; ++y) {
        for (uint32_t x = static_cast<uint32_t>(left); x <= right && x < frame.width; ++x) {
            if (contour.Contains(x, y) && RedAt(frame, x, y)) {
                ++red;
            }
        }
    }
    return red;
}

// Both counts use eye.box, which CorrectDetectedEye sets to the detected record, so before and
// after cover the same area whichever record was applied.
void MeasureRed(const Nv12Frame& before, const Nv12Frame& after, std::vector<EyeResult>& eyes)
{
    for (EyeResult& eye : eyes) {
        eye.redBefore = StrongRedInside(before, eye.box.box);
        eye.redAfter = StrongRedInside(after, eye.box.box);
    }
}

namespace {

// Corrected, with more than share of at least kMinRedPixels left.
bool RedLeftAbove(const EyeResult& eye, double share)
{
    // The comparison is strict: of 50 red pixels before, 10 left is not above a share of 0.2, but
    // 11 is. An eye below the minimum is out whatever is left, so a few stray pixels cannot label
    // it.
    return eye.outcome == EyeOutcome::Corrected && eye.redBefore >= kMinRedPixels &&
           static_cast<double>(eye.redAfter) > share * static_cast<double>(eye.redBefore);
}

}  // namespace

bool PartlyCorrected(const EyeResult& eye)
{
    // More than 0.8 is also more than 0.2, so the second test is what keeps the two labels apart.
    return RedLeftAbove(eye, kPartlyCorrectedShare) && !MostRedLeft(eye);
}

bool MostRedLeft(const EyeResult& eye)
{
    return RedLeftAbove(eye, kMostRedLeftShare);
}

int RedLeftPercent(const EyeResult& eye)
{
    // Keeps the division below from a zero count.
    if (eye.redBefore <= 0) {
        return 0;
    }
    // The labels use the unrounded share: 201 of 1000 left is partly corrected though it prints as
    // 20 %. The result passes 100 if more red is counted after than before.
    return static_cast<int>(std::lround(100.0 * static_cast<double>(eye.redAfter) / static_cast<double>(eye.redBefore)));
}

std::string CorrectedText(const EyeResult& eye)
{
    if (MostRedLeft(eye)) {
        return "corrected, but most of the red is left (" + std::to_string(RedLeftPercent(eye)) + " %)";
    }
    return PartlyCorrected(eye) ? "partly corrected (" + std::to_string(RedLeftPercent(eye)) + " % of the red left)"
                                : std::string("corrected");
}

const char* StageName(int stage)
{
    switch (stage) {
        case 1: return "eye mask";
        case 2: return "red region";
        case 3: return "flash spot";
        case 4: return "pupil ball";
        case 5: return "correction";
        default: return "unknown stage";
    }
}

namespace {

// An unprocessed eye is answered here, before the fallthrough, so it never gets the "rejected at"
// prefix.
std::string Verdict(const EyeResult& eye)
{
    switch (eye.outcome) {
        case EyeOutcome::Corrected: return CorrectedText(eye);
        case EyeOutcome::NotProcessed:
            return eye.alreadyCorrected ? "already corrected (the file's note says so), left as it is" : "not processed";
        default: break;
    }
    return "rejected at " + RejectionReason(eye);
}

// What the tool did after the library to a corrected eye (natural.h).
std::string NaturalText(const EyeResult& eye)
{
    if (!eye.natural || eye.outcome != EyeOutcome::Corrected) {
        return "";
    }
    if (eye.finished && eye.darkened) {
        return ", finished and darkened";
    }
    if (eye.finished || eye.darkened) {
        return eye.finished ? ", finished" : ", darkened";
    }
    // Reached only with natural set and neither step done.
    return ", library only";
}

}  // namespace

std::string OutcomeText(const EyeResult& eye)
{
    std::string text = Verdict(eye) + WayText(eye) + NaturalText(eye);
    if (eye.partlyBefore) {
        text += ", partly corrected before";
    }
    // The comparison covers the box as well as the contour, so a record that differs only in its
    // margins is named too; a search that kept the detected record adds nothing.
    if (eye.recordsTried > 1 && std::memcmp(&eye.usedBox, &eye.box, sizeof(SEyeBox)) != 0) {
        text += ", with the record " + EyeOptionText(eye.usedBox.box) + " (best of " + std::to_string(eye.recordsTried) +
                ")";
    }
    return text;
}

// Gives the bare reason, without "rejected at", so summaries can use it as a key; a corrected eye
// gives an empty string.
std::string RejectionReason(const EyeResult& eye)
{
    switch (eye.outcome) {
        case EyeOutcome::BoxRejected: return "box check";
        case EyeOutcome::ContourRejected: return "contour points";
        case EyeOutcome::DetectorInitFailed: return "detector memory";
        case EyeOutcome::StoppedAtStage:
            return "stage " + std::to_string(eye.stage) + " (" + StageName(eye.stage) + ")";
        case EyeOutcome::NotProcessed: return "not processed";
        case EyeOutcome::Corrected: break;
    }
    return "";
}

}  // namespace redeye_tool
