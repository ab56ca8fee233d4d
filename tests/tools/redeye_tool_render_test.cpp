// The side-by-side picture: within a screen's width, with each eye enlarged.
#if defined(REDEYE_HAVE_TOOL)

#include <gtest/gtest.h>

#include <cstring>

#include "tools/redeye/render.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

EyeResult CorrectedEye(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
{
    EyeResult eye;
    eye.box.left = left;
    eye.box.top = top;
    eye.box.right = right;
    eye.box.bottom = bottom;
    for (int k = 0; k < 6; ++k) {
        eye.box.eyePositionX[k] = (left + right) / 2;
        eye.box.eyePositionY[k] = (top + bottom) / 2;
    }
    eye.outcome = EyeOutcome::Corrected;
    return eye;
}

bool IsColour(const RgbImage& image, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t* p = image.At(x, y);
    return p[0] == r && p[1] == g && p[2] == b;
}

TEST(RedeyeToolRenderTest, ALargePictureIsReducedToAScreenAndItsEyeEnlarged)
{
    const RgbImage picture = GradientImage(3000, 600);
    // A 20 x 12 box: its crop is 40 x 32 picture pixels, shown 300 x 240.
    const RgbImage sbs = SideBySide(picture, picture, {CorrectedEye(100, 100, 119, 111)});
    EXPECT_EQ(sbs.width, kMaxSideBySideWidth);
    EXPECT_EQ(sbs.height, 600 * 956 / 3000 + 8 + 240);
    const int cropTop = 600 * 956 / 3000 + 8;
    // The box's left side (picture column 100) starts at crop column 75; its outline lies just outside.
    const int y = cropTop + (105 - 90) * 240 / 32;
    EXPECT_TRUE(IsColour(sbs, 73, y, 40, 220, 60));
    EXPECT_TRUE(IsColour(sbs, 74, y, 40, 220, 60));
    EXPECT_FALSE(IsColour(sbs, 76, y, 40, 220, 60));
    // The same on the after side.
    EXPECT_TRUE(IsColour(sbs, 300 + 8 + 73, y, 40, 220, 60));
}

TEST(RedeyeToolRenderTest, ASmallPictureKeepsItsPixels)
{
    const RgbImage picture = NoiseImage(64, 48);
    const RgbImage sbs = SideBySide(picture, picture, {});
    ASSERT_EQ(sbs.width, 2 * 64 + 8);
    ASSERT_EQ(sbs.height, 48);
    for (int y = 0; y < 48; ++y) {
        EXPECT_EQ(std::memcmp(sbs.At(0, y), picture.At(0, y), 64 * 3), 0) << y;
        EXPECT_EQ(std::memcmp(sbs.At(64 + 8, y), picture.At(0, y), 64 * 3), 0) << y;
    }
}

}  // namespace

#endif
