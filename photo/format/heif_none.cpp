// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A build without libheif (REDEYE_WITH_HEIF off): HEIF files are told apart,
// and reading or writing one says that the support is not built.
#include "photo/format/heif.h"
#include "photo/base/tool_error.h"

namespace redeye_tool {

bool HeifSupported()
{
    return false;
}

std::optional<HeifHeader> ReadHeifHeader(const std::vector<uint8_t>&)
{
    return std::nullopt;
}

HeifPicture DecodeHeif(const std::vector<uint8_t>&)
{
    throw ToolError(kHeifNotBuilt);
}

PictureMetadata MetadataOfHeif(const HeifInfo&)
{
    return {};
}

std::vector<uint8_t> EncodeHeif(const RgbImage&, const HeifWriting&)
{
    throw ToolError(kHeifNotBuilt);
}

}  // namespace redeye_tool
