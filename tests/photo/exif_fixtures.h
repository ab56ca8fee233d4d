// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Hand-built EXIF blocks and the files that carry them: a TIFF block with an
// Orientation tag and an IFD1 thumbnail, a JPEG APP1 segment, a PNG eXIf
// chunk, and pictures stored turned as a camera stores them.
#ifndef REDEYE_TESTS_TOOLS_EXIF_FIXTURES_H
#define REDEYE_TESTS_TOOLS_EXIF_FIXTURES_H

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interface/redeye_remove.h"
#include "photo/format/image_io.h"

namespace redeye_tool {

// A TIFF block in either byte order: IFD0 with the Orientation tag (when
// orientation > 0), then IFD1 naming thumbnail (when not empty), which follows
// IFD1's table, then after bytes after it.
struct ExifContents {
    int orientation = 0;
    std::vector<uint8_t> thumbnail;
    bool littleEndian = false;
    size_t after = 0;  // bytes after the thumbnail (zeros)
};

class TiffWriter {
public:
    explicit TiffWriter(bool little) : m_little(little) {}

    void U16(uint16_t v)
    {
        m_bytes.push_back(static_cast<uint8_t>(m_little ? v : v >> 8));
        m_bytes.push_back(static_cast<uint8_t>(m_little ? v >> 8 : v));
    }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(m_little ? v : v >> 16));
        U16(static_cast<uint16_t>(m_little ? v >> 16 : v));
    }
    // tag, type (3 SHORT, 4 LONG), count 1, the value left-justified.
    void Entry(uint16_t tag, uint16_t type, uint32_t value)
    {
        U16(tag);
        U16(type);
        U32(1);
        if (type == 3) {
            U16(static_cast<uint16_t>(value));
            U16(0);
        } else {
            U32(value);
        }
    }
    void RawEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        U16(tag);
        U16(type);
        U32(count);
        U32(value);
    }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    bool m_little;
    std::vector<uint8_t> m_bytes;
};

inline std::vector<uint8_t> ExifBlock(const ExifContents& contents)
{
    TiffWriter w(contents.littleEndian);
    w.Bytes() = contents.littleEndian ? std::vector<uint8_t>{'I', 'I'} : std::vector<uint8_t>{'M', 'M'};
    w.U16(42);
    w.U32(8);
    const bool oriented = contents.orientation > 0;
    const uint16_t entries0 = oriented ? 1 : 0;
    const uint32_t ifd1 = 8 + 2 + 12u * entries0 + 4;
    w.U16(entries0);
    if (oriented) {
        w.Entry(0x0112, 3, static_cast<uint32_t>(contents.orientation));
    }
    const bool thumb = !contents.thumbnail.empty();
    w.U32(thumb ? ifd1 : 0);
    if (thumb) {
        const uint32_t data = ifd1 + 2 + 12 * 3 + 4;
        w.U16(3);
        w.Entry(0x0103, 3, 6);  // JPEG compression
        w.Entry(0x0201, 4, data);
        w.Entry(0x0202, 4, static_cast<uint32_t>(contents.thumbnail.size()));
        w.U32(0);
        w.Bytes().insert(w.Bytes().end(), contents.thumbnail.begin(), contents.thumbnail.end());
        w.Bytes().resize(w.Bytes().size() + contents.after, 0);
    }
    return w.Bytes();
}

constexpr int kApp1Marker = 0xE1;

// An MPF index for two pictures, big-endian: the file itself (offset 0, of
// primarySize bytes) and one of size bytes at offset (from the block's start).
// kMpfSecondOffset is where that offset is stored in the block,
// kMpfPrimarySize the first picture's size.
constexpr size_t kMpfSecondOffset = 8 + 2 + 3 * 12 + 4 + 16 + 8;
constexpr size_t kMpfPrimarySize = 8 + 2 + 3 * 12 + 4 + 4;
inline std::vector<uint8_t> MpfApp2(uint32_t size, uint32_t offset, uint32_t primarySize = 0)
{
    TiffWriter w(false);
    w.Bytes() = {'M', 'P', 'F', 0, 'M', 'M'};
    w.U16(42);
    w.U32(8);
    w.U16(3);
    w.RawEntry(0xB000, 7, 4, 0x30313030);  // version "0100"
    w.Entry(0xB001, 4, 2);                // two pictures
    w.RawEntry(0xB002, 7, 32, 8 + 2 + 3 * 12 + 4);
    w.U32(0);
    for (const uint32_t at : {0u, offset}) {
        w.U32(at == 0 ? 0x20030000 : 0x00020000);  // primary picture / large thumbnail
        w.U32(at == 0 ? primarySize : size);
        w.U32(at);
        w.U32(0);
    }
    return w.Bytes();
}

// The APP1 payload: "Exif\0\0" and the block.
inline std::vector<uint8_t> ExifApp1(const std::vector<uint8_t>& tiff)
{
    std::vector<uint8_t> data = {'E', 'x', 'i', 'f', 0, 0};
    data.insert(data.end(), tiff.begin(), tiff.end());
    return data;
}

// png with a chunk inserted after IHDR.
inline std::vector<uint8_t> WithPngChunk(const std::vector<uint8_t>& png, const char* type,
                                         const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> chunk;
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(static_cast<uint8_t>(length >> shift));
    }
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), &chunk[4], static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(static_cast<uint8_t>(crc >> shift));
    }
    const size_t afterIhdr = 8 + 25;  // signature, IHDR (13 bytes of data)
    std::vector<uint8_t> out = png;
    out.insert(out.begin() + static_cast<long>(afterIhdr), chunk.begin(), chunk.end());
    return out;
}

// Where upright pixel (u, v) is stored for each EXIF orientation, from the
// tag's own definition (which side the stored first row and first column are
// shown on); sw and sh are the stored size.
struct StoredPixel {
    int x;
    int y;
};
inline StoredPixel StoredOf(int tag, int u, int v, int sw, int sh)
{
    switch (tag) {
        case 2: return {sw - 1 - u, v};           // row 0 top, column 0 right
        case 3: return {sw - 1 - u, sh - 1 - v};  // row 0 bottom, column 0 right
        case 4: return {u, sh - 1 - v};           // row 0 bottom, column 0 left
        case 5: return {v, u};                    // row 0 left, column 0 top
        case 6: return {v, sh - 1 - u};           // row 0 right, column 0 top
        case 7: return {sw - 1 - v, sh - 1 - u};  // row 0 right, column 0 bottom
        case 8: return {sw - 1 - v, u};           // row 0 left, column 0 bottom
        default: return {u, v};
    }
}

inline bool SwapsSides(int tag)
{
    return tag >= 5;
}

// The picture a camera stores for upright with this tag.
inline RgbImage StoredTurned(const RgbImage& upright, int tag)
{
    const int sw = SwapsSides(tag) ? upright.height : upright.width;
    const int sh = SwapsSides(tag) ? upright.width : upright.height;
    RgbImage stored(sw, sh);
    for (int v = 0; v < upright.height; ++v) {
        for (int u = 0; u < upright.width; ++u) {
            const StoredPixel p = StoredOf(tag, u, v, sw, sh);
            std::memcpy(stored.At(p.x, p.y), upright.At(u, v), 3);
        }
    }
    return stored;
}

inline std::string EyesJsonOf(const std::vector<SEyeBox>& eyes)
{
    std::string json = "{\"eyes\": [";
    for (size_t i = 0; i < eyes.size(); ++i) {
        const SEyeBox& b = eyes[i];
        json += std::string(i == 0 ? "" : ", ") + "{\"box\": [" + std::to_string(b.left) + ", " +
                std::to_string(b.top) + ", " + std::to_string(b.right) + ", " + std::to_string(b.bottom) +
                "], \"contour\": [";
        for (int k = 0; k < 6; ++k) {
            json += std::string(k == 0 ? "[" : ", [") + std::to_string(b.eyePositionX[k]) + ", " +
                    std::to_string(b.eyePositionY[k]) + "]";
        }
        json += "]}";
    }
    return json + "]}";
}

}  // namespace redeye_tool

#endif
