// The format of one input, decided once for the whole of its processing and
// handed to every step that depends on it (the header read for the memory
// estimate, the orientation, the decoding): a raw NV12 frame by its name, a
// PNG or JPEG by its first bytes.
#ifndef REDEYE_PHOTO_FORMAT_FORMAT_H
#define REDEYE_PHOTO_FORMAT_FORMAT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "photo/format/image_io.h"

namespace redeye_tool {

// Whether the input is read as a raw NV12 frame: its extension is .nv12 or .yuv.
bool IsRawInput(const std::string& path);

// The input's format from its path and its first bytes (a PNG's signature, a
// JPEG's start marker); nothing for anything else.
std::optional<ImageFormat> InputFormat(const std::string& path, const std::vector<uint8_t>& head);

}  // namespace redeye_tool

#endif
