// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The portrait: a face on a plain background, eyebrows, lips and two eyes, each
// an almond of eye white holding a brown iris, a red flash pupil and a small
// white highlight. Every pixel is the mean of 4 x 4 samples, so edges are soft
// as in a photo. All shapes and colours are the constants below.
#include "photo/view/portrait.h"

#include <cmath>
#include <cstdint>

namespace redeye_tool {

namespace {

struct Colour {
    double r;
    double g;
    double b;
};

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSamples = 4;  // per pixel and direction

constexpr Colour kBackground = {72, 92, 112};
constexpr double kFaceX = 320.0;
constexpr double kFaceY = 250.0;
constexpr double kFaceRadiusX = 175.0;
constexpr double kFaceRadiusY = 215.0;
constexpr Colour kSkin = {226, 174, 142};
constexpr double kSkinEdgeShade = 0.18;  // darker by this part at the face's rim

constexpr Colour kBrow = {86, 58, 40};
constexpr double kBrowAbove = 30.0;  // from the eye centre to the brow's centre line
constexpr double kBrowHalfWidth = 34.0;
constexpr double kBrowHalfThickness = 4.0;
constexpr double kBrowArch = 6.0;

constexpr Colour kLips = {182, 92, 98};
constexpr double kLipsY = 372.0;
constexpr double kLipsRadiusX = 52.0;
constexpr double kLipsRadiusY = 15.0;

// The eyes. The box is the outline plus kBoxMargin on every side: about three
// pupil diameters wide, with the pupil in its middle third.
constexpr double kEyeY = 215.0;
constexpr double kEyeX[2] = {232.0, 408.0};
constexpr double kEyeHalfWidth = 28.0;  // of the almond outline
constexpr double kEyeHalfHeight = 15.0;
constexpr int kBoxMargin = 2;
constexpr Colour kEyeWhite = {238, 234, 228};
constexpr Colour kEyeCornerPink = {222, 170, 168};  // the white shades towards it at the corners
constexpr double kIrisRadius = 17.0;
constexpr Colour kIris = {104, 66, 40};
constexpr Colour kIrisRim = {62, 40, 26};
constexpr double kPupilRadius = 10.0;
constexpr Colour kPupil = {200, 30, 35};
constexpr double kPupilRimShade = 0.22;  // darker by this part at the pupil's rim
constexpr double kPupilNoise = 6.0;      // +- luma-like variation of the pupil
constexpr double kFlashRadius = 3.5;
constexpr double kFlashOffset = -3.0;  // up and left of the pupil centre
constexpr Colour kFlash = {252, 252, 250};

Colour Mix(const Colour& a, const Colour& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Scale(const Colour& c, double f)
{
    return {c.r * f, c.g * f, c.b * f};
}

// A fixed pseudo-random value in [-1, 1] per pixel.
double Noise(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<double>(h & 0xFFFFu) / 32767.5 - 1.0;
}

double EllipseValue(double x, double y, double cx, double cy, double rx, double ry)
{
    const double dx = (x - cx) / rx;
    const double dy = (y - cy) / ry;
    return dx * dx + dy * dy;
}

// The eye at (cx, kEyeY) for a sample at (x, y); false outside its outline.
bool EyeColour(double x, double y, double cx, int px, int py, Colour& out)
{
    const double outline = EllipseValue(x, y, cx, kEyeY, kEyeHalfWidth, kEyeHalfHeight);
    if (outline > 1.0) {
        return false;
    }
    const double d = std::hypot(x - cx, y - kEyeY);
    if (std::hypot(x - (cx + kFlashOffset), y - (kEyeY + kFlashOffset)) <= kFlashRadius) {
        out = kFlash;
    } else if (d <= kPupilRadius) {
        const double t = d / kPupilRadius;
        out = Scale(kPupil, 1.0 - kPupilRimShade * t * t);
        const double n = kPupilNoise * Noise(px, py);
        out = {out.r + n, out.g + n * 0.3, out.b + n * 0.3};
    } else if (d <= kIrisRadius) {
        out = Mix(kIris, kIrisRim, (d - kPupilRadius) / (kIrisRadius - kPupilRadius));
    } else {
        const double corner = std::fabs(x - cx) / kEyeHalfWidth;
        out = Mix(kEyeWhite, kEyeCornerPink, corner * corner * corner);
    }
    return true;
}

Colour SampleColour(double x, double y, int px, int py)
{
    for (double cx : kEyeX) {
        Colour eye;
        if (EyeColour(x, y, cx, px, py, eye)) {
            return eye;
        }
    }
    const double face = EllipseValue(x, y, kFaceX, kFaceY, kFaceRadiusX, kFaceRadiusY);
    if (face > 1.0) {
        return kBackground;
    }
    for (double cx : kEyeX) {
        const double u = (x - cx) / kBrowHalfWidth;
        const double centre = kEyeY - kBrowAbove - kBrowArch * (1.0 - u * u);
        if (std::fabs(u) <= 1.0 && std::fabs(y - centre) <= kBrowHalfThickness * (1.0 - 0.5 * u * u)) {
            return kBrow;
        }
    }
    if (EllipseValue(x, y, kFaceX, kLipsY, kLipsRadiusX, kLipsRadiusY) <= 1.0) {
        return kLips;
    }
    return Scale(kSkin, 1.0 - kSkinEdgeShade * face * face);
}

uint8_t ToByte(double v)
{
    const long n = std::lround(v);
    return static_cast<uint8_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
}

SEyeBox EyeBoxAt(double cx)
{
    SEyeBox box = {};
    box.left = static_cast<uint32_t>(std::lround(cx - kEyeHalfWidth) - kBoxMargin);
    box.right = static_cast<uint32_t>(std::lround(cx + kEyeHalfWidth) + kBoxMargin);
    box.top = static_cast<uint32_t>(std::lround(kEyeY - kEyeHalfHeight) - kBoxMargin);
    box.bottom = static_cast<uint32_t>(std::lround(kEyeY + kEyeHalfHeight) + kBoxMargin);
    // On the outline, in order around the eye: the inner corners and both lids.
    const double kPi = 3.14159265358979323846;
    const double angles[6] = {180.0, 120.0, 60.0, 0.0, 300.0, 240.0};
    for (int k = 0; k < 6; ++k) {
        const double a = angles[k] * kPi / 180.0;
        box.eyePositionX[k] = static_cast<uint32_t>(std::lround(cx + kEyeHalfWidth * std::cos(a)));
        box.eyePositionY[k] = static_cast<uint32_t>(std::lround(kEyeY - kEyeHalfHeight * std::sin(a)));
    }
    return box;
}

}  // namespace

Portrait DrawPortrait()
{
    Portrait portrait;
    portrait.image = RgbImage(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Colour sum = {0, 0, 0};
            for (int j = 0; j < kSamples; ++j) {
                for (int i = 0; i < kSamples; ++i) {
                    const Colour c = SampleColour(x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples, x, y);
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                }
            }
            const double n = kSamples * kSamples;
            uint8_t* p = portrait.image.At(x, y);
            p[0] = ToByte(sum.r / n);
            p[1] = ToByte(sum.g / n);
            p[2] = ToByte(sum.b / n);
        }
    }
    for (double cx : kEyeX) {
        portrait.eyes.push_back(EyeBoxAt(cx));
    }
    return portrait;
}

}  // namespace redeye_tool
