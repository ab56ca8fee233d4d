// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// EXIF orientation: the tag read from JPEG APP1 and PNG eXIf blocks, eyes
// given in the upright picture landing on the right stored pixels, detection
// and the side-by-side picture working upright, the output stored as it came.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "photo/exif_fixtures.h"
#include "photo/format/exif.h"
#include "photo/eyes/eyes.h"
#include "photo/eyes/face_detect.h"
#include "photo/picture/footprint.h"
#include "photo/format/jpeg_blocks.h"
#include "photo/format/jpeg_stream.h"
#include "photo/format/nv12.h"
#include "photo/picture/orientation.h"
#include "photo/view/portrait.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::HasSubstr;

int TagOf(const std::vector<uint8_t>& tiff)
{
    return ReadExifOrientation(tiff.data(), tiff.size());
}

TEST(RedeyeToolExifTest, OrientationIsReadInBothByteOrdersAndOnlyWhenValid)
{
    struct Case {
        const char* name;
        ExifContents contents;
        int expected;
    };
    const Case kCases[] = {
        {"big-endian 6", {6, {}, false, 0}, 6},
        {"little-endian 8", {8, {}, true, 0}, 8},
        {"with a thumbnail after", {3, {0xFF, 0xD8, 0xFF, 0xD9}, true, 0}, 3},
        {"no tag", {0, {}, false, 0}, 1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(TagOf(ExifBlock(c.contents)), c.expected) << c.name;
    }
    std::vector<uint8_t> valueZero = ExifBlock({6, {}, false, 0});
    valueZero[8 + 2 + 9] = 0;  // the value's low byte
    EXPECT_EQ(TagOf(valueZero), 1);
    std::vector<uint8_t> valueNine = valueZero;
    valueNine[8 + 2 + 9] = 9;
    EXPECT_EQ(TagOf(valueNine), 1);

    // Every cut of a valid block: no read past its end, and the tag only when whole.
    const std::vector<uint8_t> whole = ExifBlock({6, {}, true, 0});
    for (size_t size = 0; size < whole.size(); ++size) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        EXPECT_EQ(ReadExifOrientation(cut.data(), cut.size()), size >= 8 + 2 + 12 ? 6 : 1) << size;
    }
    std::vector<uint8_t> farIfd = whole;
    farIfd[4] = 0xF0;  // IFD0 beyond the block
    EXPECT_EQ(TagOf(farIfd), 1);
    std::vector<uint8_t> manyEntries = whole;
    manyEntries[8] = 0xFF;  // 0x??FF entries, more than the block holds: the tag is still the first
    EXPECT_EQ(TagOf(manyEntries), 6);
    manyEntries[10] = 0x13;  // and without it the count runs past the end
    EXPECT_EQ(TagOf(manyEntries), 1);
    EXPECT_EQ(ReadExifOrientation(nullptr, 0), 1);
}

TEST(RedeyeToolExifTest, TheTagIsFoundInJpegApp1AndPngExif)
{
    RgbImage image = GradientImage(16, 8);
    image.jpeg = JpegInfo{};
    image.jpeg->markers = {{kApp1Marker, ExifApp1(ExifBlock({8, {}, false, 0}))}};
    EXPECT_EQ(PictureOrientationTag(EncodeJpeg(image, 90)), 8);
    image.jpeg->markers.clear();
    EXPECT_EQ(PictureOrientationTag(EncodeJpeg(image, 90)), 1);

    const std::vector<uint8_t> png = EncodePng(GradientImage(16, 8));
    EXPECT_EQ(PictureOrientationTag(WithPngChunk(png, "eXIf", ExifBlock({6, {}, true, 0}))), 6);
    // Some writers keep JPEG's "Exif\0\0" in front.
    EXPECT_EQ(PictureOrientationTag(WithPngChunk(png, "eXIf", ExifApp1(ExifBlock({5, {}, false, 0})))), 5);
    EXPECT_EQ(PictureOrientationTag(png), 1);
    std::vector<uint8_t> damaged = WithPngChunk(png, "eXIf", ExifBlock({6, {}, true, 0}));
    damaged[8 + 25] = 0x7F;  // the chunk's length runs past the file
    EXPECT_EQ(PictureOrientationTag(damaged), 1);
}

TEST(RedeyeToolExifTest, ThumbnailIsFoundOnlyInsideTheBlockAndReplacedInPlaceOrAtTheEnd)
{
    const std::vector<uint8_t> thumb(40, 0xAB);
    const std::vector<uint8_t> atEnd = ExifBlock({1, thumb, true, 0});
    const std::optional<ExifThumbnail> found = FindExifThumbnail(atEnd.data(), atEnd.size());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->length, 40u);
    EXPECT_EQ(found->offset + found->length, atEnd.size());
    EXPECT_FALSE(FindExifThumbnail(atEnd.data(), atEnd.size() - 1).has_value()) << "runs past the end";
    EXPECT_FALSE(FindExifThumbnail(atEnd.data(), found->offset).has_value());

    struct Case {
        const char* name;
        size_t after;
        size_t newSize;
        bool replaced;
    };
    const Case kCases[] = {
        {"at the end, larger", 0, 60, true},
        {"at the end, smaller", 0, 20, true},
        {"in the middle, smaller", 16, 30, true},
        {"in the middle, the same size", 16, 40, true},
        {"in the middle, larger", 16, 41, false},
    };
    for (const Case& c : kCases) {
        const std::vector<uint8_t> tiff = ExifBlock({6, thumb, false, c.after});
        const std::optional<ExifThumbnail> t = FindExifThumbnail(tiff.data(), tiff.size());
        ASSERT_TRUE(t.has_value()) << c.name;
        const std::vector<uint8_t> jpeg(c.newSize, 0xCD);
        std::string why;
        const std::optional<std::vector<uint8_t>> out = ReplaceExifThumbnail(tiff, *t, jpeg, why);
        ASSERT_EQ(out.has_value(), c.replaced) << c.name;
        if (!out) {
            EXPECT_EQ(why, "the new thumbnail (41 bytes) does not fit where the old one was (40 bytes)");
            continue;
        }
        const std::optional<ExifThumbnail> now = FindExifThumbnail(out->data(), out->size());
        ASSERT_TRUE(now.has_value()) << c.name;
        EXPECT_EQ(now->offset, t->offset) << c.name;
        EXPECT_EQ(now->length, c.newSize) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(out->begin() + static_cast<long>(now->offset),
                                       out->begin() + static_cast<long>(now->offset + now->length)),
                  jpeg)
            << c.name;
        EXPECT_EQ(TagOf(*out), 6) << c.name;
        // Everything else is the old block: the bytes before (but the length) and after.
        std::vector<uint8_t> before(out->begin(), out->begin() + static_cast<long>(t->offset));
        std::vector<uint8_t> oldBefore(tiff.begin(), tiff.begin() + static_cast<long>(t->offset));
        std::copy(oldBefore.begin() + static_cast<long>(t->lengthField),
                  oldBefore.begin() + static_cast<long>(t->lengthField + 4),
                  before.begin() + static_cast<long>(t->lengthField));
        EXPECT_EQ(before, oldBefore) << c.name;
        EXPECT_EQ(out->size(), c.after == 0 ? tiff.size() - 40 + c.newSize : tiff.size()) << c.name;
        EXPECT_TRUE(std::equal(tiff.end() - static_cast<long>(c.after), tiff.end(),
                               out->end() - static_cast<long>(c.after)))
            << c.name;
    }
}

TEST(RedeyeToolExifTest, MpfOffsetsMoveOnlyPastTheirStartAndInsideTheBlock)
{
    const std::vector<uint8_t> app2 = MpfApp2(500, 4000);
    const std::vector<uint8_t> index(app2.begin() + 4, app2.end());  // after "MPF\0"
    struct Case {
        uint64_t from;
        int64_t delta;
        uint32_t expected;
    };
    const Case kCases[] = {{4000, 123, 4123}, {4000, -100, 3900}, {4001, 123, 4000}, {3000, -5000, 4000}};
    for (const Case& c : kCases) {
        std::vector<uint8_t> block = index;
        const size_t moved = ShiftMpfOffsets(block.data(), block.size(), c.from, c.delta);
        const uint32_t now = static_cast<uint32_t>(block[kMpfSecondOffset]) << 24 |
                             static_cast<uint32_t>(block[kMpfSecondOffset + 1]) << 16 |
                             static_cast<uint32_t>(block[kMpfSecondOffset + 2]) << 8 | block[kMpfSecondOffset + 3];
        EXPECT_EQ(now, c.expected) << c.from << " " << c.delta;
        EXPECT_EQ(moved, c.expected != 4000 ? 1u : 0u) << c.from << " " << c.delta;
        EXPECT_EQ(block[kMpfSecondOffset - 8 - 16 + 11], 0) << "the first picture's offset stays 0";
    }
    // A cut index moves nothing it cannot read whole.
    for (size_t size = 0; size < index.size(); ++size) {
        std::vector<uint8_t> cut(index.begin(), index.begin() + static_cast<long>(size));
        EXPECT_EQ(ShiftMpfOffsets(cut.data(), cut.size(), 0, 7), 0u) << size;
    }
}

TEST(RedeyeToolExifTest, AnApp1SegmentNeverExceedsItsLength)
{
    RgbImage image = GradientImage(16, 8);
    image.jpeg = JpegInfo{};
    image.jpeg->markers = {{kApp1Marker, ExifApp1(ExifBlock({6, {}, false, 0}))}};
    const std::vector<uint8_t> jpeg = EncodeJpeg(image, 90);
    const std::optional<ByteSpan> exif = FindJpegExif(jpeg);
    ASSERT_TRUE(exif.has_value());
    const size_t largest = 65533 - 6;
    for (size_t size : {largest, largest + 1}) {
        std::vector<uint8_t> tiff = ExifBlock({3, {}, false, 0});
        tiff.resize(size, 0);
        const std::optional<std::vector<uint8_t>> out = WithExifBlock(jpeg, *exif, tiff);
        ASSERT_EQ(out.has_value(), size == largest) << size;
        if (out) {
            EXPECT_EQ(PictureOrientationTag(*out), 3);
            EXPECT_EQ(DecodeJpeg(*out).width, 16);
        }
    }
}

// ---- The mapping ------------------------------------------------------------

TEST(RedeyeToolOrientationTest, UprightPictureUndoesHowTheCameraStoredIt)
{
    const RgbImage upright = NoiseImage(7, 5);
    for (int tag = 1; tag <= 8; ++tag) {
        const RgbImage stored = StoredTurned(upright, tag);
        const redeye_tool::Orientation turn(tag, static_cast<uint32_t>(stored.width),
                                            static_cast<uint32_t>(stored.height));
        EXPECT_EQ(turn.UprightWidth(), 7u) << tag;
        EXPECT_EQ(turn.UprightHeight(), 5u) << tag;
        const RgbImage back = turn.UprightPicture(stored);
        EXPECT_EQ(back.rgb, upright.rgb) << tag;
        const Nv12Frame luma = turn.UprightLuma(RgbToNv12(stored));
        EXPECT_EQ(luma.bytes[luma.LumaOffset(6, 4)], RgbToNv12(upright).bytes[RgbToNv12(upright).LumaOffset(6, 4)])
            << tag;
    }
}

SEyeBox Box(uint32_t l, uint32_t t, uint32_t r, uint32_t b, std::initializer_list<uint32_t> xy)
{
    SEyeBox box{l, t, r, b, {}, {}};
    const uint32_t* p = xy.begin();
    for (int k = 0; k < 6; ++k) {
        box.eyePositionX[k] = p[2 * k];
        box.eyePositionY[k] = p[2 * k + 1];
    }
    return box;
}

TEST(RedeyeToolOrientationTest, EyesMapToTheStoredPixelsTheLibraryEvensAlike)
{
    // Stored 40 x 20. The upright box [4, 2, 11, 7] has even sides; [4, 2, 12, 8]
    // is evened to it as the library would; a point one past its evened right
    // (12) is taken by the library upright, so it moves onto the mirrored edge.
    struct Case {
        int tag;
        SEyeBox upright;
        SEyeBox stored;
    };
    const SEyeBox even = Box(4, 2, 11, 7, {4, 5, 6, 2, 9, 2, 11, 5, 9, 7, 6, 7});
    const SEyeBox odd = Box(4, 2, 12, 8, {4, 5, 6, 2, 9, 2, 12, 5, 9, 8, 6, 7});
    const Case kCases[] = {
        {1, odd, odd},
        {2, even, Box(28, 2, 35, 7, {35, 5, 33, 2, 30, 2, 28, 5, 30, 7, 33, 7})},
        {2, odd, Box(28, 2, 35, 7, {35, 5, 33, 2, 30, 2, 28, 5, 30, 8, 33, 7})},
        {3, even, Box(28, 12, 35, 17, {35, 14, 33, 17, 30, 17, 28, 14, 30, 12, 33, 12})},
        {4, even, Box(4, 12, 11, 17, {4, 14, 6, 17, 9, 17, 11, 14, 9, 12, 6, 12})},
        // Upright 20 x 40: the axes swap.
        {5, even, Box(2, 4, 7, 11, {5, 4, 2, 6, 2, 9, 5, 11, 7, 9, 7, 6})},
        {6, even, Box(2, 8, 7, 15, {5, 15, 2, 13, 2, 10, 5, 8, 7, 10, 7, 13})},
        {6, odd, Box(2, 8, 7, 15, {5, 15, 2, 13, 2, 10, 5, 8, 8, 10, 7, 13})},
        {7, even, Box(32, 8, 37, 15, {34, 15, 37, 13, 37, 10, 34, 8, 32, 10, 32, 13})},
        {8, even, Box(32, 4, 37, 11, {34, 4, 37, 6, 37, 9, 34, 11, 32, 9, 32, 6})},
    };
    for (const Case& c : kCases) {
        const redeye_tool::Orientation turn(c.tag, 40, 20);
        const SEyeBox got = turn.ToStored(UprightBox{c.upright}).box;
        EXPECT_EQ(BoxText(got), BoxText(c.stored)) << c.tag;
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(got.eyePositionX[k], c.stored.eyePositionX[k]) << c.tag << " point " << k;
            EXPECT_EQ(got.eyePositionY[k], c.stored.eyePositionY[k]) << c.tag << " point " << k;
        }
    }
    // A box upside down stays so, and a point outside the picture stays outside.
    const redeye_tool::Orientation mirror(2, 40, 20);
    const SEyeBox inverted =
        mirror.ToStored(UprightBox{Box(11, 2, 4, 7, {4, 5, 6, 2, 9, 2, 11, 5, 9, 7, 40, 7})}).box;
    EXPECT_GT(inverted.left, inverted.right);
    EXPECT_GE(inverted.eyePositionX[5], 40u);
}

// ---- The command ------------------------------------------------------------

// The portrait without its first columns and rows, so that no turn or mirror
// of it puts an eye where an eye was.
Portrait OffCentrePortrait()
{
    const int dx = 60;
    const int dy = 40;
    const Portrait full = DrawPortrait();
    Portrait cut;
    cut.image = RgbImage(full.image.width - dx, full.image.height - dy);
    for (int y = 0; y < cut.image.height; ++y) {
        for (int x = 0; x < cut.image.width; ++x) {
            std::memcpy(cut.image.At(x, y), full.image.At(x + dx, y + dy), 3);
        }
    }
    for (SEyeBox eye : full.eyes) {
        eye.left -= dx;
        eye.right -= dx;
        eye.top -= dy;
        eye.bottom -= dy;
        for (int k = 0; k < 6; ++k) {
            eye.eyePositionX[k] -= dx;
            eye.eyePositionY[k] -= dy;
        }
        cut.eyes.push_back(eye);
    }
    return cut;
}

// What the report says of a record the search chose is upright, as the eyes a
// person gives: mapping a stored record back gives the upright one.
TEST(RedeyeToolOrientationTest, StoredRecordsMapBackToTheUprightOnes)
{
    const SEyeBox even = Box(4, 2, 11, 7, {4, 5, 6, 2, 9, 2, 11, 5, 9, 7, 6, 7});
    for (int tag = 1; tag <= 8; ++tag) {
        const redeye_tool::Orientation turn(tag, 40, 20);
        const SEyeBox back = turn.ToUpright(turn.ToStored(UprightBox{even})).box;
        EXPECT_EQ(BoxText(back), BoxText(even)) << tag;
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(back.eyePositionX[k], even.eyePositionX[k]) << tag << " point " << k;
            EXPECT_EQ(back.eyePositionY[k], even.eyePositionY[k]) << tag << " point " << k;
        }
    }
}

// The frame the library corrects is the stored frame turned upright, exactly: each pixel's luma and each
// 2 x 2 chroma cell's pair (a stored frame of an odd height taken with a copy of its last row; an odd
// side mirrored puts that padding first, and the picture one pixel in), and back again unchanged.
TEST(RedeyeToolOrientationTest, TheUprightFrameHoldsTheStoredPixelsAndStoresBackExactly)
{
    const struct {
        int width, height;  // the picture's, as stored
    } kSizes[] = {{12, 8}, {11, 8}, {12, 7}, {11, 7}};
    for (const auto& size : kSizes) {
        const uint32_t evenWidth = static_cast<uint32_t>(size.width + 1) & ~1u;
        Nv12Frame stored = MakeNv12Frame({evenWidth, static_cast<uint32_t>(size.height), evenWidth});
        for (size_t i = 0; i < stored.bytes.size(); ++i) {
            stored.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        for (int tag = 1; tag <= 8; ++tag) {
            const Orientation turn(tag, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
            const Nv12Frame upright = turn.UprightFrame(stored);
            const uint32_t ox = turn.UprightOriginX(stored);
            const uint32_t oy = turn.UprightOriginY(stored);
            // An odd side's padding comes first only where that side is mirrored.
            const bool mirrorsAcross = tag == 2 || tag == 3 || tag == 7 || tag == 8;  // the stored columns
            const bool mirrorsDown = tag == 3 || tag == 4 || tag == 6 || tag == 7;    // the stored rows
            const uint32_t padsColumns = evenWidth - static_cast<uint32_t>(size.width);
            const uint32_t padsRows = static_cast<uint32_t>(size.height % 2);
            EXPECT_EQ(SwapsSides(tag) ? oy : ox, mirrorsAcross ? padsColumns : 0u) << tag;
            EXPECT_EQ(SwapsSides(tag) ? ox : oy, mirrorsDown ? padsRows : 0u) << tag;
            EXPECT_EQ(upright.width % 2, 0u);
            EXPECT_EQ(upright.height % 2, 0u);
            for (uint32_t v = 0; v < turn.UprightHeight(); ++v) {
                for (uint32_t u = 0; u < turn.UprightWidth(); ++u) {
                    const StoredPixel p = StoredOf(tag, static_cast<int>(u), static_cast<int>(v), size.width, size.height);
                    const auto x = static_cast<uint32_t>(p.x);
                    const auto y = static_cast<uint32_t>(p.y);
                    ASSERT_EQ(upright.bytes[upright.LumaOffset(u + ox, v + oy)], stored.bytes[stored.LumaOffset(x, y)])
                        << tag << ": " << size.width << "x" << size.height << " upright " << u << "," << v;
                    const size_t cell = upright.ChromaOffset(u + ox, v + oy);
                    const size_t storedCell = stored.ChromaOffset(x, y);
                    ASSERT_EQ(upright.bytes[cell], stored.bytes[storedCell]) << tag << " upright " << u << "," << v;
                    ASSERT_EQ(upright.bytes[cell + 1], stored.bytes[storedCell + 1]) << tag;
                }
            }
            // Stored back, every pixel and cell is where it was; a change goes to its stored pixel.
            Nv12Frame back = stored;
            std::fill(back.bytes.begin(), back.bytes.end(), 0);
            turn.StoreFrame(upright, back);
            EXPECT_EQ(back.bytes, stored.bytes) << tag << ": " << size.width << "x" << size.height;
            Nv12Frame changed = upright;
            changed.bytes[changed.LumaOffset(1 + ox, 2 + oy)] ^= 0xff;
            back = stored;
            turn.StoreFrame(changed, back);
            const StoredPixel p = StoredOf(tag, 1, 2, size.width, size.height);
            for (size_t i = 0; i < back.bytes.size(); ++i) {
                const bool there = i == stored.LumaOffset(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y));
                ASSERT_EQ(back.bytes[i], there ? stored.bytes[i] ^ 0xff : stored.bytes[i]) << tag << " byte " << i;
            }
        }
    }
}

class RedeyeToolOrientedFixTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { m_portrait = OffCentrePortrait(); }

    std::vector<uint8_t> StoredFileOf(const RgbImage& stored, bool jpeg) const
    {
        const std::vector<uint8_t> tiff = ExifBlock({GetParam(), {}, GetParam() % 2 == 0, 0});
        if (!jpeg) {
            return WithPngChunk(EncodePng(stored), "eXIf", tiff);
        }
        RgbImage image = stored;
        image.jpeg = JpegInfo{};
        image.jpeg->markers = {{kApp1Marker, ExifApp1(tiff)}};
        return EncodeJpeg(image, 95);
    }

    Portrait m_portrait;
    ScratchDir m_dir;
};

TEST_P(RedeyeToolOrientedFixTest, EyesGivenUprightLandOnTheirStoredPixels)
{
    const int tag = GetParam();
    const RgbImage stored = StoredTurned(m_portrait.image, tag);
    const int sw = stored.width;
    const int sh = stored.height;
    m_dir.Write("eyes.json", EyesJsonOf(m_portrait.eyes));
    for (const bool jpeg : {false, true}) {
        const std::string in = m_dir / (jpeg ? "in.jpg" : "in.png");
        const std::string out = m_dir / (jpeg ? "out.jpg" : "out.png");
        m_dir.Write(jpeg ? "in.jpg" : "in.png", StoredFileOf(stored, jpeg));
        const ToolRun run =
            RunTool({"fix", in, "--eyes", m_dir / "eyes.json", "-o", out, "--side-by-side", m_dir / "sbs.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("  EXIF orientation " + std::to_string(tag) + ": eyes in the upright 580x440 "
                                       "picture; the output keeps the stored layout and the tag\n"));
        // The library's own rounding is not the same under every turn (its pupil circle may come
        // out a pixel off or smaller), so some of the red may stay.
        EXPECT_THAT(run.out, ::testing::ContainsRegex("\n  eye 1 \\[142, 158, 202, 192\\]: (partly )?corrected[^\n]*\n"
                                                      "  eye 2 \\[318, 158, 378, 192\\]: (partly )?corrected"));

        const RgbImage before = jpeg ? DecodeJpeg(ReadFileBytes(in)) : stored;
        const RgbImage after = jpeg ? DecodeJpeg(ReadFileBytes(out)) : DecodePng(ReadFileBytes(out));
        ASSERT_EQ(after.width, sw);
        ASSERT_EQ(after.height, sh);
        if (jpeg) {
            EXPECT_EQ(PictureOrientationTag(ReadFileBytes(out)), tag) << "the tag is kept";
        }
        // Each pupil's stored pixels lose their red; nothing changes outside the eye boxes.
        for (const SEyeBox& eye : m_portrait.eyes) {
            const int cx = static_cast<int>(eye.left + eye.right) / 2 + 4;
            const int cy = static_cast<int>(eye.top + eye.bottom) / 2 + 4;
            const StoredPixel p = StoredOf(tag, cx, cy, sw, sh);
            const Ycc was = RgbToYcc(before.At(p.x, p.y)[0], before.At(p.x, p.y)[1], before.At(p.x, p.y)[2]);
            const Ycc now = RgbToYcc(after.At(p.x, p.y)[0], after.At(p.x, p.y)[1], after.At(p.x, p.y)[2]);
            EXPECT_GT(was.cr, 180) << tag << (jpeg ? " jpg" : " png");
            EXPECT_LT(std::abs(now.cr - 128), 30) << tag << (jpeg ? " jpg" : " png");
        }
        if (!jpeg) {
            for (int v = 0; v < m_portrait.image.height; ++v) {
                for (int u = 0; u < m_portrait.image.width; ++u) {
                    const StoredPixel p = StoredOf(tag, u, v, sw, sh);
                    const bool inBox = [&] {
                        for (const SEyeBox& b : m_portrait.eyes) {
                            if (u >= static_cast<int>(b.left) && u <= static_cast<int>(b.right) &&
                                v >= static_cast<int>(b.top) && v <= static_cast<int>(b.bottom)) {
                                return true;
                            }
                        }
                        return false;
                    }();
                    if (!inBox) {
                        ASSERT_TRUE(std::equal(after.At(p.x, p.y), after.At(p.x, p.y) + 3, before.At(p.x, p.y)))
                            << tag << ": upright " << u << "," << v;
                    }
                }
            }
        }
        // The side-by-side picture is upright: its "before" half is the upright picture.
        const RgbImage sbs = DecodePng(ReadFileBytes(m_dir / "sbs.png"));
        EXPECT_GE(sbs.width, 2 * 580 + 8);  // the eye cells below may reach further across
        EXPECT_GE(sbs.height, 440);
        for (const StoredPixel upright : {StoredPixel{10, 10}, StoredPixel{570, 20}, StoredPixel{30, 400}}) {
            const StoredPixel p = StoredOf(tag, upright.x, upright.y, sw, sh);
            EXPECT_TRUE(std::equal(sbs.At(upright.x, upright.y), sbs.At(upright.x, upright.y) + 3, before.At(p.x, p.y)))
                << tag << ": upright " << upright.x << "," << upright.y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tags, RedeyeToolOrientedFixTest, ::testing::Range(2, 9));

TEST(RedeyeToolOrientedConversionTest, AnotherFormatIsWrittenUpright)
{
    ScratchDir dir;
    const Portrait portrait = OffCentrePortrait();
    dir.Write("eyes.json", EyesJsonOf(portrait.eyes));
    RgbImage stored = StoredTurned(portrait.image, 6);
    stored.jpeg = JpegInfo{};
    stored.jpeg->markers = {{kApp1Marker, ExifApp1(ExifBlock({6, {}, false, 0}))}};
    dir.Write("in.jpg", EncodeJpeg(stored, 95));
    dir.Write("in.png", WithPngChunk(EncodePng(StoredTurned(portrait.image, 6)), "eXIf", ExifBlock({6, {}, false, 0})));
    struct Case {
        const char* input;
        const char* output;
        const char* format;
    };
    const Case kCases[] = {{"in.jpg", "out.png", "PNG"}, {"in.png", "out.jpg", "JPEG"}};
    for (const Case& c : kCases) {
        const ToolRun run = RunTool({"fix", dir / c.input, "--eyes", dir / "eyes.json", "-o", dir / c.output});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("  written upright: the EXIF carried into the " + std::string(c.format) +
                                       " file says orientation 1\n"));
        EXPECT_THAT(run.out, ::testing::ContainsRegex("]: (partly )?corrected[^\n]*\n  eye 2 \\["));
        const std::vector<uint8_t> bytes = ReadFileBytes(dir / c.output);
        const RgbImage out = LooksLikePng(bytes) ? DecodePng(bytes) : DecodeJpeg(bytes);
        EXPECT_EQ(out.width, 580) << c.output;
        EXPECT_EQ(out.height, 440) << c.output;
        EXPECT_EQ(PictureOrientationTag(bytes), 1) << c.output;
    }
}

TEST(RedeyeToolOrientedMemoryTest, ATurnedPictureCountsItsUprightCopies)
{
    RgbImage image = GradientImage(40, 30);
    image.jpeg = JpegInfo{};
    image.jpeg->markers = {{kApp1Marker, ExifApp1(ExifBlock({6, {}, false, 0}))}};
    const std::vector<uint8_t> turnedJpeg = EncodeJpeg(image, 90);
    const std::vector<uint8_t> turnedPng =
        WithPngChunk(EncodePng(GradientImage(40, 30)), "eXIf", ExifBlock({3, {}, true, 0}));
    for (const std::vector<uint8_t>* file : {&turnedJpeg, &turnedPng}) {
        const bool jpeg = file == &turnedJpeg;
        const std::optional<PictureHeader> turned = ReadPictureHeader(jpeg ? "in.jpg" : "in.png", *file, std::nullopt);
        ASSERT_TRUE(turned.has_value());
        EXPECT_TRUE(turned->turned);
        PictureHeader upright = *turned;
        upright.turned = false;
        const uint64_t pixels = 40 * 30;
        const JpegReading reading = jpeg ? JpegReading::Blocks : JpegReading::Pixels;
        struct Case {
            PictureUse use;
            uint64_t more;  // bytes of the upright copies, before the estimate's margin of a quarter
        };
        // (The frame the library corrects and its copy, upright, 3 bytes a pixel, are gone before the
        // outputs are made, which take more.)
        const Case kCases[] = {
            {{reading, true, std::nullopt, false, false}, 0},
            {{reading, true, std::nullopt, false, true}, pixels * 6},  // both halves
            {{JpegReading::Pixels, true, jpeg ? ImageFormat::Png : ImageFormat::Jpeg, false, false}, pixels * 3},
        };
        for (const Case& c : kCases) {
            EXPECT_EQ(EstimateFootprint(turned, file->size(), c.use),
                      EstimateFootprint(upright, file->size(), c.use) + c.more * 5 / 4)
                << (jpeg ? "jpeg " : "png ") << c.more;
        }
        const PictureUse detect{reading, true, std::nullopt, true, false};
        EXPECT_GT(EstimateFootprint(turned, file->size(), detect), EstimateFootprint(upright, file->size(), detect));
    }
}

TEST(RedeyeToolOrientedDetectTest, DetectionSeesTheUprightPictureAndWritesUprightEyes)
{
    if (!FaceDetectionBuiltIn()) {
        GTEST_SKIP() << "this build has no face detection (REDEYE_WITH_DLIB=OFF)";
    }
    ScratchDir dir;
    const Portrait portrait = DrawPortrait();
    dir.Write("upright.png", EncodePng(portrait.image));
    const ToolRun reference = RunTool({"detect", dir / "upright.png", "-o", dir / "upright.json"});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::vector<EyeInput> expected = *EyesFor(LoadEyesJson(dir / "upright.json"), "upright.png");
    ASSERT_EQ(expected.size(), 2u);
    std::vector<std::string> args = {"detect"};
    const int kTags[] = {2, 3, 6, 8};
    for (int tag : kTags) {
        const std::string name = "turned" + std::to_string(tag) + ".png";
        dir.Write(name, WithPngChunk(EncodePng(StoredTurned(portrait.image, tag)), "eXIf",
                                     ExifBlock({tag, {}, false, 0})));
        args.push_back(dir / name);
    }
    args.insert(args.end(), {"-o", dir / "turned.json"});
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const EyeSet found = LoadEyesJson(dir / "turned.json");
    for (int tag : kTags) {
        const std::string name = "turned" + std::to_string(tag) + ".png";
        EXPECT_THAT(run.out, HasSubstr(dir / name + ": 1 face\n  EXIF orientation " + std::to_string(tag) +
                                       ": eyes in the upright 640x480 picture\n"));
        const std::vector<EyeInput>* eyes = EyesFor(found, name);
        ASSERT_NE(eyes, nullptr) << name;
        ASSERT_EQ(eyes->size(), 2u) << name;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(BoxText((*eyes)[i].box.box), BoxText(expected[i].box.box)) << name;
        }
    }
    // --detect finds them too, and corrects the stored pixels.
    const ToolRun fix = RunTool({"fix", dir / "turned6.png", "--detect", "-o", dir / "fixed6.png"});
    ASSERT_EQ(fix.exitCode, 0) << fix.err;
    EXPECT_THAT(fix.out, HasSubstr("  detected 1 face\n"));
    EXPECT_THAT(fix.out, HasSubstr(BoxText(expected[0].box.box) + " (face 1, right eye): "));
    EXPECT_THAT(fix.out, ::testing::ContainsRegex("\\(face 1, right eye\\): (partly )?corrected"));
}

// The eye lines of a run's report ("  eye 1 [...]: corrected ...\n" ...), without the library's own lines.
std::string EyeLines(const std::string& report)
{
    std::string lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  eye ", 0) == 0) {
            lines += line + '\n';
        }
    }
    return lines;
}

// The stored picture turned upright, the tests' own way (StoredOf).
RgbImage UprightOf(const RgbImage& stored, int tag)
{
    const int width = SwapsSides(tag) ? stored.height : stored.width;
    const int height = SwapsSides(tag) ? stored.width : stored.height;
    RgbImage upright(width, height);
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            const StoredPixel p = StoredOf(tag, u, v, stored.width, stored.height);
            std::memcpy(upright.At(u, v), stored.At(p.x, p.y), 3);
        }
    }
    return upright;
}

// The largest difference of any channel between two pictures of one size.
int LargestDifference(const RgbImage& a, const RgbImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                largest = std::max(largest, std::abs(a.At(x, y)[c] - b.At(x, y)[c]));
            }
        }
    }
    return largest;
}

// The same upright picture with the same eyes, stored in each of the 8 orientations and written each way
// a JPEG can go (block by block, --reencode, as a PNG), comes out alike: the library runs on the upright
// picture, and every way hands it the JPEG's own decoded components. (The portrait is cut off-centre, so
// that no turn shows it as another does.)
TEST(RedeyeToolSameResultTest, EveryOrientationAndEveryOutputWayCorrectsAlike)
{
    const Portrait portrait = OffCentrePortrait();
    ScratchDir dir;
    dir.Write("eyes.json", EyesJsonOf(portrait.eyes));
    const std::string eyes = dir / "eyes.json";
    struct Way {
        const char* name;
        const char* output;
        bool reencode;
    };
    // The NV12 output, a pixel way too, is the corrected frame itself: what the other ways are held to.
    const Way kWays[] = {{"block rewrite", "blocks.jpg", false},
                         {"--reencode", "reencoded.jpg", true},
                         {"PNG output", "out.png", false},
                         {"NV12 output", "frame.nv12", false}};
    std::string uprightLines;  // the JPEG's, stored upright
    std::string uprightPngLines;
    RgbImage uprightPngOutput;
    for (int tag = 1; tag <= 8; ++tag) {
        const RgbImage stored = StoredTurned(portrait.image, tag);
        const std::vector<uint8_t> tiff = ExifBlock({tag, {}, tag % 2 == 0, 0});
        RgbImage tagged = stored;
        tagged.jpeg = JpegInfo{};
        tagged.jpeg->markers = {{kApp1Marker, ExifApp1(tiff)}};
        const std::vector<uint8_t> jpeg = EncodeJpeg(tagged, 95);
        dir.Write("in.jpg", jpeg);
        dir.Write("in.png", WithPngChunk(EncodePng(stored), "eXIf", tiff));

        // A JPEG: the same outcomes every way, and the same as stored upright (the stored pictures are
        // encoded turned, so their pixels differ by the encoding's few levels, and their outcomes do not).
        std::string lines[4];
        for (int w = 0; w < 4; ++w) {
            std::vector<std::string> args = {"fix", dir / "in.jpg", "--eyes", eyes, "-o", dir / kWays[w].output};
            if (kWays[w].reencode) {
                args.push_back("--reencode");
            }
            const ToolRun run = RunTool(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            lines[w] = EyeLines(run.out);
            EXPECT_THAT(lines[w], ::testing::ContainsRegex("eye 1 [^\n]*: corrected[^\n]*\n  eye 2 [^\n]*: corrected"))
                << tag << ' ' << kWays[w].name;
            EXPECT_EQ(lines[w], lines[0]) << "orientation " << tag << ": " << kWays[w].name;
        }
        if (tag == 1) {
            uprightLines = lines[0];
        }
        EXPECT_EQ(lines[0], uprightLines) << "orientation " << tag;

        // The corrected frame, stored: the pixel way's is the JPEG's own frame, exactly, but around the
        // eyes (16 pixels round each box hold every block the block way re-encoded), and there it is what
        // the block way wrote, but for the few levels its re-encoded blocks round to.
        const JpegPlanes input = DecodeJpegPlanes(SplitJpegFile(jpeg).stream);
        const Nv12Frame own = Nv12FromPlanes(input);
        const Nv12Frame corrected = Nv12FromFile(ReadFileBytes(dir / "frame.nv12"), {own.width, own.height, own.width});
        const Nv12Frame byBlocks = Nv12FromPlanes(DecodeJpegPlanes(ReadFileBytes(dir / "blocks.jpg")));
        ASSERT_EQ(byBlocks.bytes.size(), own.bytes.size());
        const int sw = stored.width;
        const int sh = stored.height;
        size_t changed = 0;
        for (int v = 0; v < portrait.image.height; ++v) {
            for (int u = 0; u < portrait.image.width; ++u) {
                const StoredPixel p = StoredOf(tag, u, v, sw, sh);
                const auto x = static_cast<uint32_t>(p.x);
                const auto y = static_cast<uint32_t>(p.y);
                const size_t at[3] = {own.LumaOffset(x, y), own.ChromaOffset(x, y), own.ChromaOffset(x, y) + 1};
                bool nearEye = false;
                for (const SEyeBox& b : portrait.eyes) {
                    nearEye = nearEye || (u + 16 >= static_cast<int>(b.left) && u <= static_cast<int>(b.right) + 16 &&
                                          v + 16 >= static_cast<int>(b.top) && v <= static_cast<int>(b.bottom) + 16);
                }
                for (const size_t i : at) {
                    changed += corrected.bytes[i] != own.bytes[i] ? 1 : 0;
                    if (!nearEye) {
                        ASSERT_EQ(corrected.bytes[i], own.bytes[i]) << "orientation " << tag << " upright " << u << "," << v;
                        ASSERT_EQ(byBlocks.bytes[i], own.bytes[i]) << "orientation " << tag << " upright " << u << "," << v;
                    }
                    ASSERT_LE(std::abs(byBlocks.bytes[i] - corrected.bytes[i]), 16)
                        << "orientation " << tag << " upright " << u << "," << v;
                }
            }
        }
        EXPECT_GT(changed, 500u) << "orientation " << tag;
        // The PNG holds the corrected frame's colours where the frame changed, the decoded JPEG elsewhere;
        // --reencode encodes that same picture anew.
        const RgbImage decoded = DecodeJpeg(jpeg);
        const RgbImage asPng = StoredTurned(DecodePng(ReadFileBytes(dir / "out.png")), tag);  // written upright
        for (int y = 0; y < decoded.height; ++y) {
            for (int x = 0; x < decoded.width; ++x) {
                const auto ux = static_cast<uint32_t>(x);
                const auto uy = static_cast<uint32_t>(y);
                const size_t chroma = own.ChromaOffset(ux, uy);
                const size_t luma = own.LumaOffset(ux, uy);
                const bool frameChanged = corrected.bytes[luma] != own.bytes[luma] ||
                                          corrected.bytes[chroma] != own.bytes[chroma] ||
                                          corrected.bytes[chroma + 1] != own.bytes[chroma + 1];
                uint8_t expected[3];
                if (frameChanged) {
                    YccToRgb(corrected.bytes[luma], corrected.bytes[chroma], corrected.bytes[chroma + 1], expected);
                }
                const uint8_t* pWant = frameChanged ? expected : decoded.At(x, y);
                ASSERT_TRUE(std::equal(pWant, pWant + 3, asPng.At(x, y)) || std::equal(decoded.At(x, y),
                                                                                          decoded.At(x, y) + 3,
                                                                                          asPng.At(x, y)))
                    << "orientation " << tag << " stored " << x << "," << y;
            }
        }
        RgbImage picture = asPng;
        EXPECT_EQ(LargestDifference(DecodeJpeg(ReadFileBytes(dir / "reencoded.jpg")), DecodeJpeg(EncodeJpeg(picture, 95))),
                  0)
            << "orientation " << tag;

        // A PNG: the same outcomes and, turned upright, the very same pixels as stored upright.
        const ToolRun png = RunTool({"fix", dir / "in.png", "--eyes", eyes, "-o", dir / "png.png"});
        ASSERT_EQ(png.exitCode, 0) << png.err;
        const RgbImage output = UprightOf(DecodePng(ReadFileBytes(dir / "png.png")), tag);
        if (tag == 1) {
            uprightPngLines = EyeLines(png.out);
            uprightPngOutput = output;
        }
        EXPECT_EQ(EyeLines(png.out), uprightPngLines) << "orientation " << tag;
        EXPECT_EQ(LargestDifference(output, uprightPngOutput), 0) << "orientation " << tag;
    }
}

// An odd-sized picture stored turned: its frame is padded to even, the padding may come first upright,
// and the eyes still land on their own pixels, each corrected, nothing else changed.
TEST(RedeyeToolSameResultTest, AnOddSizedTurnedPictureIsCorrectedOnItsOwnPixels)
{
    const Portrait full = OffCentrePortrait();
    RgbImage odd(full.image.width - 1, full.image.height - 1);
    for (int y = 0; y < odd.height; ++y) {
        std::memcpy(odd.At(0, y), full.image.At(0, y), static_cast<size_t>(odd.width) * 3);
    }
    ScratchDir dir;
    dir.Write("eyes.json", EyesJsonOf(full.eyes));
    for (int tag = 1; tag <= 8; ++tag) {
        const RgbImage stored = StoredTurned(odd, tag);
        dir.Write("in.png", WithPngChunk(EncodePng(stored), "eXIf", ExifBlock({tag, {}, false, 0})));
        const ToolRun run = RunTool({"fix", dir / "in.png", "--eyes", dir / "eyes.json", "-o", dir / "out.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(EyeLines(run.out), ::testing::ContainsRegex("eye 1 [^\n]*: corrected[^\n]*\n  eye 2 [^\n]*: corrected"))
            << tag;
        const RgbImage after = UprightOf(DecodePng(ReadFileBytes(dir / "out.png")), tag);
        size_t changed = 0;
        for (int v = 0; v < odd.height; ++v) {
            for (int u = 0; u < odd.width; ++u) {
                bool inBox = false;
                for (const SEyeBox& b : full.eyes) {
                    inBox = inBox || (u >= static_cast<int>(b.left) && u <= static_cast<int>(b.right) &&
                                      v >= static_cast<int>(b.top) && v <= static_cast<int>(b.bottom));
                }
                const bool same = std::equal(after.At(u, v), after.At(u, v) + 3, odd.At(u, v));
                changed += same ? 0 : 1;
                ASSERT_TRUE(inBox || same) << tag << ": upright " << u << "," << v;
            }
        }
        EXPECT_GT(changed, 300u) << tag;
    }
}

}  // namespace

#endif
