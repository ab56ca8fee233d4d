// --natural: pupils that look like a dark pupil, not like a flash.
//
// Two things keep a corrected pupil from looking natural, and both are left
// to the tool, which works only where the library has already decided that
// there is a red pupil: inside the library's pupil circle and a ring of
// kNaturalRing pixels beyond it, and there only inside the eye contour (so
// lids, skin, lips and clothes stay untouched).
// - The red the library leaves where its weights fall off (a rim, a crescent,
//   a half): such pixels take the chroma of the library's fully corrected
//   pupil pixels, in proportion to their redness and fading over the ring.
// - The flash's brightness: the library keeps luma, so the pupil keeps the
//   brightness of the red light. Removing red light that lowers Cr by d lowers
//   full-range BT.601 luma by 0.598 d (0.299 / 0.5), so every pixel whose Cr
//   went down loses kNaturalDarkening x 0.598 x (Cr before - Cr after) of its
//   luma. The catchlight (the flash's white highlight) is kept: pixels from
//   kCatchlightStart up are darkened less, and from kCatchlightFull on not at
//   all.
#ifndef REDEYE_TOOLS_REDEYE_NATURAL_H
#define REDEYE_TOOLS_REDEYE_NATURAL_H

#include <vector>

#include "tools/redeye/nv12.h"
#include "tools/redeye/removal.h"

namespace redeye_tool {

constexpr int kNaturalRing = 2;
constexpr double kNaturalDarkening = 1.0;
constexpr int kCatchlightStart = 160;
constexpr int kCatchlightFull = 200;

// Whether (x, y) lies in the pupil circle or the ring beyond it, and inside the contour.
bool InNaturalArea(const EyeResult& eye, uint32_t x, uint32_t y);

// Makes each corrected eye's pupil natural in frame (corrected from before by the library).
void MakePupilsNatural(const Nv12Frame& before, Nv12Frame& frame, const std::vector<EyeResult>& eyes);

}  // namespace redeye_tool

#endif
