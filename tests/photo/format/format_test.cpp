// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The format of an input, decided once from its name and first bytes, and
// each format's entry in the table of formats (photo/format/format.h).
#if defined(REDEYE_HAVE_TOOL)

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "photo/format/exif.h"
#include "photo/format/format.h"

namespace redeye_tool {

namespace {

TEST(InputFormatTest, TheNameTellsARawFrameAndTheBytesTellAPictureWhateverItsName)
{
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    // A file-type box: its size, "ftyp", the major brand, its version, one compatible brand.
    const std::vector<uint8_t> heic = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1'};
    const std::vector<uint8_t> avif = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0, 'm', 'i', 'f', '1'};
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
        {"IMG_1.HEIC", &heic, ImageFormat::Heic},
        {"a.jpg", &heic, ImageFormat::Heic},     // named .jpg, holds a HEIC
        {"a.heic", &avif, ImageFormat::Avif},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(InputFormat(c.path, *c.pBytes), c.format) << c.path;
        EXPECT_EQ(IsRawInput(c.path), c.format == ImageFormat::Nv12) << c.path;
    }
}

// A picture of width x height whose samples change from one to the next.
RgbImage Stripes(int width, int height)
{
    RgbImage picture(width, height);
    for (size_t i = 0; i < picture.rgb.size(); ++i) {
        picture.rgb[i] = static_cast<uint8_t>(i * 37);
    }
    return picture;
}

// Each format's entry tells its own files and no other, reads the size the
// decoder then gives (an odd width included), finds no orientation in an
// untagged file and decodes to a picture of its own format.
TEST(FileFormatTest, EachEntryTellsReadsAndDecodesItsOwnFiles)
{
    const RgbImage picture = Stripes(7, 5);
    const Nv12Geometry geometry{8, 5, 8};
    struct Case {
        ImageFormat format;
        std::vector<uint8_t> file;
        std::optional<Nv12Geometry> geometry;
        uint32_t width;
    };
    const Case kCases[] = {
        {ImageFormat::Png, EncodePng(picture), std::nullopt, 7},
        {ImageFormat::Jpeg, EncodeJpeg(picture, 90), std::nullopt, 7},
        {ImageFormat::Nv12, MakeNv12Frame(geometry).bytes, geometry, 8},
    };
    for (const Case& c : kCases) {
        const FileFormat& entry = FileFormatOf(c.format);
        EXPECT_EQ(entry.format, c.format);
        for (const Case& other : kCases) {
            EXPECT_EQ(entry.sniff(other.file), c.format != ImageFormat::Nv12 && other.format == c.format)
                << FormatName(c.format) << " sniffing a " << FormatName(other.format);
        }
        const std::optional<PictureHeader> header = entry.readHeader(c.file, c.geometry);
        ASSERT_TRUE(header) << FormatName(c.format);
        EXPECT_EQ(header->format, c.format);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, 5u);
        EXPECT_EQ(entry.orientationTag(c.file), kOrientationUpright);
        for (JpegReading reading : {JpegReading::Pixels, JpegReading::Blocks}) {
            std::vector<std::string> warnings;
            const StoredPicture stored = entry.decode(c.file, c.geometry, reading, warnings);
            EXPECT_EQ(stored.format, c.format);
            EXPECT_EQ(stored.width, static_cast<int>(c.width));
            EXPECT_EQ(stored.height, 5);
            EXPECT_EQ(stored.frame.height, 5u);
            EXPECT_TRUE(warnings.empty());
        }
    }
    EXPECT_FALSE(FileFormatOf(ImageFormat::Nv12).readHeader(kCases[2].file, std::nullopt));
}

// Each format writes back a file its own entry reads again at the stored
// size; the PNG and JPEG files (the JPEG read both ways) hold the correction
// note once the frame changed, and a raw frame is the corrected frame itself.
TEST(FileFormatTest, EachEntryWritesBackAFileOfItsOwnWithTheNote)
{
    const RgbImage picture = Stripes(16, 16);
    const Nv12Geometry geometry{16, 16, 16};
    struct Case {
        ImageFormat format;
        std::vector<uint8_t> file;
        std::optional<Nv12Geometry> geometry;
        JpegReading reading;
    };
    const Case kCases[] = {
        {ImageFormat::Png, EncodePng(picture), std::nullopt, JpegReading::Pixels},
        {ImageFormat::Jpeg, EncodeJpeg(picture, 90), std::nullopt, JpegReading::Pixels},
        {ImageFormat::Jpeg, EncodeJpeg(picture, 90), std::nullopt, JpegReading::Blocks},
        {ImageFormat::Nv12, RgbToNv12(picture).bytes, geometry, JpegReading::Pixels},
    };
    const std::string note = "the eyes corrected";
    for (const Case& c : kCases) {
        const FileFormat& entry = FileFormatOf(c.format);
        std::vector<std::string> warnings;
        StoredPicture stored = entry.decode(c.file, c.geometry, c.reading, warnings);
        const Nv12Frame before = stored.frame;
        stored.frame.bytes[0] ^= 0x40;  // one luma sample changed
        std::optional<RgbImage> written;
        if (stored.photo) {
            written = *stored.photo;
            MergeChangedPixels(before, stored.frame, *written);
        }
        const PictureMetadata metadata;
        CarryReport carry;
        std::ostringstream report;
        const std::vector<uint8_t> out =
            entry.writeBack({stored, before, written ? &*written : nullptr, metadata, carry, 90,
                             Requantising::Nearest, note, report});
        const std::string text(out.begin(), out.end());
        const std::string what = std::string(FormatName(c.format)) + (c.reading == JpegReading::Blocks ? " blocks" : "");
        if (c.format == ImageFormat::Nv12) {
            EXPECT_EQ(out, stored.frame.bytes) << what;
            continue;
        }
        EXPECT_EQ(InputFormat("", out), c.format) << what;
        EXPECT_NE(text.find(note), std::string::npos) << what << ": the note";
        const std::optional<PictureHeader> header = entry.readHeader(out, std::nullopt);
        ASSERT_TRUE(header) << what;
        EXPECT_EQ(header->width, 16u) << what;
        EXPECT_EQ(header->height, 16u) << what;
        const StoredPicture again = entry.decode(out, std::nullopt, c.reading, warnings);
        EXPECT_NE(again.frame.bytes, before.bytes) << what << ": the change is written";
    }
}

}  // namespace

}  // namespace redeye_tool

#endif
