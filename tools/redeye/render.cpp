#include "tools/redeye/render.h"

#include <algorithm>
#include <cstring>

namespace redeye_tool {

namespace {

constexpr int kGap = 8;
constexpr int kLine = 2;
constexpr int kPointReach = 1;
constexpr uint8_t kGapColour[3] = {48, 48, 48};
constexpr uint8_t kCorrectedColour[3] = {40, 220, 60};
constexpr uint8_t kRejectedColour[3] = {255, 176, 0};
constexpr uint8_t kPointColour[3] = {0, 200, 255};
constexpr uint8_t kFaceColour[3] = {190, 80, 255};
constexpr long kFar = 1L << 20;

// Paints the pixels of [x0, x1] x [y0, y1] that lie in the half starting at column originX.
void FillRect(RgbImage& canvas, int originX, int halfWidth, int x0, int y0, int x1, int y1, const uint8_t* colour)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, halfWidth - 1);
    y1 = std::min(y1, canvas.height - 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            std::memcpy(canvas.At(originX + x, y), colour, 3);
        }
    }
}

// A frame of kLine pixels just outside [l, r] x [t, b].
void Frame(RgbImage& canvas, int originX, int halfWidth, int l, int t, int r, int b, const uint8_t* colour)
{
    FillRect(canvas, originX, halfWidth, l - kLine, t - kLine, r + kLine, t - 1, colour);
    FillRect(canvas, originX, halfWidth, l - kLine, b + 1, r + kLine, b + kLine, colour);
    FillRect(canvas, originX, halfWidth, l - kLine, t, l - 1, b, colour);
    FillRect(canvas, originX, halfWidth, r + 1, t, r + kLine, b, colour);
}

int Near(long v)
{
    return static_cast<int>(std::max(-kFar, std::min(v, kFar)));
}

void Outline(RgbImage& canvas, int originX, int halfWidth, const EyeResult& eye)
{
    const uint8_t* colour = eye.outcome == EyeOutcome::Corrected ? kCorrectedColour : kRejectedColour;
    const int l = static_cast<int>(std::min<uint32_t>(eye.box.left, 1u << 20));
    const int t = static_cast<int>(std::min<uint32_t>(eye.box.top, 1u << 20));
    const int r = static_cast<int>(std::min<uint32_t>(eye.box.right, 1u << 20));
    const int b = static_cast<int>(std::min<uint32_t>(eye.box.bottom, 1u << 20));
    Frame(canvas, originX, halfWidth, l, t, r, b, colour);
    for (int k = 0; k < 6; ++k) {
        const int x = static_cast<int>(std::min<uint32_t>(eye.box.eyePositionX[k], 1u << 20));
        const int y = static_cast<int>(std::min<uint32_t>(eye.box.eyePositionY[k], 1u << 20));
        FillRect(canvas, originX, halfWidth, x - kPointReach, y - kPointReach, x + kPointReach, y + kPointReach,
                 kPointColour);
    }
}

}  // namespace

RgbImage SideBySide(const RgbImage& before, const RgbImage& after, const std::vector<EyeResult>& eyes,
                    const std::vector<DetectedFace>& faces)
{
    const int halfWidth = before.width;
    RgbImage canvas(2 * halfWidth + kGap, before.height);
    for (int y = 0; y < canvas.height; ++y) {
        std::memcpy(canvas.At(0, y), before.At(0, y), static_cast<size_t>(halfWidth) * 3);
        for (int x = 0; x < kGap; ++x) {
            std::memcpy(canvas.At(halfWidth + x, y), kGapColour, 3);
        }
        std::memcpy(canvas.At(halfWidth + kGap, y), after.At(0, y), static_cast<size_t>(halfWidth) * 3);
    }
    for (const DetectedFace& face : faces) {
        const PixelRect& f = face.face;
        for (int originX : {0, halfWidth + kGap}) {
            Frame(canvas, originX, halfWidth, Near(f.left), Near(f.top), Near(f.right), Near(f.bottom), kFaceColour);
        }
    }
    for (const EyeResult& eye : eyes) {
        Outline(canvas, 0, halfWidth, eye);
        Outline(canvas, halfWidth + kGap, halfWidth, eye);
    }
    return canvas;
}

}  // namespace redeye_tool
