// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The red the tool counts: a pixel is strongly red by a fixed test in RGB,
// R > kStrongRedMinR and R - max(G, B) > kStrongRedMinExcess, and an eye's
// red is counted inside the polygon of its six contour points. The red pupil
// search (red_pupil_search.h) looks for it, the outcome (outcome.h) measures
// what of it a correction left.
#ifndef REDEYE_PHOTO_EYES_STRONG_RED_H
#define REDEYE_PHOTO_EYES_STRONG_RED_H

#include <cstdint>

#include "interface/redeye_remove.h"

namespace redeye_tool {

constexpr int kStrongRedMinR = 90;       // R above this
constexpr int kStrongRedMinExcess = 50;  // and R - max(G, B) above this

bool IsStronglyRed(const uint8_t* pRgb);

// The eye's six contour points as a polygon, tested at pixel centres (x, y).
struct ContourPolygon {
    double x[6];
    double y[6];

    static ContourPolygon Of(const SEyeBox& box);
    bool Contains(double px, double py) const;
};

}  // namespace redeye_tool

#endif
