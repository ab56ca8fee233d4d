// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// One input picture read for processing, the same way for `redeye fix` and
// `redeye detect`: a PNG, JPEG, HEIC or AVIF (told apart by its first bytes) or
// a raw NV12 frame (told by its extension, with the geometry from --nv12).
#ifndef REDEYE_PHOTO_PICTURE_PICTURE_LOAD_H
#define REDEYE_PHOTO_PICTURE_PICTURE_LOAD_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "photo/format/format.h"
#include "photo/format/nv12.h"
#include "photo/picture/orientation.h"

namespace redeye_tool {

// A file as its format decoded it (format.h), with how it is shown.
struct LoadedPicture : StoredPicture {
    Orientation orientation;  // how the stored picture is shown (its EXIF tag)
};

// What the file holds, from its first bytes (a raw frame: from its
// extension): nothing when it cannot be read or is no PNG, JPEG, HEIC or AVIF.
std::optional<ImageFormat> ContentFormat(const std::string& path);

// The geometry of the raw inputs, from nv12 (the --nv12 value; empty: none):
// throws UsageError when it does not parse. A raw input without one fails
// alone when it is loaded.
std::optional<Nv12Geometry> RawGeometry(const std::string& nv12);

// Decodes the file's bytes by the format InputFormat (format.h) found, and
// reads its orientation. Throws ToolError (without the file name); codec
// warnings are appended to warnings.
LoadedPicture LoadPicture(std::optional<ImageFormat> format, std::vector<uint8_t> bytes,
                          const std::optional<Nv12Geometry>& geometry, JpegReading reading,
                          std::vector<std::string>& warnings);
// The same, the format found from the path and the bytes.
LoadedPicture LoadPicture(const std::string& path, std::vector<uint8_t> bytes,
                          const std::optional<Nv12Geometry>& geometry, JpegReading reading,
                          std::vector<std::string>& warnings);

}  // namespace redeye_tool

#endif
