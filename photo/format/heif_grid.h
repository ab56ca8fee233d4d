// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A HEIC grid picture (the picture cut into tiles, each coded alone, as phones
// store their photos) corrected by re-encoding only the tiles that changed:
// the file's boxes are read and written here, since libheif neither lays out
// nor copies coded items. Every other tile, every metadata item and the
// rest of the file stay byte for byte as they were; only the item locations
// (and, for a new coding, one property and its associations) are rewritten.
#ifndef REDEYE_PHOTO_FORMAT_HEIF_GRID_H
#define REDEYE_PHOTO_FORMAT_HEIF_GRID_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "photo/format/heif.h"
#include "photo/format/image_io.h"

namespace redeye_tool {

// The primary picture's grid: rows x columns tiles of one size, cropped to
// width x height; tileIds in the order they fill the grid, row by row.
struct HeifGridLayout {
    int rows = 0;
    int columns = 0;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> tileIds;
};

// Nothing when the file's primary picture is no grid of HEVC tiles or its boxes do not parse.
std::optional<HeifGridLayout> ReadHeifGridLayout(const std::vector<uint8_t>& file);

// Every item's data by its id, as stored (for the tests' byte-for-byte proof).
std::map<uint32_t, std::vector<uint8_t>> HeifItemData(const std::vector<uint8_t>& file);

struct TileRewrite {
    std::vector<uint8_t> file;
    int tilesReencoded = 0;
    int tiles = 0;
    bool thumbnailReencoded = false;
};

// file with the tiles where after differs from before (both the decoded
// picture, upright) encoded anew from after at quality, and its HEVC
// thumbnail rebuilt from after; a grid turned by its properties (irot) is
// cut in its stored layout. Nothing, with the reason in whyNot, when the
// file is no grid this way takes (a grid cropped or mirrored by its
// properties, a thumbnail that is itself a grid, ...).
std::optional<TileRewrite> RewriteChangedTiles(const std::vector<uint8_t>& file, const RgbImage& before,
                                               const RgbImage& after, int quality,
                                               const std::optional<HeifNclx>& nclx, std::string& whyNot);

}  // namespace redeye_tool

#endif
