// One input picture read for processing, for fix and detect alike (picture_load.h).
#include "photo/picture/picture_load.h"

#include <cstdio>

#include "photo/base/tool_error.h"
#include "photo/format/jpeg_common.h"
#include "photo/format/format.h"
#include "photo/format/jpeg_stream.h"

namespace redeye_tool {

std::optional<ImageFormat> ContentFormat(const std::string& path)
{
    if (IsRawInput(path)) {
        return ImageFormat::Nv12;
    }
    constexpr size_t kSignature = 8;
    std::vector<uint8_t> head(kSignature);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::fclose(file);
    return InputFormat(path, head);
}

std::optional<Nv12Geometry> RawGeometry(const std::string& nv12)
{
    if (nv12.empty()) {
        return std::nullopt;
    }
    return ParseNv12Geometry(nv12);
}

namespace {

// The frame of a decoded JPEG: from its own components where they make one
// (as on the block way), else (an RGB JPEG, a sampling the block way does not
// take) from its pixels.
Nv12Frame FrameOfPlanes(const std::vector<uint8_t>& stream, const RgbImage& photo)
{
    std::optional<JpegPlanes> planes;
    try {
        planes = DecodeJpegPlanes(stream);
    } catch (const ToolError&) {
        return RgbToNv12(photo);
    }
    return Nv12FromPlanes(*planes);
}

// The picture as stored, before its orientation is known.
LoadedPicture LoadStored(std::optional<ImageFormat> format, std::vector<uint8_t> bytes,
                         const std::optional<Nv12Geometry>& geometry, JpegReading reading,
                         std::vector<std::string>& warnings)
{
    LoadedPicture loaded;
    if (format == ImageFormat::Nv12) {
        if (!geometry) {
            throw ToolError("a raw NV12 frame needs --nv12 WIDTHxHEIGHT[:PITCH]");
        }
        loaded.format = ImageFormat::Nv12;
        loaded.frame = Nv12FromFile(std::move(bytes), *geometry);
        loaded.width = static_cast<int>(loaded.frame.width);
        loaded.height = static_cast<int>(loaded.frame.height);
        return loaded;
    }
    if (format == ImageFormat::Png) {
        loaded.format = ImageFormat::Png;
        DecodedPng decoded = ReadPng(std::move(bytes));
        loaded.png = std::move(decoded.file);
        loaded.photo = std::move(decoded.picture);
    } else if (format == ImageFormat::Jpeg) {
        loaded.format = ImageFormat::Jpeg;
        JpegFile file = SplitJpegFile(bytes);
        if (file.scans > kMaxJpegScans) {
            // Counted from the markers: refused before a scan is decoded (the
            // decoders stop at the same count, jpeg_common.h).
            throw ToolError(TooManyScansText(file.scans));
        }
        loaded.jpegTrailer = std::move(file.trailer);
        loaded.jpegEndMarkerAdded = file.endMarkerAdded;
        loaded.jpegTrailerFromMpf = file.trailerFromMpf;
        try {
            if (reading == JpegReading::Blocks) {
                loaded.planes = DecodeJpegPlanes(file.stream, &warnings);
            } else {
                // The pixels the output keeps where nothing changed; the library gets the JPEG's own
                // planes, as on the block way, so that both ways correct the same frame alike.
                loaded.photo = DecodeJpeg(file.stream, &warnings);
                loaded.frame = FrameOfPlanes(file.stream, *loaded.photo);
            }
        } catch (const ToolError&) {
            if (file.endMarkerAdded) {
                // More than the end marker is missing: say so as for any truncated file.
                static_cast<void>(DecodeJpeg(bytes));
            }
            throw;
        }
        bytes.clear();
        if (loaded.planes) {
            loaded.jpegBytes = std::move(file.stream);
            loaded.width = loaded.planes->width;
            loaded.height = loaded.planes->height;
            loaded.frame = Nv12FromPlanes(*loaded.planes);
            return loaded;
        }
    } else {
        throw ToolError("not a PNG or JPEG file (a raw NV12 frame needs the extension .nv12 or .yuv and --nv12)");
    }
    loaded.width = loaded.photo->width;
    loaded.height = loaded.photo->height;
    if (loaded.format == ImageFormat::Png) {
        loaded.frame = RgbToNv12(*loaded.photo);
    }
    return loaded;
}

}  // namespace

LoadedPicture LoadPicture(std::optional<ImageFormat> format, std::vector<uint8_t> bytes,
                          const std::optional<Nv12Geometry>& geometry, JpegReading reading,
                          std::vector<std::string>& warnings)
{
    const int orientationTag =
        format && format != ImageFormat::Nv12 ? PictureOrientationTag(*format, bytes) : kOrientationUpright;
    LoadedPicture loaded = LoadStored(format, std::move(bytes), geometry, reading, warnings);
    loaded.orientation =
        Orientation(orientationTag, static_cast<uint32_t>(loaded.width), static_cast<uint32_t>(loaded.height));
    return loaded;
}

LoadedPicture LoadPicture(const std::string& path, std::vector<uint8_t> bytes,
                          const std::optional<Nv12Geometry>& geometry, JpegReading reading,
                          std::vector<std::string>& warnings)
{
    const std::optional<ImageFormat> format = InputFormat(path, bytes);
    return LoadPicture(format, std::move(bytes), geometry, reading, warnings);
}

std::vector<uint8_t> LoadedPicture::OriginalJpeg() const
{
    std::vector<uint8_t> file(jpegBytes.begin(), jpegBytes.end() - (jpegEndMarkerAdded ? 2 : 0));
    file.insert(file.end(), jpegTrailer.begin(), jpegTrailer.end());
    return file;
}

}  // namespace redeye_tool
