// The format of an input, decided once from its name and first bytes (photo/format/format.h).
#if defined(REDEYE_HAVE_TOOL)

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "photo/format/format.h"

namespace redeye_tool {

namespace {

TEST(InputFormatTest, TheNameTellsARawFrameAndTheBytesTellAPictureWhateverItsName)
{
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char* path;
        const std::vector<uint8_t>* pBytes;
        std::optional<ImageFormat> format;
    };
    const Case kCases[] = {
        {"a.png", &png, ImageFormat::Png},
        {"a.jpg", &jpeg, ImageFormat::Jpeg},
        {"a.png", &jpeg, ImageFormat::Jpeg},     // named .png, holds a JPEG
        {"a", &png, ImageFormat::Png},           // no extension
        {"a.NV12", &png, ImageFormat::Nv12},     // a raw frame's bytes are anything
        {"a.yuv", &text, ImageFormat::Nv12},
        {"a.jpg", &text, std::nullopt},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(InputFormat(c.path, *c.pBytes), c.format) << c.path;
        EXPECT_EQ(IsRawInput(c.path), c.format == ImageFormat::Nv12) << c.path;
    }
}

}  // namespace

}  // namespace redeye_tool

#endif
