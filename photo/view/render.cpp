// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The side-by-side picture: the overview, the grid of labelled eye cells and its pages (render.h).
#include "photo/view/render.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "photo/correct/outcome.h"
#include "photo/view/bitmap_font.h"

namespace redeye_tool {

namespace {

constexpr int kGap = 8;
constexpr int kLine = 2;
constexpr int kPointReach = 1;
constexpr int kCropHeight = 240;     // each eye's enlarged crop, unless that would enlarge it more than kMaxZoom
constexpr int kCropWidth = 300;      // three cells a row across kMaxSideBySideWidth
constexpr int kCellGap = 3 * kGap;   // between cells, wider than the gap between before and after
constexpr int kFontScale = 2;        // the label's font pixels, in canvas pixels
constexpr int kLabelPad = 3;
constexpr int kLabelHeight = kGlyphHeight * kFontScale + 2 * kLabelPad;
// An eye whose box lies this near a cell's region (picture pixels) is outlined there too: its marks reach past the box.
constexpr int64_t kMarkReach = 12;
constexpr int kMaxZoom = 8;
constexpr uint8_t kGapColour[3] = {48, 48, 48};
constexpr uint8_t kCorrectedColour[3] = {40, 220, 60};
constexpr uint8_t kPartlyColour[3] = {255, 240, 0};
constexpr uint8_t kMostRedLeftColour[3] = {255, 60, 200};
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
    // The picture columns [x0, x1) each canvas column covers.
    std::vector<int64_t> columns(static_cast<size_t>(tile.dstW) + 1);
    for (int dx = 0; dx <= tile.dstW; ++dx) {
        columns[dx] = tile.srcX + dx * tile.srcW / tile.dstW;
    }
    for (int dy = 0; dy < tile.dstH; ++dy) {
        const int64_t y0 = tile.srcY + dy * tile.srcH / tile.dstH;
        const int64_t y1 = std::max(y0 + 1, tile.srcY + (dy + 1) * tile.srcH / tile.dstH);
        uint8_t* out = canvas.At(tile.dstX, tile.dstY + dy);
        for (int dx = 0; dx < tile.dstW; ++dx, out += 3) {
            const int64_t x0 = columns[dx];
            const int64_t x1 = std::max(x0 + 1, columns[dx + 1]);
            if (x1 == x0 + 1 && y1 == y0 + 1) {  // enlarged: one picture pixel
                std::memcpy(out, picture.At(static_cast<int>(x0), static_cast<int>(y0)), 3);
                continue;
            }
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
    if (MostRedLeft(eye)) {
        return kMostRedLeftColour;
    }
    return PartlyCorrected(eye) ? kPartlyColour : kCorrectedColour;
}

// Gaps in the outline of an eye taken to a frame of its own, and above a reduced one's corner its reduction.
void MarkWay(RgbImage& canvas, const Tile& tile, const EyeResult& eye)
{
    if (eye.way == EyeWay::InFrame) {
        return;
    }
    const int64_t x0 = tile.X(eye.box.box.left);
    const int64_t y0 = tile.Y(eye.box.box.top);
    const int64_t x1 = std::max(x0, tile.X(static_cast<int64_t>(eye.box.box.right) + 1) - 1);
    const int64_t y1 = std::max(y0, tile.Y(static_cast<int64_t>(eye.box.box.bottom) + 1) - 1);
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
    const int64_t x1 = std::max(tile.X(eye.box.box.left), tile.X(static_cast<int64_t>(eye.box.box.right) + 1) - 1);
    const int64_t top = tile.Y(eye.box.box.top) - kLine - 2 * kScaleMark;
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
    Frame(canvas, tile, eye.box.box.left, eye.box.box.top, eye.box.box.right, eye.box.box.bottom, OutlineColour(eye));
    MarkWay(canvas, tile, eye);
    MarkNatural(canvas, tile, eye);
    for (int k = 0; k < 6; ++k) {
        // The middle of the point's pixel.
        const int64_t px = eye.box.box.eyePositionX[k];
        const int64_t py = eye.box.box.eyePositionY[k];
        const int64_t x = (tile.X(px) + tile.X(px + 1) - 1) / 2;
        const int64_t y = (tile.Y(py) + tile.Y(py + 1) - 1) / 2;
        FillRect(canvas, tile, x - kPointReach, y - kPointReach, x + kPointReach, y + kPointReach, kPointColour);
    }
}


// Picture pixels w x h shown within maxW x maxH canvas pixels, enlarged or
// reduced to fit, keeping their shape.
void Fit(int64_t w, int64_t h, int64_t maxW, int64_t maxH, int& dstW, int& dstH)
{
    if (w * maxH >= h * maxW) {
        dstW = static_cast<int>(maxW);
        dstH = static_cast<int>(std::max<int64_t>(1, h * maxW / w));
    } else {
        dstH = static_cast<int>(maxH);
        dstW = static_cast<int>(std::max<int64_t>(1, w * maxH / h));
    }
}

constexpr int kMaxHalf = (kMaxSideBySideWidth - kGap) / 2;
static_assert(kMaxOverviewHeight + kGap + kLabelHeight + kMaxOverviewHeight <= kMaxSideBySideHeight,
              "a page holds the overview and one row of the largest cells");

// The overview: the whole picture at 1:1, or reduced to kMaxHalf x kMaxOverviewHeight.
Tile OverviewTile(int width, int height)
{
    Tile tile{0, 0, std::max(1, width), std::max(1, height), 0, 0, width, height};
    if (width > kMaxHalf || height > kMaxOverviewHeight) {
        Fit(tile.srcW, tile.srcH, kMaxHalf, kMaxOverviewHeight, tile.dstW, tile.dstH);
    }
    return tile;
}

// The picture region shown enlarged for an eye: its box with half the box's
// larger side around it, inside the picture; enlarged to kCropWidth x
// kCropHeight (at most kMaxZoom times), never below 1:1 unless 1:1 would not
// fit in a half page (then as large as fits, which is no less than the
// overview shows the whole picture).
Tile EyeCrop(const SEyeBox& box, int width, int height)
{
    const int64_t margin = (std::max<int64_t>(box.right - box.left, box.bottom - box.top) + 1) / 2;
    const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(box.left) - margin);
    const int64_t y0 = std::max<int64_t>(0, static_cast<int64_t>(box.top) - margin);
    const int64_t x1 = std::min<int64_t>(width - 1, static_cast<int64_t>(box.right) + margin);
    const int64_t y1 = std::min<int64_t>(height - 1, static_cast<int64_t>(box.bottom) + margin);
    Tile tile{x0, y0, std::max<int64_t>(1, x1 - x0 + 1), std::max<int64_t>(1, y1 - y0 + 1), 0, 0, 0, 0};
    Fit(tile.srcW, tile.srcH, std::min<int64_t>(kCropWidth, tile.srcW * kMaxZoom),
        std::min<int64_t>(kCropHeight, tile.srcH * kMaxZoom), tile.dstW, tile.dstH);
    if (tile.dstW < tile.srcW || tile.dstH < tile.srcH) {
        if (tile.srcW <= kMaxHalf && tile.srcH <= kMaxOverviewHeight) {
            tile.dstW = static_cast<int>(tile.srcW);
            tile.dstH = static_cast<int>(tile.srcH);
        } else {
            Fit(tile.srcW, tile.srcH, kMaxHalf, kMaxOverviewHeight, tile.dstW, tile.dstH);
        }
    }
    return tile;
}

bool ShowsIn(const SEyeBox& box, const Tile& tile)
{
    return static_cast<int64_t>(box.right) + kMarkReach >= tile.srcX &&
           static_cast<int64_t>(box.left) - kMarkReach < tile.srcX + tile.srcW &&
           static_cast<int64_t>(box.bottom) + kMarkReach >= tile.srcY &&
           static_cast<int64_t>(box.top) - kMarkReach < tile.srcY + tile.srcH;
}

bool ShowsIn(const PixelRect& face, const Tile& tile)
{
    return face.right + kMarkReach >= tile.srcX && face.left - kMarkReach < tile.srcX + tile.srcW &&
           face.bottom + kMarkReach >= tile.srcY && face.top - kMarkReach < tile.srcY + tile.srcH;
}

// The picture drawn into the tile and the one beside it, with the faces and
// eyes that show there outlined.
void DrawPair(RgbImage& canvas, const RgbImage& before, const RgbImage& after, const Tile& left,
              const std::vector<EyeResult>& eyes, const std::vector<DetectedFace>& faces)
{
    const Tile right = Beside(left);
    DrawPicture(canvas, before, left);
    DrawPicture(canvas, after, right);
    for (const Tile* tile : {&left, &right}) {
        for (const DetectedFace& face : faces) {
            const PixelRect& f = face.face;
            if (ShowsIn(f, *tile)) {
                Frame(canvas, *tile, Near(f.left), Near(f.top), Near(f.right), Near(f.bottom), kFaceColour);
            }
        }
        for (const EyeResult& eye : eyes) {
            if (ShowsIn(eye.box.box, *tile)) {
                Outline(canvas, *tile, eye);
            }
        }
    }
}

}  // namespace

std::string EyeLabel(int number, const EyeResult& eye)
{
    std::string label = std::to_string(number) + ' ';
    if (eye.outcome == EyeOutcome::Corrected) {
        if (MostRedLeft(eye)) {
            label += "red left " + std::to_string(RedLeftPercent(eye)) + '%';
        } else {
            label += PartlyCorrected(eye) ? "partly " + std::to_string(RedLeftPercent(eye)) + '%' : "corrected";
        }
    } else if (eye.outcome == EyeOutcome::NotProcessed) {
        label += eye.alreadyCorrected ? "already corrected" : "not processed";
    } else {
        label += "rejected";
    }
    if (eye.finished) {
        label += ", finished";
    }
    if (eye.darkened) {
        label += ", darkened";
    }
    return label;
}

SideBySidePages::SideBySidePages(int width, int height, const std::vector<EyeResult>& eyes)
    : m_width(width), m_height(height)
{
    const Tile overview = OverviewTile(width, height);
    m_overviewWidth = overview.dstW;
    m_overviewHeight = overview.dstH;
    m_pageStarts.push_back(0);
    m_pageHeights.push_back(m_overviewHeight);
    int rowTop = m_overviewHeight + kGap;  // where the row being filled starts
    int rowHeight = 0;
    int x = 0;
    for (size_t i = 0; i < eyes.size(); ++i) {
        const Tile crop = EyeCrop(eyes[i].box.box, width, height);
        Cell cell;
        cell.cropWidth = crop.dstW;
        cell.cropHeight = crop.dstH;
        cell.srcX = crop.srcX;
        cell.srcY = crop.srcY;
        cell.srcW = crop.srcW;
        cell.srcH = crop.srcH;
        cell.width = std::max(2 * crop.dstW + kGap,
                              TextWidth(EyeLabel(static_cast<int>(i) + 1, eyes[i]), kFontScale) + 2 * kLabelPad);
        cell.height = kLabelHeight + crop.dstH;
        if (x > 0 && x + cell.width > kMaxSideBySideWidth) {  // the next row
            rowTop += rowHeight + kCellGap;
            rowHeight = 0;
            x = 0;
        }
        if (rowTop + cell.height > kMaxSideBySideHeight) {  // the next page
            m_pageStarts.push_back(i);
            m_pageHeights.push_back(0);
            rowTop = 0;
            rowHeight = 0;
            x = 0;
        }
        cell.page = m_pageStarts.size() - 1;
        cell.x = x;
        cell.y = rowTop;
        x += cell.width + kCellGap;
        rowHeight = std::max(rowHeight, cell.height);
        m_pageHeights.back() = std::max(m_pageHeights.back(), rowTop + cell.height);
        m_cells.push_back(cell);
    }
}

RgbImage SideBySidePages::Page(size_t index, const RgbImage& before, const RgbImage& after,
                               const std::vector<EyeResult>& eyes, const std::vector<DetectedFace>& faces) const
{
    const size_t first = m_pageStarts[index];
    const size_t end = index + 1 < m_pageStarts.size() ? m_pageStarts[index + 1] : m_cells.size();
    int pageWidth = index == 0 ? 2 * m_overviewWidth + kGap : 1;
    for (size_t i = first; i < end; ++i) {
        pageWidth = std::max(pageWidth, m_cells[i].x + m_cells[i].width);
    }
    RgbImage canvas(pageWidth, m_pageHeights[index]);
    for (size_t i = 0; i < canvas.rgb.size(); i += 3) {
        std::memcpy(&canvas.rgb[i], kGapColour, 3);
    }
    if (index == 0) {
        const Tile overview{0, 0, std::max(1, m_width), std::max(1, m_height), 0, 0, m_overviewWidth,
                            m_overviewHeight};
        DrawPair(canvas, before, after, overview, eyes, faces);
    }
    for (size_t i = first; i < end; ++i) {
        const Cell& cell = m_cells[i];
        DrawText(canvas, cell.x + kLabelPad, cell.y + kLabelPad, EyeLabel(static_cast<int>(i) + 1, eyes[i]),
                 kFontScale, OutlineColour(eyes[i]));
        const Tile crop{cell.srcX, cell.srcY, cell.srcW, cell.srcH, cell.x, cell.y + kLabelHeight, cell.cropWidth,
                        cell.cropHeight};
        DrawPair(canvas, before, after, crop, eyes, faces);
    }
    return canvas;
}

RgbImage SideBySide(const RgbImage& before, const RgbImage& after, const std::vector<EyeResult>& eyes,
                    const std::vector<DetectedFace>& faces)
{
    return SideBySidePages(before.width, before.height, eyes).Page(0, before, after, eyes, faces);
}

std::string SideBySidePageName(const std::string& path, size_t index)
{
    if (index == 0) {
        return path;
    }
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    return stem + '-' + std::to_string(index + 1) + extension;
}

}  // namespace redeye_tool
