#include "tools/redeye/render.h"

#include <algorithm>
#include <cstring>

#include "tools/redeye/outcome.h"

namespace redeye_tool {

namespace {

constexpr int kGap = 8;
constexpr int kLine = 2;
constexpr int kPointReach = 1;
constexpr int kCropHeight = 240;  // each eye's enlarged crop, unless that would enlarge it more than kMaxZoom
constexpr int kMaxZoom = 8;
constexpr uint8_t kGapColour[3] = {48, 48, 48};
constexpr uint8_t kCorrectedColour[3] = {40, 220, 60};
constexpr uint8_t kPartlyColour[3] = {255, 240, 0};
constexpr uint8_t kRejectedColour[3] = {255, 120, 0};
// An eye taken to a frame of its own: its outline dashed, with dashes of this
// length (canvas pixels); at a reduced scale, also one square of kScaleMark
// pixels per step of reduction above the box's top-left corner.
constexpr int kDash = 6;
constexpr int kScaleMark = 4;
// What the tool did after the library (natural.h): squares of kScaleMark
// pixels above the box's top-right corner, kFinishedColour for a finished
// pupil, kDarkenedColour (in a white frame) for a darkened one.
constexpr uint8_t kFinishedColour[3] = {60, 140, 255};
constexpr uint8_t kDarkenedColour[3] = {0, 0, 0};
constexpr uint8_t kMarkFrameColour[3] = {255, 255, 255};
constexpr uint8_t kPointColour[3] = {0, 200, 255};
constexpr uint8_t kFaceColour[3] = {190, 80, 255};

constexpr long kFar = 1L << 20;

// A face rectangle's side, kept where products with canvas sizes cannot overflow.
int64_t Near(long v)
{
    return std::max(-kFar, std::min(v, kFar));
}

// A region of the picture drawn into a rectangle of the canvas, scaled.
struct Tile {
    int64_t srcX, srcY, srcW, srcH;  // the region, in picture pixels
    int dstX, dstY, dstW, dstH;      // where it goes on the canvas

    // The canvas column where picture column x starts (x may lie outside the region).
    int64_t X(int64_t x) const { return dstX + FloorDiv((x - srcX) * dstW, srcW); }
    int64_t Y(int64_t y) const { return dstY + FloorDiv((y - srcY) * dstH, srcH); }

    static int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
};

// The same region drawn right of the tile, after the gap.
Tile Beside(const Tile& left)
{
    Tile right = left;
    right.dstX = left.dstX + left.dstW + kGap;
    return right;
}

// Each canvas pixel of the tile takes the mean of the picture pixels it
// covers: a reduced tile averages, an enlarged one repeats pixels.
void DrawPicture(RgbImage& canvas, const RgbImage& picture, const Tile& tile)
{
    for (int dy = 0; dy < tile.dstH; ++dy) {
        const int64_t y0 = tile.srcY + dy * tile.srcH / tile.dstH;
        const int64_t y1 = std::max(y0 + 1, tile.srcY + (dy + 1) * tile.srcH / tile.dstH);
        for (int dx = 0; dx < tile.dstW; ++dx) {
            const int64_t x0 = tile.srcX + dx * tile.srcW / tile.dstW;
            const int64_t x1 = std::max(x0 + 1, tile.srcX + (dx + 1) * tile.srcW / tile.dstW);
            uint64_t sum[3] = {0, 0, 0};
            for (int64_t y = y0; y < y1; ++y) {
                const uint8_t* p = picture.At(static_cast<int>(x0), static_cast<int>(y));
                for (int64_t x = x0; x < x1; ++x, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            const uint64_t n = static_cast<uint64_t>((x1 - x0) * (y1 - y0));
            uint8_t* out = canvas.At(tile.dstX + dx, tile.dstY + dy);
            for (int c = 0; c < 3; ++c) {
                out[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
            }
        }
    }
}

// Paints the canvas pixels of [x0, x1] x [y0, y1] that lie inside the tile.
void FillRect(RgbImage& canvas, const Tile& tile, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
              const uint8_t* colour)
{
    x0 = std::max<int64_t>(x0, tile.dstX);
    y0 = std::max<int64_t>(y0, tile.dstY);
    x1 = std::min<int64_t>(x1, tile.dstX + tile.dstW - 1);
    y1 = std::min<int64_t>(y1, tile.dstY + tile.dstH - 1);
    for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
            std::memcpy(canvas.At(static_cast<int>(x), static_cast<int>(y)), colour, 3);
        }
    }
}

// A frame of kLine canvas pixels just outside the picture pixels [l, r] x [t, b].
void Frame(RgbImage& canvas, const Tile& tile, int64_t l, int64_t t, int64_t r, int64_t b, const uint8_t* colour)
{
    const int64_t x0 = tile.X(l);
    const int64_t y0 = tile.Y(t);
    const int64_t x1 = std::max(x0, tile.X(r + 1) - 1);
    const int64_t y1 = std::max(y0, tile.Y(b + 1) - 1);
    FillRect(canvas, tile, x0 - kLine, y0 - kLine, x1 + kLine, y0 - 1, colour);
    FillRect(canvas, tile, x0 - kLine, y1 + 1, x1 + kLine, y1 + kLine, colour);
    FillRect(canvas, tile, x0 - kLine, y0, x0 - 1, y1, colour);
    FillRect(canvas, tile, x1 + 1, y0, x1 + kLine, y1, colour);
}

const uint8_t* OutlineColour(const EyeResult& eye)
{
    if (eye.outcome != EyeOutcome::Corrected) {
        return kRejectedColour;
    }
    return PartlyCorrected(eye) ? kPartlyColour : kCorrectedColour;
}

// Gaps in the outline of an eye taken to a frame of its own, and above a reduced one's corner its reduction.
void MarkWay(RgbImage& canvas, const Tile& tile, const EyeResult& eye)
{
    if (eye.way == EyeWay::InFrame) {
        return;
    }
    const int64_t x0 = tile.X(eye.box.left);
    const int64_t y0 = tile.Y(eye.box.top);
    const int64_t x1 = std::max(x0, tile.X(static_cast<int64_t>(eye.box.right) + 1) - 1);
    const int64_t y1 = std::max(y0, tile.Y(static_cast<int64_t>(eye.box.bottom) + 1) - 1);
    for (int64_t x = x0 + kDash; x < x1 - kDash; x += 2 * kDash) {
        FillRect(canvas, tile, x, y0 - kLine, x + kDash - 1, y0 - 1, kGapColour);
        FillRect(canvas, tile, x, y1 + 1, x + kDash - 1, y1 + kLine, kGapColour);
    }
    for (int64_t y = y0 + kDash; y < y1 - kDash; y += 2 * kDash) {
        FillRect(canvas, tile, x0 - kLine, y, x0 - 1, y + kDash - 1, kGapColour);
        FillRect(canvas, tile, x1 + 1, y, x1 + kLine, y + kDash - 1, kGapColour);
    }
    for (int k = 0; eye.way == EyeWay::ReducedScale && k < eye.scale; ++k) {
        const int64_t x = x0 + k * 2 * kScaleMark;
        FillRect(canvas, tile, x, y0 - kLine - 2 * kScaleMark, x + kScaleMark - 1, y0 - kLine - kScaleMark - 1,
                 OutlineColour(eye));
    }
}

// Above the top-right corner, right to left: darkened, then finished.
void MarkNatural(RgbImage& canvas, const Tile& tile, const EyeResult& eye)
{
    const int64_t x1 = std::max(tile.X(eye.box.left), tile.X(static_cast<int64_t>(eye.box.right) + 1) - 1);
    const int64_t top = tile.Y(eye.box.top) - kLine - 2 * kScaleMark;
    int64_t right = x1;
    if (eye.darkened) {
        FillRect(canvas, tile, right - kScaleMark - 1, top - 1, right, top + kScaleMark, kMarkFrameColour);
        FillRect(canvas, tile, right - kScaleMark, top, right - 1, top + kScaleMark - 1, kDarkenedColour);
        right -= 2 * kScaleMark;
    }
    if (eye.finished) {
        FillRect(canvas, tile, right - kScaleMark, top, right - 1, top + kScaleMark - 1, kFinishedColour);
    }
}

void Outline(RgbImage& canvas, const Tile& tile, const EyeResult& eye)
{
    Frame(canvas, tile, eye.box.left, eye.box.top, eye.box.right, eye.box.bottom, OutlineColour(eye));
    MarkWay(canvas, tile, eye);
    MarkNatural(canvas, tile, eye);
    for (int k = 0; k < 6; ++k) {
        // The middle of the point's pixel.
        const int64_t px = eye.box.eyePositionX[k];
        const int64_t py = eye.box.eyePositionY[k];
        const int64_t x = (tile.X(px) + tile.X(px + 1) - 1) / 2;
        const int64_t y = (tile.Y(py) + tile.Y(py + 1) - 1) / 2;
        FillRect(canvas, tile, x - kPointReach, y - kPointReach, x + kPointReach, y + kPointReach, kPointColour);
    }
}

// The picture region shown enlarged for an eye: its box with half the box's
// larger side around it, inside the picture.
Tile EyeCrop(const SEyeBox& box, int width, int height, int maxTileWidth)
{
    const int64_t margin = (std::max<int64_t>(box.right - box.left, box.bottom - box.top) + 1) / 2;
    const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(box.left) - margin);
    const int64_t y0 = std::max<int64_t>(0, static_cast<int64_t>(box.top) - margin);
    const int64_t x1 = std::min<int64_t>(width - 1, static_cast<int64_t>(box.right) + margin);
    const int64_t y1 = std::min<int64_t>(height - 1, static_cast<int64_t>(box.bottom) + margin);
    Tile tile{x0, y0, std::max<int64_t>(1, x1 - x0 + 1), std::max<int64_t>(1, y1 - y0 + 1), 0, 0, 0, 0};
    int64_t h = std::min<int64_t>(kCropHeight, tile.srcH * kMaxZoom);
    int64_t w = std::max<int64_t>(1, tile.srcW * h / tile.srcH);
    if (w > maxTileWidth) {
        w = maxTileWidth;
        h = std::max<int64_t>(1, tile.srcH * w / tile.srcW);
    }
    tile.dstW = static_cast<int>(w);
    tile.dstH = static_cast<int>(h);
    return tile;
}

}  // namespace

RgbImage SideBySide(const RgbImage& before, const RgbImage& after, const std::vector<EyeResult>& eyes,
                    const std::vector<DetectedFace>& faces)
{
    const int maxHalf = (kMaxSideBySideWidth - kGap) / 2;
    Tile overview{0, 0, before.width, before.height, 0, 0, std::min(before.width, maxHalf), before.height};
    overview.dstH = static_cast<int>(
        std::max<int64_t>(1, static_cast<int64_t>(before.height) * overview.dstW / std::max(1, before.width)));
    // The whole picture on top, then a row for each eye.
    std::vector<Tile> tiles = {overview};
    int width = 2 * overview.dstW + kGap;
    int height = overview.dstH;
    for (const EyeResult& eye : eyes) {
        Tile crop = EyeCrop(eye.box, before.width, before.height, maxHalf);
        crop.dstY = height + kGap;
        height = crop.dstY + crop.dstH;
        width = std::max(width, 2 * crop.dstW + kGap);
        tiles.push_back(crop);
    }
    RgbImage canvas(width, height);
    for (size_t i = 0; i < canvas.rgb.size(); i += 3) {
        std::memcpy(&canvas.rgb[i], kGapColour, 3);
    }
    for (const Tile& left : tiles) {
        const Tile right = Beside(left);
        DrawPicture(canvas, before, left);
        DrawPicture(canvas, after, right);
        for (const Tile* tile : {&left, &right}) {
            for (const DetectedFace& face : faces) {
                const PixelRect& f = face.face;
                Frame(canvas, *tile, Near(f.left), Near(f.top), Near(f.right), Near(f.bottom), kFaceColour);
            }
            for (const EyeResult& eye : eyes) {
                Outline(canvas, *tile, eye);
            }
        }
    }
    return canvas;
}

}  // namespace redeye_tool
