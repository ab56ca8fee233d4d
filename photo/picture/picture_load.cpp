// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// One input picture read for processing, for fix and detect alike (picture_load.h).
#include "photo/picture/picture_load.h"

#include <cstdio>

#include "photo/base/tool_error.h"
#include "photo/format/format.h"

namespace redeye_tool {

// Settles what format an input has and decodes it together with its orientation. ContentFormat
// decides raw frames by the path alone and reads at most 64 bytes of other files, while
// LoadPicture works on bytes already in memory. The overload that takes a path only finds the
// format and hands over to the one that takes a format, which picks the codec, reads the tag and
// decodes.
std::optional<ImageFormat> ContentFormat(const std::string& path)
{
    if (IsRawInput(path)) {
        return ImageFormat::Nv12;
    }
    constexpr size_t kSignature = 64;  // a HEIF file's file-type box with its brands
    std::vector<uint8_t> head(kSignature);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    // Cut to what was read, so that a short file is not judged by the buffer's zeros.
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

LoadedPicture LoadPicture(std::optional<ImageFormat> format, std::vector<uint8_t> bytes,
                          const std::optional<Nv12Geometry>& geometry, JpegReading reading,
                          std::vector<std::string>& warnings)
{
    if (!format) {
        throw ToolError("not a PNG, JPEG, HEIC or AVIF file (a raw NV12 frame needs the extension .nv12 or .yuv and --nv12)");
    }
    const FileFormat& file = FileFormatOf(*format);
    // The tag is read first, because decode takes the bytes over.
    const int orientationTag = file.orientationTag(bytes);
    LoadedPicture loaded;
    static_cast<StoredPicture&>(loaded) = file.decode(std::move(bytes), geometry, reading, warnings);
    // Built after decoding, which is what gives the stored width and height.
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

}  // namespace redeye_tool
