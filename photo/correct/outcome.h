// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Honest outcomes: how much red an eye the library corrected still holds.
//
// The library reports "corrected" when it recoloured a pupil, however much of
// it; where its weights fall off, a red rim, crescent or half can stay. The
// tool measures, per eye, the strongly red pixels inside the eye contour
// before and after, by a fixed test in RGB (full-range BT.601 from the
// frame): R > 90 and R - max(G, B) > 50. A corrected eye with more than
// kPartlyCorrectedShare of that red left is "partly corrected", and one with
// more than kMostRedLeftShare left is said to keep most of its red (less than
// a fifth of it went: no real share); a pupil with fewer than kMinRedPixels
// such pixels to begin with was not red, and is neither.
#ifndef REDEYE_PHOTO_CORRECT_OUTCOME_H
#define REDEYE_PHOTO_CORRECT_OUTCOME_H

#include <string>
#include <vector>

#include "photo/correct/library_run.h"
#include "photo/eyes/strong_red.h"
#include "photo/format/nv12.h"

namespace redeye_tool {

constexpr double kPartlyCorrectedShare = 0.2;
constexpr double kMostRedLeftShare = 0.8;
// A change a viewer sees: some RGB channel moves by more than this. (A JPEG
// written block by block moves the pixels around a changed one by a few levels.)
constexpr int kVisibleChange = 8;
constexpr long kMinRedPixels = 5;

// The strongly red pixels of frame inside the box's contour.
long StrongRedInside(const Nv12Frame& frame, const SEyeBox& box);

// Counts the strongly red pixels inside the contour of each eye, before and
// after, into redBefore and redAfter (box points in the picture's pixels).
void MeasureRed(const Nv12Frame& before, const Nv12Frame& after, std::vector<EyeResult>& eyes);

// Corrected, with more than kPartlyCorrectedShare and at most kMostRedLeftShare
// of at least kMinRedPixels left.
bool PartlyCorrected(const EyeResult& eye);
// Corrected, with more than kMostRedLeftShare of at least kMinRedPixels left.
bool MostRedLeft(const EyeResult& eye);
// Whole percent of the red left, rounded.
int RedLeftPercent(const EyeResult& eye);

// A corrected eye: "corrected", "partly corrected (37 % of the red left)" or
// "corrected, but most of the red is left (92 %)".
std::string CorrectedText(const EyeResult& eye);

// "corrected", "partly corrected (37 % of the red left)", "corrected, but most
// of the red is left (92 %)" (outcome.h), "rejected
// at the box check", "rejected at stage 2 (red region)", ..., with the way the
// eye went (large_eyes.h: " in a frame of its own", " at 1/2 scale"), what the
// tool did after the library (natural.h: ", finished and darkened",
// ", darkened", ", library only") and, when
// the record search kept another record than the detected one, that record:
// ", with the record 132,178,277,281:140,190,... (best of 10)".
std::string OutcomeText(const EyeResult& eye);
// The reason a rejected eye is counted under in summaries: "box check",
// "stage 2 (red region)", ...
std::string RejectionReason(const EyeResult& eye);
const char* StageName(int stage);

}  // namespace redeye_tool

#endif
