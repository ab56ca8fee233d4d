// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The close-ups of an eye (eye_close_up.h): the region around it, enlarged
// or reduced to a size to judge at a glance.
#if defined(REDEYE_HAVE_TOOL)

#include <gtest/gtest.h>

#include "photo/view/eye_close_up.h"
#include "tools/tool_test_util.h"

namespace redeye_tool {
namespace {

TEST(RedeyeToolCloseUpTest, TheRegionSurroundsTheEyeAndComesToAGlanceableSize)
{
    struct Case {
        const char* name;
        uint32_t left, top, right, bottom;
        int width, height;  // the picture's
        CloseUpRegion expected;
    };
    const Case cases[] = {
        {"a small eye: half its width around it, enlarged", 100, 100, 139, 119, 640, 480, {80, 80, 80, 60, 2, 1}},
        {"a tiny eye: at least 8 pixels around, at most 8 times", 50, 50, 53, 52, 640, 480, {42, 42, 20, 19, 8, 1}},
        {"at the picture's corner: cut there", 0, 0, 39, 19, 640, 480, {0, 0, 60, 40, 4, 1}},
        {"a large eye: reduced by whole blocks", 1000, 1000, 1399, 1199, 4000, 3000, {800, 800, 800, 600, 1, 2}},
        {"outside the picture: nothing", 700, 10, 720, 20, 640, 480, {0, 0, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SEyeBox box{};
        box.left = c.left, box.top = c.top, box.right = c.right, box.bottom = c.bottom;
        const CloseUpRegion r = CloseUpOf(box, c.width, c.height);
        EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height, r.zoom, r.reduce}),
                  std::vector<int>({c.expected.x, c.expected.y, c.expected.width, c.expected.height, c.expected.zoom,
                                    c.expected.reduce}))
            << c.name;
    }
    // Enlarged pixel by pixel; reduced by averaging.
    RgbImage picture = GradientImage(64, 48);
    const RgbImage up = CloseUp(picture, {10, 10, 5, 4, 3, 1});
    ASSERT_EQ(up.width, 15);
    EXPECT_TRUE(std::equal(picture.At(11, 12), picture.At(11, 12) + 3, up.At(5, 8)));
    picture.At(0, 0)[0] = 0, picture.At(1, 0)[0] = 100, picture.At(0, 1)[0] = 200, picture.At(1, 1)[0] = 101;
    EXPECT_EQ(CloseUp(picture, {0, 0, 4, 4, 1, 2}).At(0, 0)[0], 100);
}

}  // namespace
}  // namespace redeye_tool

#endif
