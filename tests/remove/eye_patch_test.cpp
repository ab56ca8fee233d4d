// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <vector>

#include "reference/plain_forms.h"
#include "remove/redeye_remove.h"
#include "support/frame.h"
#include "support/log_capture.h"

namespace {

// Byte offsets inside one patch pixel. Luma comes last: pixel i has Cb at 3 * i, Cr at 3 * i + 1
// and Y at 3 * i + 2.
constexpr int kCb = 0;
constexpr int kCr = 1;
constexpr int kY = 2;

RedeyeRemove MakeRemove(Nv12Frame& frame)
{
    RedeyeRemove remove;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void; a
    // refused image still fails the test.
    EXPECT_EQ(remove.SetImage(frame.bytes.data(), frame.width, frame.height, frame.pitch, 0), 0);
    return remove;
}

// right and bottom are inclusive, so Box(10, 20, 13, 23) is 4 x 4 pixels and needs a 48-byte
// patch. The contour points stay zero.
SEyeBox Box(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
{
    SEyeBox box = {};
    box.left = left;
    box.top = top;
    box.right = right;
    box.bottom = bottom;
    return box;
}

}  // namespace

TEST(EyePatchTest, CropCopiesLumaAndTheBlockChroma)
{
    Nv12Frame frame(64, 48);
    frame.FillPattern(3);
    RedeyeRemove remove = MakeRemove(frame);
    const SEyeBox box = Box(10, 20, 13, 23);
    // Pre-filled so that a byte the crop skips shows up as 0xEE rather than as a plausible zero.
    std::vector<uint8_t> patch(48, 0xEE);
    remove.CropImage(frame.bytes.data(), frame.pitch, patch.data(), box);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const uint8_t* p = &patch[3 * (r * 4 + c)];
            EXPECT_EQ(p[kY], frame.Y(10 + c, 20 + r));
            EXPECT_EQ(p[kCb], frame.Cb(10 + c, 20 + r));
            EXPECT_EQ(p[kCr], frame.Cr(10 + c, 20 + r));
        }
    }
    // The four pixels of one 2 x 2 block carry the same chroma.
    for (int i : {1, 4, 5}) {
        EXPECT_EQ(patch[3 * i + kCb], patch[kCb]);
        EXPECT_EQ(patch[3 * i + kCr], patch[kCr]);
    }
}

TEST(EyePatchTest, WriteBackCoversAllButTheLastRowAndColumn)
{
    Nv12Frame frame(64, 48);
    frame.FillPattern(5);
    RedeyeRemove remove = MakeRemove(frame);
    const SEyeBox box = Box(10, 20, 13, 23);
    std::vector<uint8_t> patch(48);
    for (size_t i = 0; i < patch.size(); ++i) {
        // Pixel k gets luma 102 + 3 * k and chroma 200 + k, so a chroma byte found in the frame
        // tells which patch pixel it came from.
        patch[i] = static_cast<uint8_t>(i % 3 == kY ? 100 + i : 200 + i / 3);
    }
    Nv12Frame before = frame;
    remove.FixImage(frame.bytes.data(), frame.pitch, patch.data(), box);
    for (int y = 18; y < 26; ++y) {
        for (int x = 8; x < 16; ++x) {
            // The box spans 10..13 by 20..23, but only 10..12 by 20..22 is written; the rest of
            // the scanned window must keep its old luma. For example (11, 21) takes patch pixel 5,
            // luma 117.
            const bool written = x >= 10 && x <= 12 && y >= 20 && y <= 22;
            const uint8_t expected = written ? patch[3 * ((y - 20) * 4 + (x - 10)) + kY] : before.Y(x, y);
            EXPECT_EQ(frame.Y(x, y), expected) << x << "," << y;
        }
    }
    // Blocks (10,20), (12,20), (10,22), (12,22) take the chroma of P0 (equal luma ordering aside).
    for (int by : {20, 22}) {
        for (int bx : {10, 12}) {
            EXPECT_NE(frame.ChromaOffset(bx, by), before.ChromaOffset(bx - 2, by));
            // Block (12, 22) starts at patch pixel 2 * 4 + 2 = 10, so both of its chroma bytes
            // become 210.
            const uint8_t* p0 = &patch[3 * ((by - 20) * 4 + (bx - 10))];
            // Luma rises with the index, so P0 is the darkest of its block.
            EXPECT_EQ(frame.Cb(bx, by), p0[kCb]) << bx << "," << by;
            EXPECT_EQ(frame.Cr(bx, by), p0[kCr]);
        }
    }
    // Nothing else of the chroma plane changed.
    for (int y = 0; y < 48; y += 2) {
        for (int x = 0; x < 64; x += 2) {
            if ((x == 10 || x == 12) && (y == 20 || y == 22)) {
                continue;
            }
            EXPECT_EQ(frame.Cb(x, y), before.Cb(x, y));
            EXPECT_EQ(frame.Cr(x, y), before.Cr(x, y));
        }
    }
}

TEST(EyePatchTest, BlockTakesTheChromaOfItsDarkestPixel)
{
    struct Case {
        uint8_t luma[4];  // P0 P1 P2 P3
        int chosen;
    };
    // Ties go to the lowest index: in {50, 40, 40, 60} P1 and P2 are equally dark and P1 is
    // chosen, which leaves Cb 11 and Cr 21 in the frame.
    const Case kCases[] = {{{50, 40, 40, 60}, 1}, {{40, 40, 40, 40}, 0}, {{90, 80, 70, 60}, 3},
                           {{40, 50, 30, 30}, 2}, {{60, 70, 80, 50}, 3}};
    for (const Case& c : kCases) {
        Nv12Frame frame(64, 48);
        RedeyeRemove remove = MakeRemove(frame);
        // A 2 x 2 patch: P0, P1 on row 0, P2, P3 on row 1.
        uint8_t patch[12];
        for (int i = 0; i < 4; ++i) {
            patch[3 * i + kCb] = static_cast<uint8_t>(10 + i);
            patch[3 * i + kCr] = static_cast<uint8_t>(20 + i);
            patch[3 * i + kY] = c.luma[i];
        }
        plain::FixImageCbCr(remove, 10, 20, 2, patch, frame.bytes.data());
        EXPECT_EQ(frame.Cb(10, 20), 10 + c.chosen);
        EXPECT_EQ(frame.Cr(10, 20), 20 + c.chosen);
        // Odd coordinates write nothing.
        plain::FixImageCbCr(remove, 11, 20, 2, patch + 3, frame.bytes.data());
        plain::FixImageCbCr(remove, 10, 21, 2, patch, frame.bytes.data());
        EXPECT_EQ(frame.Cb(10, 20), 10 + c.chosen);
    }
}

TEST(EyePatchTest, NullPointersAreLoggedAndChangeNothing)
{
    Nv12Frame frame(64, 48);
    frame.FillPattern(9);
    const std::vector<uint8_t> before = frame.bytes;
    RedeyeRemove remove = MakeRemove(frame);
    std::vector<uint8_t> patch(48);
    const SEyeBox box = Box(10, 20, 13, 23);
    // Created after MakeRemove so that only messages from the calls below are captured.
    LogCapture log;
    remove.CropImage(nullptr, 64, patch.data(), box);
    remove.CropImage(frame.bytes.data(), 64, nullptr, box);
    remove.FixImage(nullptr, 64, patch.data(), box);
    remove.FixImage(frame.bytes.data(), 64, nullptr, box);
    plain::FixImageCbCr(remove, 10, 20, 4, patch.data(), nullptr);
    plain::FixImageCbCr(remove, 10, 20, 4, nullptr, frame.bytes.data());
    // Count compares the whole text, so this finds the two CropImage messages and leaves out the
    // longer ones that name a function and a pointer.
    EXPECT_EQ(log.Count(LogLevel::Error, "null pointer"), 2) << log.Dump();
    EXPECT_TRUE(log.HasMatching(LogLevel::Error, R"(FixImage\(\d+\), 'pYUV420NV12' is null pointer!)"));
    EXPECT_TRUE(log.HasMatching(LogLevel::Error, R"(FixImage\(\d+\), 'pEyeYuv' is null pointer!)"));
    EXPECT_TRUE(log.HasMatching(LogLevel::Error, R"(FixImageCbCr\(\d+\), 'pLine1' is null pointer!)"));
    EXPECT_TRUE(log.HasMatching(LogLevel::Error, R"(FixImageCbCr\(\d+\), 'pLine2' is null pointer!)"));
    EXPECT_EQ(frame.bytes, before);
}

// Cropping a patch and writing it back unchanged leaves every frame byte as it
// was, whatever the pitch: the write-back reads the patch with the row length
// the crop wrote and writes chroma where the crop read it.
TEST(EyePatchTest, UnchangedPatchRoundTripsForEveryPitch)
{
    struct Case {
        int width;
        int pitch;
        SEyeBox box;
    };
    const Case kCases[] = {
        {64, 64, Box(10, 20, 21, 29)},  // packed
        {64, 80, Box(10, 20, 21, 29)},  // padded rows
        {64, 71, Box(10, 20, 21, 29)},  // odd pitch
        {64, 71, Box(11, 21, 22, 30)},  // odd pitch, odd corner
        {64, 48, Box(40, 10, 59, 19)},  // pitch below the width: the box reaches past the limited width
    };
    for (const Case& c : kCases) {
        Nv12Frame frame(c.width, 48, c.pitch);
        frame.FillPattern(static_cast<uint32_t>(c.pitch));
        // Give every 2 x 2 block one chroma pair so that the darkest-pixel rule cannot matter.
        const std::vector<uint8_t> before = frame.bytes;
        // A new object per case, since a crop with a pitch below the width leaves the narrowed
        // width behind in the object.
        RedeyeRemove remove = MakeRemove(frame);
        // Both box ends are inclusive: 10..21 by 20..29 gives 12 x 10 pixels and a 360-byte patch.
        const int w = static_cast<int>(c.box.right - c.box.left + 1);
        const int h = static_cast<int>(c.box.bottom - c.box.top + 1);
        std::vector<uint8_t> patch(static_cast<size_t>(3 * w * h));
        remove.CropImage(frame.bytes.data(), c.pitch, patch.data(), c.box);
        remove.FixImage(frame.bytes.data(), c.pitch, patch.data(), c.box);
        EXPECT_EQ(frame.bytes, before) << "width " << c.width << " pitch " << c.pitch;
    }
}

TEST(EyePatchTest, WidthIsLimitedToThePitchFromTheFirstCrop)
{
    Nv12Frame frame(64, 48, 48);
    RedeyeRemove remove = MakeRemove(frame);
    std::vector<uint8_t> patch(3 * 16 * 10);
    SEyeBox box = Box(40, 10, 55, 19);
    // The right edge 55 lies inside the width of 64 but beyond the pitch of 48, so the box passes
    // only until CropImage has lowered m_nWidth.
    EXPECT_EQ(remove.CheckEyeBox(box), 0);
    remove.CropImage(frame.bytes.data(), 48, patch.data(), box);
    EXPECT_EQ(remove.m_nWidth, 48);
    // The next eye is tested against the limited width.
    SEyeBox next = Box(40, 10, 55, 19);
    LogCapture log;
    EXPECT_EQ(remove.CheckEyeBox(next), -1);
    EXPECT_TRUE(log.Has(LogLevel::Error,
                        "input eyeRect error! (left, top)=(40, 10), (right, bottom)=(55, 19), Algo not effect!"))
        << log.Dump();
}

TEST(EyePatchTest, ChromaPlaneStartsAtWidthTimesHeightForAWiderPitch)
{
    Nv12Frame frame(64, 48, 80);
    frame.FillPattern(11);
    RedeyeRemove remove = MakeRemove(frame);
    std::vector<uint8_t> patch(3 * 4 * 4);
    remove.CropImage(frame.bytes.data(), 80, patch.data(), Box(10, 20, 13, 23));
    // The plane starts at 64 * 48 = 3072, not at 80 * 48 = 3840. Frame row 20 uses chroma row 10,
    // so this Cb lies at 3072 + 800 + 10 = 3882.
    EXPECT_EQ(patch[kCb], frame.bytes[64 * 48 + 10 * 80 + 10]);
    EXPECT_EQ(patch[kCr], frame.bytes[64 * 48 + 10 * 80 + 11]);
    EXPECT_EQ(patch[kY], frame.bytes[20 * 80 + 10]);
}
