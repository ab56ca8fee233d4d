// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The EXIF thumbnail of a corrected JPEG made to show the corrected picture (exif_thumbnail.h).
#include "photo/format/exif_thumbnail.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "photo/base/tool_error.h"
#include "photo/format/exif.h"
#include "photo/format/jpeg_blocks.h"
#include "photo/format/jpeg_stream.h"

namespace redeye_tool {

namespace {

// Rebuilds the thumbnail inside a JPEG's EXIF block by adding the picture's own change to it
// instead of scaling down the new picture. WithCorrectedThumbnail cuts the EXIF block and the
// thumbnail out of the file and decodes the thumbnail; CorrectedPlanes then reduces the before and
// after frames to its size and adds their difference to its samples. The result is re-encoded, put
// into the block and the block into the file. Each step can give up, in which case the JPEG passed
// in is returned; once a thumbnail has been found, the note says why.
constexpr char kKept[] = "  EXIF thumbnail kept unchanged: ";

// An area must hold at least one pixel, since AreaMean divides by its pixel count; SourceRange
// sees to that.
struct Area {
    uint32_t x0, x1, y0, y1;  // half-open
};

// The source pixels of target pixels [first, last) of an axis of target size out (source size in).
void SourceRange(uint32_t first, uint32_t last, uint32_t in, uint32_t out, uint32_t& from, uint32_t& to)
{
    // With 4000 source pixels for 160 target pixels, target 1 covers 25 to 50. The products are
    // taken in 64 bits because two 32-bit sizes can overflow.
    from = static_cast<uint32_t>(static_cast<uint64_t>(first) * in / out);
    // When the source is smaller than the target a range could be empty, so it is widened to one
    // pixel: with 100 for 160, target 0 would be 0 to 0 and becomes 0 to 1. For first below out,
    // from is below in, so the wider range still ends inside the source.
    to = std::max(from + 1, static_cast<uint32_t>(static_cast<uint64_t>(last) * in / out));
}

// The rounded mean of luma (channel 0), Cb (1) or Cr (2) over the area.
uint8_t AreaMean(const Nv12Frame& frame, const Area& a, int channel)
{
    uint64_t sum = 0;
    for (uint32_t y = a.y0; y < a.y1; ++y) {
        for (uint32_t x = a.x0; x < a.x1; ++x) {
            // Chroma is looked up by pixel position, so a Cb or Cr sample shared by several pixels
            // counts once for each of them in the area. Cb and Cr are neighbours in NV12, hence
            // channel - 1.
            sum += channel == 0 ? frame.bytes[frame.LumaOffset(x, y)]
                                : frame.bytes[frame.ChromaOffset(x, y) + static_cast<size_t>(channel - 1)];
        }
    }
    const uint64_t count = static_cast<uint64_t>(a.x1 - a.x0) * (a.y1 - a.y0);
    // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives (7 + 2) / 4 = 2.
    return static_cast<uint8_t>((sum + count / 2) / count);
}

// The width x height picture of frame reduced to like's geometry (a frame of Nv12FromPlanes).
Nv12Frame Reduced(const Nv12Frame& frame, uint32_t width, uint32_t height, uint32_t outWidth, const Nv12Frame& like)
{
    Nv12Frame out = MakeNv12Frame({like.width, like.height, like.pitch});
    const uint32_t outHeight = like.height;
    for (uint32_t v = 0; v < outHeight; ++v) {
        for (uint32_t u = 0; u < like.width; ++u) {
            Area a{};
            // like may be wider than the thumbnail's outWidth columns; the extra columns repeat
            // the last real one.
            SourceRange(std::min(u, outWidth - 1), std::min(u, outWidth - 1) + 1, width, outWidth, a.x0, a.x1);
            SourceRange(v, v + 1, height, outHeight, a.y0, a.y1);
            out.bytes[out.LumaOffset(u, v)] = AreaMean(frame, a, 0);
            // NV12 holds one Cb/Cr pair for each 2x2 pixels, so chroma is computed once per such
            // square, over the source area of both columns and rows. At an odd edge the square is
            // cut to the column or row that exists.
            if (u % 2 == 0 && v % 2 == 0) {
                SourceRange(u, std::min(u + 2, outWidth), width, outWidth, a.x0, a.x1);
                SourceRange(v, std::min(v + 2, outHeight), height, outHeight, a.y0, a.y1);
                for (int c = 1; c <= 2; ++c) {
                    out.bytes[out.ChromaOffset(u, v) + static_cast<size_t>(c - 1)] = AreaMean(frame, a, c);
                }
            }
        }
    }
    return out;
}

// Whether a thumbnail of this size shows the whole picture (within a pixel), not a cut or a letterbox.
bool SameShape(int width, int height, int thumbWidth, int thumbHeight)
{
    const int64_t cross = static_cast<int64_t>(thumbWidth) * height - static_cast<int64_t>(thumbHeight) * width;
    // Comparing cross products avoids division. A 160x120 thumbnail of a 6000x4000 picture gives
    // 640000 - 720000 = -80000, far beyond 6000, so it is letterboxed or cut; 160x107 gives -2000
    // and passes.
    return std::llabs(cross) <= std::max(width, height);
}

// The thumbnail's samples with the picture's change added; nothing when it shows no change.
std::optional<JpegPlanes> CorrectedPlanes(const JpegPlanes& thumb, const Nv12Frame& before, const Nv12Frame& after,
                                          int width, int height)
{
    const Nv12Frame own = Nv12FromPlanes(thumb);
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    const uint32_t tw = static_cast<uint32_t>(thumb.width);
    // Both reductions take the layout of own, so the same index means the same sample in all the
    // frames of the loop below.
    const Nv12Frame smallBefore = Reduced(before, w, h, tw, own);
    const Nv12Frame smallAfter = Reduced(after, w, h, tw, own);
    Nv12Frame changed = own;
    for (size_t i = 0; i < changed.bytes.size(); ++i) {
        // Where the picture did not change the two reductions are equal and the thumbnail keeps
        // its exact value. With own 200, before 180 and after 100 the result is 120; 30 + 50 - 100
        // = -20 is clamped to 0.
        const int value = own.bytes[i] + smallAfter.bytes[i] - smallBefore.bytes[i];
        changed.bytes[i] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
    JpegPlanes planes = thumb;
    ApplyFrameChanges(own, changed, planes);
    // A small correction can vanish in the area means or in the thumbnail's own sampling, so the
    // final samples decide whether there is anything to re-encode.
    for (size_t c = 0; c < planes.components.size(); ++c) {
        if (planes.components[c].samples != thumb.components[c].samples) {
            return planes;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<uint8_t> WithCorrectedThumbnail(std::vector<uint8_t> jpeg, const Nv12Frame& before,
                                            const Nv12Frame& after, int width, int height, Requantising requantising,
                                            std::string& note)
{
    // Cleared first so that the early returns for a file without EXIF data or thumbnail leave no
    // text from an earlier call.
    note.clear();
    const std::optional<ByteSpan> exif = FindJpegExif(jpeg);
    if (!exif) {
        return jpeg;
    }
    const std::vector<uint8_t> tiff(jpeg.begin() + static_cast<long>(exif->offset),
                                    jpeg.begin() + static_cast<long>(exif->offset + exif->size));
    const std::optional<ExifThumbnail> thumbnail = FindExifThumbnail(tiff.data(), tiff.size());
    if (!thumbnail) {
        return jpeg;
    }
    const std::vector<uint8_t> old(tiff.begin() + static_cast<long>(thumbnail->offset),
                                   tiff.begin() + static_cast<long>(thumbnail->offset + thumbnail->length));
    // Decoded only when no larger than the picture, whatever its header claims.
    const std::optional<JpegSize> size = ReadJpegSize(old);
    if (!size || size->width > width || size->height > height) {
        note = kKept + std::string("it is not a JPEG no larger than the picture\n");
        return jpeg;
    }
    JpegPlanes planes;
    std::vector<uint8_t> rebuilt;
    // A ToolError from decoding, comparing or re-encoding ends in a note and the JPEG as passed
    // in: a bad thumbnail must not cost the caller the corrected picture.
    try {
        planes = DecodeJpegPlanes(old);
        if (!SameShape(width, height, planes.width, planes.height)) {
            note = kKept + std::string("its ") + std::to_string(planes.width) + "x" + std::to_string(planes.height) +
                   " does not show the whole picture\n";
            return jpeg;
        }
        const std::optional<JpegPlanes> corrected = CorrectedPlanes(planes, before, after, width, height);
        if (!corrected) {
            note = kKept + std::string("the corrections are too small to show in it\n");
            return jpeg;
        }
        // The old thumbnail's bytes go in along with both sets of planes, since the blocks that
        // did not change are taken from it. No block counts are wanted, hence nullptr.
        rebuilt = RewriteJpegBlocks(old, planes, *corrected, nullptr, requantising);
    } catch (const ToolError& e) {
        note = kKept + std::string("it cannot be rebuilt (") + e.what() + ")\n";
        return jpeg;
    }
    std::string why;
    // The size of the re-encoded thumbnail is known only now, so whether it fits its old place can
    // be decided no earlier.
    const std::optional<std::vector<uint8_t>> newTiff = ReplaceExifThumbnail(tiff, *thumbnail, rebuilt, why);
    if (!newTiff) {
        note = kKept + why + "\n";
        return jpeg;
    }
    std::optional<std::vector<uint8_t>> out = WithExifBlock(jpeg, *exif, *newTiff);
    if (!out) {
        note = kKept + std::string("with it the EXIF segment would exceed 65533 bytes\n");
        return jpeg;
    }
    note = "  EXIF thumbnail rebuilt (" + std::to_string(planes.width) + "x" + std::to_string(planes.height) + ")\n";
    return std::move(*out);
}

}  // namespace redeye_tool
