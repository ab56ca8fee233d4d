// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The picture as viewers show it: the EXIF orientation and the turns between stored and upright pixels
// (orientation.h).
#include "photo/picture/orientation.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "photo/base/library_box.h"
#include "photo/format/format.h"
#include "photo/format/jpeg_stream.h"

namespace redeye_tool {

namespace {

// Carries pixels, eye boxes and contour points between the stored layout and the upright one. The
// constructor looks the tag up once in kTurns; StoredX and StoredY apply that swap and those
// mirrors to single pixels, ToStored and ToUpright to boxes and points. The picture and frame
// methods loop over upright pixels and look up the stored one. UprightFrame and StoreFrame do so
// through a second Orientation built at the frame's even size, so they visit the same pairs of
// pixels and copy in opposite directions.
constexpr uint32_t kOutside = std::numeric_limits<uint32_t>::max();
constexpr uint8_t kNeutralChroma = 128;

// The swap comes first, so the mirrors act on stored columns and rows, not on upright ones.
struct Turn {
    bool swap;
    bool mirrorX;
    bool mirrorY;
};

// Indexed by the tag: 1 as stored, 2 mirrored, 3 turned half round, 4 mirrored
// top to bottom, 5 transposed, 6 stored turned a quarter anticlockwise (shown
// turned clockwise), 7 transversed, 8 stored turned a quarter clockwise.
constexpr Turn kTurns[] = {{false, false, false}, {false, false, false}, {false, true, false},
                           {false, true, true},   {false, false, true},  {true, false, false},
                           {true, false, true},   {true, true, true},    {true, true, false}};

// The last of an odd-sized interval dropped, as the library evens a box.
uint32_t EvenedLast(uint32_t first, uint32_t last)
{
    // An inverted interval has no size to even; it passes through and stays inverted.
    if (last < first) {
        return last;
    }
    const uint32_t size = EvenedSize(first, last);
    // [10, 14] covers five columns, so the evened size is 4 and the last becomes 13. A size of 0
    // would put the last before the first, so the last is kept.
    return size == 0 ? last : first + size - 1;
}

// A mirror exchanges the two ends: with size 100, [10, 13] becomes [86, 89]. Doing it twice gives
// the first interval back, which is why both directions can use it.
void MapInterval(uint32_t first, uint32_t last, uint32_t size, bool mirror, uint32_t& outFirst, uint32_t& outLast)
{
    outFirst = mirror ? size - 1 - last : first;  // an inverted interval stays inverted
    outLast = mirror ? size - 1 - first : last;
}

// A contour coordinate on one axis of the box [first, last] (evened).
uint32_t MapPoint(uint32_t p, uint32_t last, uint32_t size, bool mirror)
{
    if (!mirror) {
        return p;
    }
    // With size 100 and last 13, point 14 goes to 86, the first column of the mirrored box, where
    // the plain formula would give 85. The test last < size also stops a wrapped last + 1 from
    // matching point 0.
    if (p == last + 1 && last < size) {
        return size - 1 - last;  // the library's room past the box, moved onto its mirrored edge
    }
    // From size on, the subtraction would wrap, so the point gets the one value that lies beyond
    // any picture.
    return p < size ? size - 1 - p : kOutside;
}

}  // namespace

// A tag outside 1..8 counts as upright, which also keeps the index inside kTurns.
Orientation::Orientation(int tag, uint32_t storedWidth, uint32_t storedHeight)
    : m_tag(tag >= 1 && tag <= 8 ? tag : kOrientationUpright), m_width(storedWidth), m_height(storedHeight)
{
    const Turn& turn = kTurns[m_tag];
    m_swap = turn.swap;
    m_mirrorX = turn.mirrorX;
    m_mirrorY = turn.mirrorY;
}

// Expects an upright pixel inside the picture; nothing is checked here, and the unsigned
// subtraction would wrap. With tag 6 and a stored size of 4 x 3, upright (0, 0) is stored (0, 2),
// and upright (2, 0) is stored (0, 0).
uint32_t Orientation::StoredX(uint32_t u, uint32_t v) const
{
    const uint32_t a = m_swap ? v : u;
    return m_mirrorX ? m_width - 1 - a : a;
}

uint32_t Orientation::StoredY(uint32_t u, uint32_t v) const
{
    const uint32_t b = m_swap ? u : v;
    return m_mirrorY ? m_height - 1 - b : b;
}

StoredBox Orientation::ToStored(const UprightBox& upright) const
{
    if (Upright()) {
        return StoredBox{upright.box};
    }
    SEyeBox box = upright.box;
    // Evening has to come before the mirror. [10, 14] in 100 columns loses column 14 and maps to
    // [86, 89]; mirrored first it would be [85, 89], and evening would then drop 89, which is
    // upright column 10.
    box.right = EvenedLast(box.left, box.right);
    box.bottom = EvenedLast(box.top, box.bottom);
    // The upright axis that becomes the stored columns (a) and the one that becomes the rows (b).
    const uint32_t aFirst = m_swap ? box.top : box.left;
    const uint32_t aLast = m_swap ? box.bottom : box.right;
    const uint32_t bFirst = m_swap ? box.left : box.top;
    const uint32_t bLast = m_swap ? box.right : box.bottom;
    SEyeBox stored = box;
    MapInterval(aFirst, aLast, m_width, m_mirrorX, stored.left, stored.right);
    MapInterval(bFirst, bLast, m_height, m_mirrorY, stored.top, stored.bottom);
    for (int k = 0; k < 6; ++k) {
        const uint32_t a = m_swap ? box.eyePositionY[k] : box.eyePositionX[k];
        const uint32_t b = m_swap ? box.eyePositionX[k] : box.eyePositionY[k];
        stored.eyePositionX[k] = MapPoint(a, aLast, m_width, m_mirrorX);
        stored.eyePositionY[k] = MapPoint(b, bLast, m_height, m_mirrorY);
    }
    return StoredBox{stored};
}

// Undoes ToStored in reverse order, mirrors first and then the swap, but evens nothing. A point
// that ToStored moved onto the box's edge stays there: 14 went to 86 and comes back as 13.
UprightBox Orientation::ToUpright(const StoredBox& storedBox) const
{
    const SEyeBox& stored = storedBox.box;
    if (Upright()) {
        return UprightBox{stored};
    }
    uint32_t aFirst = 0;
    uint32_t aLast = 0;
    uint32_t bFirst = 0;
    uint32_t bLast = 0;
    MapInterval(stored.left, stored.right, m_width, m_mirrorX, aFirst, aLast);
    MapInterval(stored.top, stored.bottom, m_height, m_mirrorY, bFirst, bLast);
    SEyeBox upright = stored;
    upright.left = m_swap ? bFirst : aFirst;
    upright.right = m_swap ? bLast : aLast;
    upright.top = m_swap ? aFirst : bFirst;
    upright.bottom = m_swap ? aLast : bLast;
    for (int k = 0; k < 6; ++k) {
        const uint32_t x = stored.eyePositionX[k];
        const uint32_t y = stored.eyePositionY[k];
        // A coordinate outside the picture is passed on unmirrored, since the subtraction would
        // wrap and could bring it inside.
        const uint32_t a = m_mirrorX && x < m_width ? m_width - 1 - x : x;
        const uint32_t b = m_mirrorY && y < m_height ? m_height - 1 - y : y;
        upright.eyePositionX[k] = m_swap ? b : a;
        upright.eyePositionY[k] = m_swap ? a : b;
    }
    return UprightBox{upright};
}

RgbImage Orientation::UprightPicture(const RgbImage& stored) const
{
    const int width = static_cast<int>(UprightWidth());
    const int height = static_cast<int>(UprightHeight());
    RgbImage upright(width, height);
    upright.jpeg = stored.jpeg;
    if (!stored.alpha.empty()) {
        upright.alpha.resize(static_cast<size_t>(width) * height);
    }
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            const int x = static_cast<int>(StoredX(static_cast<uint32_t>(u), static_cast<uint32_t>(v)));
            const int y = static_cast<int>(StoredY(static_cast<uint32_t>(u), static_cast<uint32_t>(v)));
            std::memcpy(upright.At(u, v), stored.At(x, y), 3);
            if (!stored.alpha.empty()) {
                upright.alpha[static_cast<size_t>(v) * width + u] = stored.alpha[static_cast<size_t>(y) * stored.width + x];
            }
        }
    }
    return upright;
}

Nv12Frame Orientation::UprightLuma(const Nv12Frame& stored) const
{
    const uint32_t width = UprightWidth();
    const uint32_t height = UprightHeight();
    // A chroma pair serves two columns, so the width is rounded up: 3 becomes 4.
    const uint32_t evenWidth = (width + 1u) & ~1u;
    Nv12Frame upright = MakeNv12Frame({evenWidth, height, evenWidth});
    for (uint32_t v = 0; v < height; ++v) {
        for (uint32_t u = 0; u < width; ++u) {
            upright.bytes[upright.LumaOffset(u, v)] = stored.bytes[stored.LumaOffset(StoredX(u, v), StoredY(u, v))];
        }
    }
    // The stride equals evenWidth, so the chroma plane starts right after evenWidth x height luma
    // bytes.
    const size_t chroma = static_cast<size_t>(evenWidth) * height;
    std::memset(upright.bytes.data() + chroma, kNeutralChroma, upright.bytes.size() - chroma);
    return upright;
}

namespace {

// The frame's even size: how far its chroma cells reach.
uint32_t EvenHeight(const Nv12Frame& frame)
{
    return (frame.height + 1u) & ~1u;
}

}  // namespace

uint32_t Orientation::UprightOriginX(const Nv12Frame& stored) const
{
    // Swapped axes make upright columns out of stored rows. With tag 6 and a height of 3, the even
    // height is 4 and upright column 0 shows the padding row 3, so the picture starts at 1.
    return m_swap ? (m_mirrorY ? EvenHeight(stored) - m_height : 0) : (m_mirrorX ? stored.width - m_width : 0);
}

uint32_t Orientation::UprightOriginY(const Nv12Frame& stored) const
{
    return m_swap ? (m_mirrorX ? stored.width - m_width : 0) : (m_mirrorY ? EvenHeight(stored) - m_height : 0);
}

Nv12Frame Orientation::UprightFrame(const Nv12Frame& stored) const
{
    const uint32_t evenHeight = EvenHeight(stored);
    // Mirroring about the even size keeps chroma cells whole: of 6 rows, 0 and 1 become 5 and 4,
    // one cell; of 5 rows they would become 4 and 3, which belong to two.
    const Orientation even(m_tag, stored.width, evenHeight);
    const uint32_t width = even.UprightWidth();
    const uint32_t height = even.UprightHeight();
    Nv12Frame upright = MakeNv12Frame({width, height, width});
    for (uint32_t v = 0; v < height; ++v) {
        for (uint32_t u = 0; u < width; ++u) {
            const uint32_t x = even.StoredX(u, v);
            const uint32_t y = even.StoredY(u, v);
            // The row added below an odd height has no luma of its own and repeats the last one.
            upright.bytes[upright.LumaOffset(u, v)] = stored.bytes[stored.LumaOffset(x, std::min(y, stored.height - 1))];
            // One copy serves a whole cell. Both bytes move together, because a mirror moves the
            // pair but must not reverse the order within it.
            if (u % 2 == 0 && v % 2 == 0) {
                std::memcpy(&upright.bytes[upright.ChromaOffset(u, v)], &stored.bytes[stored.ChromaOffset(x, y)], 2);
            }
        }
    }
    return upright;
}

// The upright frame must have the size UprightFrame gave it for this stored frame, or the lookups
// land on other pixels.
void Orientation::StoreFrame(const Nv12Frame& upright, Nv12Frame& stored) const
{
    const Orientation even(m_tag, stored.width, EvenHeight(stored));
    for (uint32_t v = 0; v < upright.height; ++v) {
        for (uint32_t u = 0; u < upright.width; ++u) {
            const uint32_t x = even.StoredX(u, v);
            const uint32_t y = even.StoredY(u, v);
            // The padding row has nowhere to go in the stored frame. Its chroma is still written
            // below, since that cell also belongs to the last real row.
            if (y < stored.height) {
                stored.bytes[stored.LumaOffset(x, y)] = upright.bytes[upright.LumaOffset(u, v)];
            }
            if (u % 2 == 0 && v % 2 == 0) {
                std::memcpy(&stored.bytes[stored.ChromaOffset(x, y)], &upright.bytes[upright.ChromaOffset(u, v)], 2);
            }
        }
    }
}

int PictureOrientationTag(const std::vector<uint8_t>& file)
{
    const std::optional<ImageFormat> format = InputFormat("", file);
    // Bytes of no known format count as upright instead of failing here.
    return format ? PictureOrientationTag(*format, file) : kOrientationUpright;
}

int PictureOrientationTag(ImageFormat format, const std::vector<uint8_t>& file)
{
    return FileFormatOf(format).orientationTag(file);
}

}  // namespace redeye_tool
