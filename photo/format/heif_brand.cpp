// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Telling a HEIF file by its file-type box (heif.h), in every build.
#include <cstring>

#include "photo/format/heif.h"

namespace redeye_tool {

namespace {

bool IsOneOf(const uint8_t* brand, const char* const* names, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (std::memcmp(brand, names[i], 4) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<ImageFormat> HeifFormatOf(const std::vector<uint8_t>& data)
{
    // size (4), "ftyp", the major brand, its version (4), then the compatible brands.
    if (data.size() < 16 || std::memcmp(data.data() + 4, "ftyp", 4) != 0) {
        return std::nullopt;
    }
    const size_t boxSize = static_cast<size_t>(data[0]) << 24 | static_cast<size_t>(data[1]) << 16 |
                           static_cast<size_t>(data[2]) << 8 | data[3];
    const size_t end = std::min(boxSize, data.size());
    static const char* const kHevc[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
    static const char* const kAv1[] = {"avif", "avis"};
    static const char* const kGeneric[] = {"mif1", "msf1"};
    bool hevc = false;
    bool av1 = false;
    bool generic = false;
    for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {  // the version is no brand
        const uint8_t* brand = data.data() + at;
        hevc = hevc || IsOneOf(brand, kHevc, std::size(kHevc));
        av1 = av1 || IsOneOf(brand, kAv1, std::size(kAv1));
        generic = generic || IsOneOf(brand, kGeneric, std::size(kGeneric));
    }
    const uint8_t* major = data.data() + 8;
    if (IsOneOf(major, kAv1, std::size(kAv1)) || (av1 && !hevc)) {
        return ImageFormat::Avif;
    }
    if (hevc || generic) {
        return ImageFormat::Heic;
    }
    return std::nullopt;
}

bool LooksLikeHeif(const std::vector<uint8_t>& data)
{
    return HeifFormatOf(data).has_value();
}

}  // namespace redeye_tool
