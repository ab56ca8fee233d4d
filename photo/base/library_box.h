// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The library's rules for an eye box, stated once for the whole tool. The
// library checks a box only as it runs (RedeyeRemove::CheckEyeBox, then its
// contour check), logging as it goes, so the tool cannot ask it beforehand
// without lines in the eye's log: every place in photo/ that needs the rules
// (close-ups, the turns between stored and upright boxes) asks them here.
// A test holds them to the library's own verdicts.
#ifndef REDEYE_PHOTO_BASE_LIBRARY_BOX_H
#define REDEYE_PHOTO_BASE_LIBRARY_BOX_H

#include <cstdint>

#include "interface/redeye_remove.h"

namespace redeye_tool {

// The library's length of the interval [first, last] of a box: evened down.
uint32_t EvenedSize(uint32_t first, uint32_t last);

// Whether an evened box of w x h pixels is at most a quarter of a frame of
// frameWidth x frameHeight in either direction, as the library takes it.
bool WithinQuarterFrame(uint32_t w, uint32_t h, uint32_t frameWidth, uint32_t frameHeight);

// Whether the library's box check, but for the quarter-frame rule, and its
// contour check pass the box in a frame of frameWidth x frameHeight: inside
// the frame, at least kMinEyeBoxArea pixels once evened, every contour point
// inside the evened box or on its far edge.
bool PassesLibraryChecks(const SEyeBox& box, uint32_t frameWidth, uint32_t frameHeight);

}  // namespace redeye_tool

#endif
