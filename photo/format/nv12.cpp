// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// NV12 frames, their raw files and the full-range BT.601 conversion to and from RGB (nv12.h).
#include "photo/format/nv12.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "photo/base/frame_limits.h"
#include "photo/base/tool_error.h"

namespace redeye_tool {

namespace {

// Rounds to the nearest integer, halves away from zero, and clamps while the value is still a
// long, because a direct cast to uint8_t would wrap. Pure blue gives Cb = 128 + 127.5 = 255.5,
// which rounds to 256 and is stored as 255, not 0.
uint8_t RoundClamp(double v)
{
    const long n = std::lround(v);
    return static_cast<uint8_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
}

// A positive decimal number filling the whole text, at most 10 digits.
bool ParseSide(const std::string& text, uint32_t& value)
{
    // The digits-only test also keeps out the signs and leading spaces that strtoull would accept.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // Ten digits reach at most 9999999999, so strtoull cannot overflow here, and the next test
    // then refuses what does not fit 32 bits. value is written only on success.
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v == 0 || v > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

std::string Describe(const Nv12Geometry& g)
{
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " with pitch " + std::to_string(g.pitch);
}

}  // namespace

Nv12Geometry ParseNv12Geometry(const std::string& text)
{
    Nv12Geometry geometry;
    const size_t x = text.find('x');
    const size_t colon = text.find(':');
    // With no colon, substr takes the whole text. With one, requiring x < size.size() below puts
    // the 'x' before the colon, so an 'x' found only in the pitch part is refused.
    const std::string size = text.substr(0, colon);
    bool ok = x != std::string::npos && x < size.size() && ParseSide(size.substr(0, x), geometry.width) &&
              ParseSide(size.substr(x + 1), geometry.height);
    if (ok && colon == std::string::npos) {
        // An odd width therefore needs an explicit pitch: "5x4" gets pitch 5, and
        // CheckNv12Geometry refuses it because the chroma rows need 6 bytes.
        geometry.pitch = geometry.width;
    } else if (ok) {
        ok = ParseSide(text.substr(colon + 1), geometry.pitch);
    }
    if (!ok) {
        throw UsageError("--nv12 '" + text + "': expected WIDTHxHEIGHT or WIDTHxHEIGHT:PITCH with positive numbers");
    }
    CheckNv12Geometry(geometry);
    return geometry;
}

uint64_t Nv12FileSize(uint32_t width, uint32_t height, uint32_t pitch)
{
    // The 1ull widens height before the addition, and the casts widen each product. An odd height
    // rounds up: 5 luma rows need 3 chroma rows.
    return static_cast<uint64_t>(width) * height + static_cast<uint64_t>((height + 1ull) / 2) * pitch;
}

void CheckNv12Geometry(const Nv12Geometry& g)
{
    if (g.width == 0 || g.height == 0 || g.width > kMaxFrameSide || g.height > kMaxFrameSide) {
        throw UsageError("NV12 frame " + Describe(g) + ": width and height must be 1.." +
                         std::to_string(kMaxFrameSide));
    }
    // Rounds up to even, since an odd last column still has a full Cb/Cr pair: width 5 needs 6
    // bytes a row.
    const uint64_t evenWidth = (static_cast<uint64_t>(g.width) + 1) & ~1ull;
    if (g.pitch < evenWidth) {
        throw UsageError("NV12 frame " + Describe(g) + ": the pitch must be at least " + std::to_string(evenWidth));
    }
    // The sides were checked first, so height - 1 cannot wrap. Luma rows step by pitch while the
    // chroma base stays at width * height, so a large pitch can push the last luma row past the
    // end. For 4x4, pitch 8 ends luma at 28 of 32 bytes and passes; pitch 16 ends it at 52 of 48
    // and is refused.
    const uint64_t lumaEnd = static_cast<uint64_t>(g.height - 1) * g.pitch + g.width;
    if (lumaEnd > Nv12FileSize(g.width, g.height, g.pitch)) {
        throw UsageError("NV12 frame " + Describe(g) +
                         ": with the chroma plane at width x height, the last luma row "
                         "would end past the frame's " +
                         std::to_string(Nv12FileSize(g.width, g.height, g.pitch)) + " bytes");
    }
}

// Does not check the geometry itself: LumaOffset and ChromaOffset stay inside bytes only for one
// that CheckNv12Geometry accepts.
Nv12Frame MakeNv12Frame(const Nv12Geometry& geometry)
{
    Nv12Frame frame;
    frame.width = geometry.width;
    frame.height = geometry.height;
    frame.pitch = geometry.pitch;
    frame.bytes.assign(static_cast<size_t>(Nv12FileSize(geometry.width, geometry.height, geometry.pitch)), 0);
    return frame;
}

Nv12Frame Nv12FromFile(std::vector<uint8_t> data, const Nv12Geometry& geometry)
{
    // The size must match exactly, but a matching size says nothing about the pitch, so the
    // geometry is expected to have passed CheckNv12Geometry already.
    const uint64_t expected = Nv12FileSize(geometry.width, geometry.height, geometry.pitch);
    if (data.size() != expected) {
        throw ToolError(std::string(data.size() < expected ? "the file is truncated: " : "the file is too long: ") +
                        std::to_string(data.size()) + " bytes, but an NV12 frame of " + Describe(geometry) + " has " +
                        std::to_string(expected));
    }
    Nv12Frame frame;
    frame.width = geometry.width;
    frame.height = geometry.height;
    frame.pitch = geometry.pitch;
    frame.bytes = std::move(data);
    return frame;
}

Ycc RgbToYcc(uint8_t r, uint8_t g, uint8_t b)
{
    return {RoundClamp(0.299 * r + 0.587 * g + 0.114 * b), RoundClamp(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b),
            RoundClamp(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b)};
}

// Writes three bytes at pRgb in the order R, G, B. Cb and Cr are centred on 128, so a pair of 128s
// gives a grey equal to y.
void YccToRgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* pRgb)
{
    const double dcb = cb - 128.0;
    const double dcr = cr - 128.0;
    pRgb[0] = RoundClamp(y + 1.402 * dcr);
    pRgb[1] = RoundClamp(y - 0.344136 * dcb - 0.714136 * dcr);
    pRgb[2] = RoundClamp(y + 1.772 * dcb);
}

Nv12Frame RgbToNv12(const RgbImage& image)
{
    const uint32_t width = static_cast<uint32_t>(image.width);
    const uint32_t height = static_cast<uint32_t>(image.height);
    // Width and pitch are both the even width, so the chroma plane starts after the padded luma,
    // not after image.width * height.
    const uint32_t evenWidth = (width + 1u) & ~1u;
    Nv12Frame frame = MakeNv12Frame({evenWidth, height, evenWidth});
    for (uint32_t y = 0; y < height; y += 2) {
        for (uint32_t x = 0; x < width; x += 2) {
            int sumCb = 0;
            int sumCr = 0;
            int count = 0;
            // The bounds on j and i shrink the blocks at an odd right or bottom edge to 2 pixels
            // or 1. The block's first pixel is always inside the picture, so count is never 0.
            for (uint32_t j = y; j < y + 2 && j < height; ++j) {
                for (uint32_t i = x; i < x + 2 && i < width; ++i) {
                    const uint8_t* p = image.At(static_cast<int>(i), static_cast<int>(j));
                    const Ycc c = RgbToYcc(p[0], p[1], p[2]);
                    frame.bytes[frame.LumaOffset(i, j)] = c.y;
                    sumCb += c.cb;
                    sumCr += c.cr;
                    ++count;
                }
                // True only in the last block of an odd width: for width 5, at x = 4 but not at x
                // = 2. The loop above has just written the luma at width - 1, so it can be copied
                // into the padding column.
                if (width < evenWidth && x + 2 > width) {
                    frame.bytes[frame.LumaOffset(width, j)] = frame.bytes[frame.LumaOffset(width - 1, j)];
                }
            }
            const size_t chroma = frame.ChromaOffset(x, y);
            // Adding count / 2 rounds the integer mean to the nearest: a sum of 510 over 4 pixels
            // gives 512 / 4 = 128 instead of 127.
            frame.bytes[chroma] = static_cast<uint8_t>((sumCb + count / 2) / count);
            frame.bytes[chroma + 1] = static_cast<uint8_t>((sumCr + count / 2) / count);
        }
    }
    return frame;
}

// The four pixels of a 2 x 2 block share one Cb/Cr pair, with no interpolation. width and height
// must not exceed the frame's; a smaller width leaves out a padding column.
RgbImage Nv12ToRgb(const Nv12Frame& frame, int width, int height)
{
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t ux = static_cast<uint32_t>(x);
            const uint32_t uy = static_cast<uint32_t>(y);
            const size_t chroma = frame.ChromaOffset(ux, uy);
            YccToRgb(frame.bytes[frame.LumaOffset(ux, uy)], frame.bytes[chroma], frame.bytes[chroma + 1],
                     image.At(x, y));
        }
    }
    return image;
}

// Compares the two frames first, because the conversion alone alters colours: pure red (255, 0, 0)
// becomes Y 76, Cb 85, Cr 255 and comes back as (254, 0, 0). Comparing only RGB would report such
// untouched pixels. Both frames must have the same geometry, since offsets from after index before
// too, and must cover the image.
std::vector<PixelChange> ChangedPixels(const Nv12Frame& before, const Nv12Frame& after, const RgbImage& image)
{
    std::vector<PixelChange> changes;
    for (uint32_t y = 0; y < static_cast<uint32_t>(image.height); ++y) {
        for (uint32_t x = 0; x < static_cast<uint32_t>(image.width); ++x) {
            const size_t luma = after.LumaOffset(x, y);
            const size_t chroma = after.ChromaOffset(x, y);
            // A changed Cb or Cr lets every pixel of its 2 x 2 block through, even those whose own
            // luma is unchanged.
            if (before.bytes[luma] == after.bytes[luma] && before.bytes[chroma] == after.bytes[chroma] &&
                before.bytes[chroma + 1] == after.bytes[chroma + 1]) {
                continue;
            }
            PixelChange change;
            change.x = x;
            change.y = y;
            YccToRgb(after.bytes[luma], after.bytes[chroma], after.bytes[chroma + 1], change.rgb);
            const uint8_t* old = image.At(static_cast<int>(x), static_cast<int>(y));
            // Rounding and clamping can bring different Y, Cb and Cr back to the same RGB bytes;
            // such a pixel is not a change.
            if (!std::equal(change.rgb, change.rgb + 3, old)) {
                changes.push_back(change);
            }
        }
    }
    return changes;
}

void MergeChangedPixels(const Nv12Frame& before, const Nv12Frame& after, RgbImage& image)
{
    // The list is complete before the first pixel is written, so the comparison sees the image as
    // it was passed in.
    for (const PixelChange& change : ChangedPixels(before, after, image)) {
        std::copy(change.rgb, change.rgb + 3, image.At(static_cast<int>(change.x), static_cast<int>(change.y)));
    }
}

}  // namespace redeye_tool
