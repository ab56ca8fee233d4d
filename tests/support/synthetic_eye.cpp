// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "support/synthetic_eye.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Paints synthetic faces in RGB, converts them to NV12 and derives the eye box a detector would be
// given. DrawFace asks EyeColour for each pixel, RgbToNv12 turns the picture into luma and
// averaged chroma, and EyeBoxFor uses the same outline as the drawing, so box and picture agree.
// WriteNv12AsPpm goes the other way, from a frame to a viewable picture.
struct Rgb {
    int r;
    int g;
    int b;
};

constexpr Rgb kSkin = {222, 170, 138};
constexpr Rgb kWhite = {236, 232, 228};
constexpr Rgb kIris = {96, 62, 40};
constexpr Rgb kRedPupil = {196, 28, 34};
constexpr Rgb kDarkPupil = {22, 18, 18};
constexpr Rgb kFlash = {252, 250, 250};

uint8_t Clamp(double v)
{
    // The value is limited before rounding, because a cast of 256 or -1 to eight bits would wrap
    // to 0 or 255.
    return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
}

// The eye outline: an ellipse 3 pupil diameters wide and 1.6 high.
double EyeHalfWidth(const SyntheticEye& e)
{
    return 3.0 * e.pupilRadius;
}
// The factor equals the iris radius in EyeColour, so the iris just touches the outline above and
// below the pupil.
double EyeHalfHeight(const SyntheticEye& e)
{
    return 1.6 * e.pupilRadius;
}

Rgb EyeColour(const SyntheticEye& e, int x, int y, bool& inside)
{
    const double dx = x - e.centerX;
    const double dy = y - e.centerY;
    const double a = EyeHalfWidth(e);
    const double b = EyeHalfHeight(e);
    // With a pupil radius of 0 the divisions give infinity or NaN, the comparison is false and the
    // eye is not drawn.
    inside = (dx * dx) / (a * a) + (dy * dy) / (b * b) <= 1.0;
    if (!inside) {
        return kSkin;
    }
    const double d = std::sqrt(dx * dx + dy * dy);
    const double pr = e.pupilRadius;
    // The tests run from the outside in, each relying on the one before. For a pupil radius of 10,
    // white lies beyond 16, the iris between 10 and 16, and the pupil within 10.
    if (d > 1.6 * pr) {
        return kWhite;
    }
    if (d > pr) {
        return kIris;
    }
    // The lower bound keeps the highlight visible in small pupils: a radius of 10 gives 2.5, a
    // radius of 4 gives 1.5 instead of 1.
    const double flashR = std::max(1.5, pr / 4.0);
    if (e.flash && std::hypot(dx + pr / 3.0, dy + pr / 3.0) <= flashR) {
        return kFlash;
    }
    Rgb c = e.redPupil ? kRedPupil : kDarkPupil;
    // A little shading towards the rim, as in a real pupil.
    const int shade = static_cast<int>(20.0 * d / pr);
    // Only red is darkened, by 20 at the rim: the red pupil goes from 196 to 176 and the dark one
    // from 22 to 2.
    c.r = std::max(0, c.r - shade);
    return c;
}

}  // namespace

void DrawFace(RgbImage& image, const std::vector<SyntheticEye>& eyes)
{
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            Rgb c = kSkin;
            for (const SyntheticEye& e : eyes) {
                bool inside = false;
                const Rgb ec = EyeColour(e, x, y, inside);
                if (inside) {
                    c = ec;
                    // Where eyes overlap, the first one in the list wins.
                    break;
                }
            }
            uint8_t* p = image.At(x, y);
            p[0] = static_cast<uint8_t>(c.r);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.b);
        }
    }
}

void RgbToNv12(const RgbImage& image, Nv12Frame& frame)
{
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
            frame.Y(x, y) = Clamp(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    }
    for (int y = 0; y < image.height; y += 2) {
        for (int x = 0; x < image.width; x += 2) {
            double cb = 0.0;
            double cr = 0.0;
            int n = 0;
            // At an odd right or bottom edge the block is cut, so n is 2, or 1 in the corner, and
            // the average still holds.
            for (int j = y; j < std::min(y + 2, image.height); ++j) {
                for (int i = x; i < std::min(x + 2, image.width); ++i) {
                    const uint8_t* p = &image.pixels[(static_cast<size_t>(j) * image.width + i) * 3];
                    // The three weights sum to 0 in each line, so grey gives exactly neutral 128.
                    // A block of plain red pupil (196, 28, 34) gives Cb 103 and Cr 212.
                    cb += 128.0 - 0.168736 * p[0] - 0.331264 * p[1] + 0.5 * p[2];
                    cr += 128.0 + 0.5 * p[0] - 0.418688 * p[1] - 0.081312 * p[2];
                    ++n;
                }
            }
            frame.Cb(x, y) = Clamp(cb / n);
            frame.Cr(x, y) = Clamp(cr / n);
        }
    }
}

SEyeBox EyeBoxFor(const SyntheticEye& e)
{
    const int a = static_cast<int>(EyeHalfWidth(e));
    const int b = static_cast<int>(EyeHalfHeight(e));
    SEyeBox box = {};
    // The centre has to be at least the half axis plus 2 away from the left and top edges, or the
    // negative result wraps to a huge unsigned value. A pupil radius of 10 at (100, 80) gives the
    // box (68, 62) to (132, 98).
    box.left = static_cast<uint32_t>(e.centerX - a - 2);
    box.right = static_cast<uint32_t>(e.centerX + a + 2);
    box.top = static_cast<uint32_t>(e.centerY - b - 2);
    box.bottom = static_cast<uint32_t>(e.centerY + b + 2);
    // Corners, upper lid, lower lid, in order around the eye.
    const int xs[6] = {e.centerX - a, e.centerX - a / 2, e.centerX + a / 2, e.centerX + a, e.centerX + a / 2,
                       e.centerX - a / 2};
    // The lid points sit at half the half-width, where an ellipse has sqrt(1 - 0.25) = 0.866 of
    // its half-height. A half-height of 16 gives 13.
    const int lid = static_cast<int>(b * 0.866);
    const int ys[6] = {e.centerY, e.centerY - lid, e.centerY - lid, e.centerY, e.centerY + lid, e.centerY + lid};
    for (int k = 0; k < 6; ++k) {
        box.eyePositionX[k] = static_cast<uint32_t>(xs[k]);
        box.eyePositionY[k] = static_cast<uint32_t>(ys[k]);
    }
    return box;
}

bool WriteNv12AsPpm(Nv12Frame& frame, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const double yy = frame.Y(x, y);
            const double cb = frame.Cb(x, y) - 128.0;
            const double cr = frame.Cr(x, y) - 128.0;
            const uint8_t rgb[3] = {Clamp(yy + 1.402 * cr), Clamp(yy - 0.344136 * cb - 0.714136 * cr),
                                    Clamp(yy + 1.772 * cb)};
            std::fwrite(rgb, 1, 3, f);
        }
    }
    // Closing writes out what is still buffered, so a failure there also makes the result false.
    return std::fclose(f) == 0;
}
