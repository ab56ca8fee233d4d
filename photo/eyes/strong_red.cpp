// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The red the tool counts (strong_red.h).
#include "photo/eyes/strong_red.h"

#include <algorithm>

namespace redeye_tool {

bool IsStronglyRed(const uint8_t* pRgb)
{
    // The bytes are subtracted as int, so a pixel with more green than red gives a negative excess
    // and fails. (140, 80, 95) has an excess of 45 and fails too.
    return pRgb[0] > kStrongRedMinR && pRgb[0] - std::max(pRgb[1], pRgb[2]) > kStrongRedMinExcess;
}

ContourPolygon ContourPolygon::Of(const SEyeBox& box)
{
    ContourPolygon polygon{};
    for (int k = 0; k < 6; ++k) {
        polygon.x[k] = box.eyePositionX[k];
        polygon.y[k] = box.eyePositionY[k];
    }
    return polygon;
}

bool ContourPolygon::Contains(double px, double py) const
{
    bool inside = false;
    for (int i = 0, j = 5; i < 6; j = i++) {
        // The first test holds only when the edge's ends lie on different sides of py, so the
        // division never meets a horizontal edge.
        if ((y[i] > py) != (y[j] > py) && px < (x[j] - x[i]) * (py - y[i]) / (y[j] - y[i]) + x[i]) {
            inside = !inside;
        }
    }
    return inside;
}

}  // namespace redeye_tool
