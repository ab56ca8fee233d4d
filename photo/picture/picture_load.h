// One input picture read for processing, the same way for `redeye fix` and
// `redeye detect`: a PNG or JPEG (told apart by its first bytes) or a raw NV12
// frame (told by its extension, with the geometry from --nv12).
#ifndef REDEYE_PHOTO_PICTURE_PICTURE_LOAD_H
#define REDEYE_PHOTO_PICTURE_PICTURE_LOAD_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "photo/format/format.h"
#include "photo/format/image_io.h"
#include "photo/format/jpeg_blocks.h"
#include "photo/format/nv12.h"
#include "photo/format/png_io.h"
#include "photo/picture/orientation.h"

namespace redeye_tool {

// How a JPEG is read: decoded to pixels, or its components decoded raw for the
// block-exact rewrite (jpeg_blocks.h). PNG and NV12 inputs have one way only.
enum class JpegReading { Pixels, Blocks };

// What the picture is and holds: the decoded picture (the pixel way) or the
// JPEG's components and bytes (the block way), and the frame the library works
// on (a JPEG's, either way, from its own decoded components: Nv12FromPlanes).
struct LoadedPicture {
    std::optional<RgbImage> photo;
    std::optional<JpegPlanes> planes;
    std::vector<uint8_t> jpegBytes;  // the block way: the datastream to rewrite (see jpeg_stream.h)
    std::optional<PngFile> png;      // a PNG as stored, to rewrite (photo is its 8-bit view)
    Nv12Frame frame;
    int width = 0;  // the picture's own size, as stored (an odd-width photo's frame is one column wider)
    int height = 0;
    ImageFormat format = ImageFormat::Png;
    Orientation orientation;  // how the stored picture is shown (its EXIF tag)
    // A JPEG's bytes after its end marker, kept in a JPEG output; and whether
    // the end marker was missing (and added for the decoders).
    std::vector<uint8_t> jpegTrailer;
    bool jpegEndMarkerAdded = false;
    std::optional<uint64_t> jpegTrailerFromMpf;  // see JpegFile

    // The block way's JPEG file as it was read.
    std::vector<uint8_t> OriginalJpeg() const;
};

// What the file holds, from its first bytes (a raw frame: from its
// extension): nothing when it cannot be read or is no PNG or JPEG.
std::optional<ImageFormat> ContentFormat(const std::string& path);

// The geometry of the raw inputs, from nv12 (the --nv12 value; empty: none):
// throws UsageError when it does not parse. A raw input without one fails
// alone when it is loaded.
std::optional<Nv12Geometry> RawGeometry(const std::string& nv12);

// Decodes the file's bytes, of the format InputFormat (format.h) found. Throws
// ToolError (without the file name); codec warnings are appended to warnings.
LoadedPicture LoadPicture(std::optional<ImageFormat> format, std::vector<uint8_t> bytes,
                          const std::optional<Nv12Geometry>& geometry, JpegReading reading,
                          std::vector<std::string>& warnings);
// The same, the format found from the path and the bytes.
LoadedPicture LoadPicture(const std::string& path, std::vector<uint8_t> bytes,
                          const std::optional<Nv12Geometry>& geometry, JpegReading reading,
                          std::vector<std::string>& warnings);

}  // namespace redeye_tool

#endif
