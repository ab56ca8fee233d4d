// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Eye records built from eye contours and pupil circles, inside the picture and the library's box limits
// (eye_boxes.h).
#include "photo/eyes/eye_boxes.h"

#include <algorithm>
#include <cmath>

namespace redeye_tool {

namespace {

long Clamp(long v, long low, long high)
{
    return std::max(low, std::min(v, high));
}

struct Span {
    long first;
    long last;

    long Size() const { return last - first + 1; }
};

// One axis of the box inside [0, size - 1]: the contour's span grown by
// margin on both sides, at least minSide, slid back inside the image where it
// reaches out (clipped where it cannot slide), starting at an even position
// and, where it can, of even size.
Span BoxSpan(Span contour, double margin, long size)
{
    const long grow = std::lround(margin * static_cast<double>(contour.Size()));
    Span s{contour.first - grow, contour.last + grow};
    const long maxSide = std::max<long>(size & ~1L, 2);
    const long minSide = std::min<long>(static_cast<long>(kMinEyeBoxSide), maxSide);
    const long target = Clamp(s.Size(), std::min(minSide, size), std::max(maxSide, contour.Size()));
    const long change = target - s.Size();  // < 0: shrink, > 0: grow, about the middle
    s.first -= change / 2;
    s.last += change - change / 2;
    if (s.first < 0) {
        s.last = std::min(s.last - s.first, size - 1);
        s.first = 0;
    }
    if (s.last > size - 1) {
        s.first = std::max(s.first - (s.last - (size - 1)), 0L);
        s.last = size - 1;
    }
    s.first &= ~1L;
    if (s.Size() % 2 != 0) {
        s.last += (s.last + 1 <= size - 1 && s.Size() + 1 <= std::max(maxSide, contour.Size())) ? 1 : -1;
    }
    return s;
}

}  // namespace

SEyeBox EyeBoxFromContour(const PixelPoint (&points)[kContourPoints], uint32_t width, uint32_t height, double marginX,
                          double marginY)
{
    SEyeBox box{};
    const long w = static_cast<long>(width);
    const long h = static_cast<long>(height);
    Span across{w, -1};
    Span down{h, -1};
    for (int k = 0; k < kContourPoints; ++k) {
        const long x = Clamp(points[k].x, 0, w - 1);
        const long y = Clamp(points[k].y, 0, h - 1);
        box.eyePositionX[k] = static_cast<uint32_t>(x);
        box.eyePositionY[k] = static_cast<uint32_t>(y);
        across = {std::min(across.first, x), std::max(across.last, x)};
        down = {std::min(down.first, y), std::max(down.last, y)};
    }
    const Span boxX = BoxSpan(across, marginX, w);
    const Span boxY = BoxSpan(down, marginY, h);
    box.left = static_cast<uint32_t>(boxX.first);
    box.right = static_cast<uint32_t>(boxX.last);
    box.top = static_cast<uint32_t>(boxY.first);
    box.bottom = static_cast<uint32_t>(boxY.last);
    return box;
}

std::vector<EyeInput> EyesFromFaces(const std::vector<DetectedFace>& faces, uint32_t width, uint32_t height)
{
    std::vector<EyeInput> eyes;
    for (size_t f = 0; f < faces.size(); ++f) {
        for (int e = 0; e < 2; ++e) {
            EyeInput eye;
            eye.box = UprightBox{EyeBoxFromContour(faces[f].eyes[e], width, height)};
            eye.origin = "detected " + DetectedEyeName(f, e);
            eyes.push_back(eye);
        }
    }
    return eyes;
}

std::string DetectedEyeName(size_t face, int eye)
{
    return "face " + std::to_string(face + 1) + (eye == 0 ? ", right eye" : ", left eye");
}

SEyeBox PupilHexagon(const PupilCircle& pupil, double reach, uint32_t width, uint32_t height)
{
    // From the corner on the left, over the top and back along the bottom, as the contour runs.
    constexpr double kSin60 = 0.8660254037844386;
    constexpr double kAcross[kContourPoints] = {-1.0, -0.5, 0.5, 1.0, 0.5, -0.5};
    constexpr double kDown[kContourPoints] = {0.0, -kSin60, -kSin60, 0.0, kSin60, kSin60};
    const double radius = reach * pupil.nRadius + 1.0;
    PixelPoint points[kContourPoints];
    for (int k = 0; k < kContourPoints; ++k) {
        points[k] = {std::lround(pupil.nCenterX + radius * kAcross[k]), std::lround(pupil.nCenterY + radius * kDown[k])};
    }
    return EyeBoxFromContour(points, width, height);
}

}  // namespace redeye_tool
