// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The EXIF thumbnail of a corrected JPEG: viewers and file browsers show it,
// so it must not keep the red eyes the picture lost.
#ifndef REDEYE_PHOTO_FORMAT_EXIF_THUMBNAIL_H
#define REDEYE_PHOTO_FORMAT_EXIF_THUMBNAIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "photo/format/jpeg_blocks.h"
#include "photo/format/nv12.h"

namespace redeye_tool {

// jpeg (a JPEG file of the corrected picture) with the thumbnail of its EXIF
// block rebuilt: the picture's change from before to after (frames of the
// width x height stored picture), reduced to the thumbnail's own size by
// area means, is added to the thumbnail's own samples, and its changed blocks
// are re-encoded with its own tables, sampling and coding (jpeg_blocks.h);
// the rest of the EXIF block is kept byte for byte. Where that cannot be done
// safely (a thumbnail that does not decode, has another shape than the
// picture, or no longer fits: see ReplaceExifThumbnail, and an APP1 segment
// holds at most 65533 bytes) jpeg is returned as it is. note gets the report's
// line, or stays empty when the file has no thumbnail.
std::vector<uint8_t> WithCorrectedThumbnail(std::vector<uint8_t> jpeg, const Nv12Frame& before,
                                            const Nv12Frame& after, int width, int height,
                                            Requantising requantising, std::string& note);

}  // namespace redeye_tool

#endif
