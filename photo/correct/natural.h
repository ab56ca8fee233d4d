// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Natural pupils: what the tool does after the library so that a corrected
// pupil looks like a pupil, not like a flash.
//
// It works only where the library has already decided that there is a red
// pupil: the library's pupil circle and a ring of kNaturalRing pixels beyond
// it (the pupil area). Inside the eye contour the whole area counts; beyond
// the contour only the pupil itself where it runs on under a lid: pixels as
// red as a pupil (IsPupilRed) joined to the area inside the contour. Lids,
// lashes, skin, lips and clothes are never as red, or not joined, or not in
// the circle, and stay untouched. And only a circle that holds a flash pupil
// (mostly red, or a golden or white pupil brighter than its iris) is touched
// at all: one the library put on skin, where a slipped contour led it, is left
// as the library made it.
// - Finishing: the red the library leaves where its weights fall off (a rim,
//   a crescent, a cap under the lid) takes the chroma of the library's fully
//   corrected pupil pixels, in proportion to its redness, in full in the
//   circle and the first ring, kLastRingReach on the last.
// - Darkening: the library keeps luma, so a corrected pupil keeps the
//   brightness of the flash. A real pupil is the darkest part of the eye:
//   the area's luma is scaled down so that the pupil's body (its median)
//   lands on kPupilShare of the iris ring's luma, the texture kept in
//   proportion, in full only where the library corrected (a soft edge where
//   its weights fall off), the chroma of darkened pairs moved towards neutral
//   alike. The catchlight, a small spot much brighter than the body, is kept;
//   a pupil bright all over (a white or golden flash) has no catchlight and
//   is darkened whole.
#ifndef REDEYE_PHOTO_CORRECT_NATURAL_H
#define REDEYE_PHOTO_CORRECT_NATURAL_H

#include <vector>

#include "photo/correct/library_run.h"
#include "photo/format/nv12.h"

namespace redeye_tool {

constexpr int kNaturalRing = 2;
constexpr double kLastRingReach = 0.75;
// The pupil's body is darkened to this share of the iris ring's median luma.
constexpr double kPupilShare = 0.2;

// Whether an RGB pixel is as red as a red pupil: strongly red (outcome.h: R
// above 90, R - max(G, B) above 50) with R - max(G, B) at least half of R
// (skin, however flushed, keeps more green and blue).
bool IsPupilRed(const uint8_t* pRgb);

// Whether (x, y) lies in the corrected eye's pupil area (before: the frame the
// library was given).
bool InPupilArea(const Nv12Frame& before, const EyeResult& eye, uint32_t x, uint32_t y);

// Finishes and darkens each corrected eye's pupil in frame (corrected from
// before by the library), and marks in each eye what it did.
void MakePupilsNatural(const Nv12Frame& before, Nv12Frame& frame, std::vector<EyeResult>& eyes);

}  // namespace redeye_tool

#endif
