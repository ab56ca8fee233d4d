// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The picture as viewers show it. Phones store a portrait shot turned and say
// so in the EXIF Orientation tag (2..8); everything a person sees or writes
// (face detection, eye boxes and contour points, the side-by-side picture)
// works in that upright picture, and so does the library: it runs on the
// stored frame turned upright (UprightFrame), and what it changed goes back to
// the stored pixels exactly (StoreFrame), so that the output keeps the stored
// layout and the tag, and the JPEG block path can still copy every unchanged
// block.
#ifndef REDEYE_PHOTO_PICTURE_ORIENTATION_H
#define REDEYE_PHOTO_PICTURE_ORIENTATION_H

#include <cstdint>
#include <vector>

#include "interface/redeye_remove.h"
#include "photo/format/exif.h"
#include "photo/format/image_io.h"
#include "photo/format/nv12.h"

namespace redeye_tool {

// An eye record in the picture's stored pixels (where the eye lies in the
// file) and one in its upright pixels (as viewers show it, and as the tool and
// the library work): two types, so that a box cannot be taken for the other.
struct StoredBox {
    SEyeBox box;
};
struct UprightBox {
    SEyeBox box;
};

// How a stored picture of width x height pixels is shown: EXIF Orientation
// 1..8. Upright pixel (u, v) is stored pixel (x, y) with (a, b) = (v, u) when
// the axes are swapped (5..8), else (u, v), then x = width - 1 - a when
// mirrored across, else a, and y = height - 1 - b when mirrored down, else b.
class Orientation {
public:
    Orientation() = default;
    Orientation(int tag, uint32_t storedWidth, uint32_t storedHeight);

    int Tag() const { return m_tag; }
    bool Upright() const { return m_tag == kOrientationUpright; }
    uint32_t UprightWidth() const { return m_swap ? m_height : m_width; }
    uint32_t UprightHeight() const { return m_swap ? m_width : m_height; }

    // An eye given in upright pixels, on the stored frame (where a person's eye
    // lies in the file; the library itself runs upright, on UprightFrame).
    // The box is evened first, as the library evens it (the last column and
    // row of an odd size go), so that it covers the same pixels; the six
    // points keep their order, and so stay in order around the eye (a mirror
    // only reverses the direction, which the library's contour does not
    // depend on). A point the library would take one column right of (or one
    // row below) the evened box is moved onto the box's edge where that side
    // is mirrored, since the library has no such room on the left or top; a
    // point outside the picture stays outside.
    StoredBox ToStored(const UprightBox& upright) const;
    // An eye record on the stored frame in upright pixels, as a person gives it
    // (the inverse of ToStored for an evened box inside the picture).
    UprightBox ToUpright(const StoredBox& stored) const;

    // The upright picture; alpha is turned with it.
    RgbImage UprightPicture(const RgbImage& stored) const;
    // A frame whose luma is the upright picture of the stored frame's top-left
    // width x height pixels and whose chroma is neutral: what face finding reads.
    Nv12Frame UprightLuma(const Nv12Frame& stored) const;

    // The stored frame turned upright, exactly: the frame is taken at its even
    // size (its width is even already; an odd height gets a copy of its last
    // row), whose 2 x 2 chroma cells stay cells under every turn. Where that
    // padding comes first upright (a mirrored odd side), the picture starts
    // one pixel in: at UprightOriginX(), UprightOriginY().
    Nv12Frame UprightFrame(const Nv12Frame& stored) const;
    // Writes every pixel and chroma cell of an upright frame (of UprightFrame)
    // back to where it is stored.
    void StoreFrame(const Nv12Frame& upright, Nv12Frame& stored) const;
    uint32_t UprightOriginX(const Nv12Frame& stored) const;
    uint32_t UprightOriginY(const Nv12Frame& stored) const;

    // Stored column and row of upright pixel (u, v).
    uint32_t StoredX(uint32_t u, uint32_t v) const;
    uint32_t StoredY(uint32_t u, uint32_t v) const;

private:
    int m_tag = kOrientationUpright;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_swap = false;
    bool m_mirrorX = false;
    bool m_mirrorY = false;
};

// The orientation tag of a PNG or JPEG file (its EXIF block's); 1 for files
// without one.
int PictureOrientationTag(const std::vector<uint8_t>& file);
// The same for a file whose format is known (format.h).
int PictureOrientationTag(ImageFormat format, const std::vector<uint8_t>& file);

}  // namespace redeye_tool

#endif
