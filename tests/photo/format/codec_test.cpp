// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The tool's pixel paths: NV12 geometry and files, BT.601 conversion, PNG and JPEG.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

#include "photo/format/image_io.h"
#include "photo/format/nv12.h"
#include "photo/base/tool_error.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct SizeCase {
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint64_t bytes;
};

// The total is width * height + ceil(height / 2) * pitch, so the pitch counts in the chroma rows
// alone. For 5x3 with pitch 6 that is 15 + 2 * 6 = 27, and a height of 1 still takes one whole
// chroma row: 2 + 2 = 4.
TEST(RedeyeToolNv12Test, FileSizeIsLumaPlusHalfHeightRoundedUpTimesPitch)
{
    const SizeCase kCases[] = {
        {4, 4, 4, 24}, {5, 3, 6, 27}, {640, 480, 704, 640 * 480 + 240 * 704}, {10000, 10000, 10000, 150000000},
        {2, 1, 2, 4},
    };
    for (const SizeCase& c : kCases) {
        EXPECT_EQ(Nv12FileSize(c.width, c.height, c.pitch), c.bytes) << c.width << "x" << c.height << ":" << c.pitch;
    }
}

// The numbers default to 0 because a refused text has no geometry to compare; a valid row must
// give all three.
struct GeometryCase {
    const char* text;
    bool valid;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
};

TEST(RedeyeToolNv12Test, GeometryTextIsParsedAndChecked)
{
    // Without a ":pitch" part the pitch is the width, which is why 5x3 fails while 5x3:6 passes.
    // For 4x4:100 the last luma row would end at 3 * 100 + 4 = 304, but the frame has only 16 + 2
    // * 100 = 216 bytes. The side limit is tested on both sides, 10000 and 10001.
    const GeometryCase kCases[] = {
        {"640x480", true, 640, 480, 640},
        {"640x480:704", true, 640, 480, 704},
        {"5x3:6", true, 5, 3, 6},
        {"10000x10000", true, 10000, 10000, 10000},
        {"5x3", false},      // the last Cb/Cr pair needs an even pitch
        {"4x4:3", false},    // pitch below the width
        {"4x4:100", false},  // the last luma row ends past the frame
        {"10001x2", false},
        {"0x4", false},
        {"640", false},
        {"640x", false},
        {"x480", false},
        {"640x480:", false},
        {"-2x4", false},
        {"640X480", false},
        {"64x48x2", false},
    };
    for (const GeometryCase& c : kCases) {
        if (c.valid) {
            const Nv12Geometry g = ParseNv12Geometry(c.text);
            EXPECT_EQ(g.width, c.width) << c.text;
            EXPECT_EQ(g.height, c.height) << c.text;
            EXPECT_EQ(g.pitch, c.pitch) << c.text;
        } else {
            // Bad text must raise UsageError, not just some ToolError as the file tests below
            // expect.
            EXPECT_THROW(ParseNv12Geometry(c.text), UsageError) << c.text;
        }
    }
}

// The size must match exactly: 4x4 with pitch 6 takes 16 + 2 * 6 = 28 bytes, so one byte fewer and
// one byte more are both refused.
TEST(RedeyeToolNv12Test, RawFileMustHaveTheExactSize)
{
    const Nv12Geometry g{4, 4, 6};
    const std::vector<uint8_t> bytes(28, 7);
    EXPECT_EQ(Nv12FromFile(bytes, g).bytes, bytes);
    try {
        Nv12FromFile(std::vector<uint8_t>(27), g);
        ADD_FAILURE() << "a short file was taken";
    } catch (const ToolError& e) {
        EXPECT_STREQ(e.what(), "the file is truncated: 27 bytes, but an NV12 frame of 4x4 with pitch 6 has 28");
    }
    EXPECT_THROW(Nv12FromFile(std::vector<uint8_t>(29), g), ToolError);
}

struct ColourCase {
    uint8_t r, g, b;
    uint8_t y, cb, cr;
};

TEST(RedeyeToolNv12Test, FullRangeBt601RoundsAndClamps)
{
    // Worked for (200, 30, 35): Y = 59.8 + 17.61 + 3.99 = 81.4, so 81; Cb = 128 + (35 - 81.4) /
    // 1.772 = 101.8, so 102; Cr = 128 + (200 - 81.4) / 1.402 = 212.6, so 213. Pure red has a Cr of
    // 255.5 and pure blue such a Cb, which would round to 256 and must stay 255.
    const ColourCase kCases[] = {
        {255, 255, 255, 255, 128, 128}, {0, 0, 0, 0, 128, 128},    {255, 0, 0, 76, 85, 255},
        {200, 30, 35, 81, 102, 213},    {0, 0, 255, 29, 255, 107}, {18, 200, 90, 133, 104, 46},
    };
    for (const ColourCase& c : kCases) {
        const Ycc ycc = RgbToYcc(c.r, c.g, c.b);
        EXPECT_EQ(ycc.y, c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(ycc.cb, c.cb) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(ycc.cr, c.cr) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
    uint8_t rgb[3];
    YccToRgb(81, 102, 213, rgb);
    EXPECT_EQ(rgb[0], 200);
    // Green went in as 30 above and comes back as 29: rounding to whole YCC values loses a little,
    // so a round trip is not exact.
    EXPECT_EQ(rgb[1], 29);
    EXPECT_EQ(rgb[2], 35);
    YccToRgb(0, 255, 255, rgb);  // clamped below and above
    EXPECT_EQ(rgb[0], 178);
    // Green would be about -134 here, and without the clamp it would wrap round in the byte.
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 225);
}

TEST(RedeyeToolNv12Test, ChromaIsTheRoundedMeanOfEachBlocksPixels)
{
    // Columns 0-1 form one block with two rows; column 2 is an odd width's lone column.
    RgbImage image(3, 2);
    // Listed row by row, three to a row. The expected values below reuse the colour table above:
    // red is (76, 85, 255), blue (29, 255, 107) and the green (133, 104, 46) in Y, Cb, Cr.
    const uint8_t pixels[6][3] = {{255, 0, 0}, {0, 0, 255}, {18, 200, 90}, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}};
    for (int i = 0; i < 6; ++i) {
        std::copy(pixels[i], pixels[i] + 3, image.At(i % 3, i / 3));
    }
    const Nv12Frame frame = RgbToNv12(image);
    ASSERT_EQ(frame.width, 4u);  // padded to even
    ASSERT_EQ(frame.pitch, 4u);
    ASSERT_EQ(frame.bytes.size(), Nv12FileSize(4, 2, 4));
    EXPECT_EQ(frame.bytes[frame.LumaOffset(1, 0)], 29);
    EXPECT_EQ(frame.bytes[frame.LumaOffset(3, 0)], 133);  // the padding repeats the last column
    EXPECT_EQ(frame.bytes[frame.LumaOffset(3, 1)], 29);
    // (85 + 255 + 85 + 85 + 2) / 4 and (255 + 107 + 255 + 255 + 2) / 4
    EXPECT_EQ(frame.bytes[frame.ChromaOffset(0, 0)], 128);
    // Cb and Cr are interleaved, so a block's Cr is the byte after its Cb.
    EXPECT_EQ(frame.bytes[frame.ChromaOffset(0, 0) + 1], 218);
    // (104 + 255 + 1) / 2 and (46 + 107 + 1) / 2: only the real column counts
    EXPECT_EQ(frame.bytes[frame.ChromaOffset(2, 0)], 180);
    EXPECT_EQ(frame.bytes[frame.ChromaOffset(2, 0) + 1], 77);
}

// Pixels with unchanged YCC must keep their original RGB bytes, since converting them there and
// back would alter them by rounding.
TEST(RedeyeToolNv12Test, OnlyPixelsWhoseYccChangedAreConvertedBack)
{
    const RgbImage original = NoiseImage(6, 4);
    const Nv12Frame before = RgbToNv12(original);
    Nv12Frame after = before;
    // One Cb byte serves a 2x2 block, so this edit touches four pixels. The test needs the noise
    // to give this block a Cb other than 128, or nothing would have changed.
    after.bytes[after.ChromaOffset(2, 2)] = 128;  // block (2..3, 2..3)
    // Flipping a bit always changes the value. The pixel's three block neighbours share its chroma
    // but not its luma, so they must stay as they were.
    after.bytes[after.LumaOffset(5, 0)] ^= 1;     // one luma
    RgbImage merged = original;
    MergeChangedPixels(before, after, merged);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool changed = (x >= 2 && x <= 3 && y >= 2) || (x == 5 && y == 0);
            uint8_t expected[3];
            // ChromaOffset takes pixel coordinates, and the pixels of a block all lead to the same
            // pair.
            const size_t chroma = after.ChromaOffset(x, y);
            YccToRgb(after.bytes[after.LumaOffset(x, y)], after.bytes[chroma], after.bytes[chroma + 1], expected);
            const uint8_t* want = changed ? expected : original.At(x, y);
            EXPECT_TRUE(std::equal(want, want + 3, merged.At(x, y))) << x << "," << y;
        }
    }
}

TEST(RedeyeToolNv12Test, FrameConvertsToRgbPixelByPixel)
{
    Nv12Frame frame = MakeNv12Frame({4, 2, 4});
    for (uint32_t x = 0; x < 4; ++x) {
        frame.bytes[frame.LumaOffset(x, 1)] = static_cast<uint8_t>(10 * x);
    }
    frame.bytes[frame.ChromaOffset(2, 1)] = 90;
    frame.bytes[frame.ChromaOffset(2, 1) + 1] = 200;
    // The frame is 4 wide but 3 columns are asked for, which drops a padding column like the one
    // RgbToNv12 adds.
    const RgbImage image = Nv12ToRgb(frame, 3, 2);
    ASSERT_EQ(image.width, 3);
    uint8_t expected[3];
    YccToRgb(20, 90, 200, expected);
    EXPECT_TRUE(std::equal(expected, expected + 3, image.At(2, 1)));
    // Pixel (1, 1) lies in the block whose chroma was not set, so this also expects a new frame to
    // start with zero bytes.
    YccToRgb(10, 0, 0, expected);
    EXPECT_TRUE(std::equal(expected, expected + 3, image.At(1, 1)));
}

TEST(RedeyeToolPngTest, RoundTripIsLossless)
{
    RgbImage image = NoiseImage(7, 5);
    EXPECT_EQ(DecodePng(EncodePng(image)).rgb, image.rgb);
    // One alpha byte per pixel, 7 * 5 = 35. Nearly all are fully transparent, and their colours
    // must still survive.
    image.alpha.assign(35, 0);
    image.alpha[3] = 200;
    const RgbImage decoded = DecodePng(EncodePng(image));
    EXPECT_EQ(decoded.rgb, image.rgb);
    EXPECT_EQ(decoded.alpha, image.alpha);
}

TEST(RedeyeToolPngTest, DamagedFilesReportTheByte)
{
    const std::vector<uint8_t> png = EncodePng(NoiseImage(40, 30));
    const std::vector<uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    std::vector<uint8_t> badCrc = png;
    // Byte 20 belongs to the height. The stored CRC no longer fits, and the error is placed at
    // byte 33, where IHDR ends: 8 signature bytes + 4 length + 4 type + 13 data + 4 CRC.
    badCrc[20] ^= 1;  // inside IHDR
    // A text chunk after IHDR that states 2 GB: libpng would allocate and clear
    // it all before reading a byte of it.
    std::vector<uint8_t> runaway(png.begin(), png.begin() + 33);
    // The length 0x7FFFFFF0 is below PNG's limit of 2^31 - 1, so it is valid in itself and must be
    // refused by comparing it with the bytes left.
    const uint8_t kHugeText[] = {0x7F, 0xFF, 0xFF, 0xF0, 'z', 'T', 'X', 't', 'k', 0, 0, 'x'};
    runaway.insert(runaway.end(), std::begin(kHugeText), std::end(kHugeText));
    runaway.insert(runaway.end(), png.begin() + 33, png.end());
    struct Case {
        std::vector<uint8_t> data;
        std::string message;
    };
    const Case kCases[] = {
        {truncated, "byte " + std::to_string(truncated.size()) + ": the file is truncated"},
        {std::vector<uint8_t>(png.begin(), png.begin() + 8), "byte 8: the file is truncated"},
        {badCrc, "byte 33: IHDR: CRC error"},
        {runaway, "byte " + std::to_string(runaway.size()) + ": the file is truncated"},
    };
    for (const Case& c : kCases) {
        try {
            DecodePng(c.data);
            ADD_FAILURE() << "decoded: " << c.message;
        } catch (const ToolError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// The largest difference in any one channel. Both images must have the same size, as the loop runs
// over a's bytes and indexes b with them; callers check the dimensions first.
int MaxDifference(const RgbImage& a, const RgbImage& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
    }
    return worst;
}

TEST(RedeyeToolJpegTest, RoundTripKeepsSamplingAndMarkers)
{
    struct Case {
        int h;
        int v;
    };
    const Case kCases[] = {{1, 1}, {2, 1}, {2, 2}};
    for (const Case& c : kCases) {
        // A smooth gradient loses little when chroma is subsampled, which lets a tolerance of 6
        // hold for all three samplings. 48x32 is also a whole number of the 16x16 units that 2x2
        // sampling uses.
        RgbImage image = GradientImage(48, 32);
        image.jpeg = JpegInfo{};
        image.jpeg->sampH[0] = c.h;
        image.jpeg->sampV[0] = c.v;
        image.jpeg->markers.push_back({0xFE, {'h', 'i'}});  // a comment
        const RgbImage decoded = DecodeJpeg(EncodeJpeg(image, 95));
        ASSERT_EQ(decoded.width, 48);
        ASSERT_EQ(decoded.height, 32);
        EXPECT_LE(MaxDifference(decoded, image), 6) << c.h << "x" << c.v;
        ASSERT_TRUE(decoded.jpeg.has_value());
        EXPECT_FALSE(decoded.jpeg->grayscale);
        EXPECT_EQ(decoded.jpeg->sampH[0], c.h);
        EXPECT_EQ(decoded.jpeg->sampV[0], c.v);
        // Chroma keeps factor 1; the luma factors alone express the subsampling.
        EXPECT_EQ(decoded.jpeg->sampH[1], 1);
        ASSERT_EQ(decoded.jpeg->markers.size(), 1u);
        EXPECT_EQ(decoded.jpeg->markers[0].data, (std::vector<uint8_t>{'h', 'i'}));
    }
}

TEST(RedeyeToolJpegTest, GreyStaysGrey)
{
    RgbImage image = GradientImage(16, 16);
    image.jpeg = JpegInfo{};
    image.jpeg->grayscale = true;
    const RgbImage decoded = DecodeJpeg(EncodeJpeg(image, 90));
    ASSERT_TRUE(decoded.jpeg.has_value());
    EXPECT_TRUE(decoded.jpeg->grayscale);
    // A grey file is still decoded into three channels, which must then be equal.
    EXPECT_EQ(decoded.At(3, 3)[0], decoded.At(3, 3)[2]);
}

// libjpeg only warns about a premature end and fills in the rest of the picture, so the decoder
// has to turn that warning into an error.
TEST(RedeyeToolJpegTest, TruncatedFileIsAnErrorAtItsEnd)
{
    const std::vector<uint8_t> jpeg = EncodeJpeg(NoiseImage(64, 64), 95);
    const std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 2 / 3));
    try {
        DecodeJpeg(truncated);
        ADD_FAILURE() << "a truncated JPEG decoded";
    } catch (const ToolError& e) {
        EXPECT_EQ(std::string(e.what()), "byte " + std::to_string(truncated.size()) + ": Premature end of JPEG file");
    }
    // Two bytes hold just the start-of-image marker, so this fails before there is any header to
    // read.
    EXPECT_THROW(DecodeJpeg(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 2)), ToolError);
}

}  // namespace

#endif
