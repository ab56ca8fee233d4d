// The format of one input, decided once (format.h).
#include "photo/format/format.h"

namespace redeye_tool {

bool IsRawInput(const std::string& path)
{
    return FormatFromExtension(path) == ImageFormat::Nv12;
}

std::optional<ImageFormat> InputFormat(const std::string& path, const std::vector<uint8_t>& head)
{
    if (IsRawInput(path)) {
        return ImageFormat::Nv12;
    }
    if (LooksLikePng(head)) {
        return ImageFormat::Png;
    }
    if (LooksLikeJpeg(head)) {
        return ImageFormat::Jpeg;
    }
    return std::nullopt;
}

}  // namespace redeye_tool
