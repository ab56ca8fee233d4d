// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What a picture says about itself beyond its pixels (picture_metadata.h).
#include "photo/format/picture_metadata.h"

namespace redeye_tool {

std::string Latin1ToUtf8(const std::string& latin1)
{
    std::string out;
    for (const char c : latin1) {
        // char may be signed, so without this cast bytes from 0x80 up could compare as negative
        // and be taken for ASCII.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            // Two bytes are enough, as Latin-1 code points end at 0xFF: the top two bits go into
            // the lead byte, the low six into the next. 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Walks from lead byte to lead byte and checks the structure of each sequence. Empty text passes.
bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a stray continuation byte.
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // Catches a sequence cut off by the end of the text before the loop below reads past it.
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

PixelDensity PerInch(const PixelDensity& density)
{
    if (density.unit != PixelDensity::Unit::Metre) {
        return density;
    }
    const auto inch = [](uint32_t perMetre) {
        // An inch is 254/10000 of a metre, and adding 5000 rounds to the nearest: 11811 gives
        // (2999994 + 5000) / 10000 = 300. The product is 64-bit because 32 bits would overflow for
        // large densities.
        return static_cast<uint32_t>((uint64_t{perMetre} * 254 + 5000) / 10000);
    };
    return PixelDensity{PixelDensity::Unit::Inch, inch(density.x), inch(density.y)};
}

PixelDensity PerMetre(const PixelDensity& density)
{
    const auto metre = [&](uint32_t v) -> uint32_t {
        switch (density.unit) {
            // The inverse of PerInch's step, with 127 as half of 254: 300 gives 3000127 / 254 =
            // 11811.
            case PixelDensity::Unit::Inch: return static_cast<uint32_t>((uint64_t{v} * 10000 + 127) / 254);
            case PixelDensity::Unit::Centimetre: return v * 100;
            case PixelDensity::Unit::Metre:
            case PixelDensity::Unit::None: break;
        }
        return v;
    };
    // Without a unit the numbers are only a ratio, so they and the None unit pass through
    // unchanged.
    const PixelDensity::Unit unit =
        density.unit == PixelDensity::Unit::None ? PixelDensity::Unit::None : PixelDensity::Unit::Metre;
    return PixelDensity{unit, metre(density.x), metre(density.y)};
}

std::string DensityText(const PixelDensity& d)
{
    const std::string both = d.x == d.y ? std::to_string(d.x) : std::to_string(d.x) + " x " + std::to_string(d.y);
    switch (d.unit) {
        case PixelDensity::Unit::Inch: return "density " + both + " dpi";
        case PixelDensity::Unit::Centimetre: return "density " + both + " pixels a centimetre";
        case PixelDensity::Unit::Metre: return "density " + both + " pixels a metre";
        case PixelDensity::Unit::None: break;
    }
    // A shape spells out both numbers even when they are equal, as in "1:1".
    return "pixel shape " + std::to_string(d.x) + ":" + std::to_string(d.y);
}

std::vector<std::string> MetadataNames(const PictureMetadata& metadata)
{
    std::vector<std::string> names;
    if (!metadata.icc.empty()) {
        names.push_back("ICC profile");
    }
    if (!metadata.exif.empty()) {
        names.push_back("EXIF");
    }
    if (!metadata.xmp.empty()) {
        names.push_back("XMP");
    }
    if (metadata.density) {
        names.push_back(DensityText(*metadata.density));
    }
    for (const PictureMetadata::Text& text : metadata.texts) {
        // Each text gets its own entry, so two comments are listed twice.
        names.push_back(text.keyword == kCommentKeyword ? std::string("comment") : "text \"" + text.keyword + "\"");
    }
    // These entries are already readable names and go in as they stand, after the rest.
    names.insert(names.end(), metadata.unknown.begin(), metadata.unknown.end());
    return names;
}

}  // namespace redeye_tool
