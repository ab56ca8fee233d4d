// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The library's box rules as the tool states them (photo/base/library_box.h),
// held to the library's own verdicts: a box the rules pass is never refused
// at the box or contour check, and one they refuse always is.
#if defined(REDEYE_HAVE_TOOL)

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "photo/base/library_box.h"
#include "photo/correct/library_run.h"
#include "photo/format/nv12.h"

namespace redeye_tool {

namespace {

// A box with its six contour points on the middle row and the top and bottom edges.
SEyeBox Box(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
{
    SEyeBox box{};
    box.left = left;
    box.top = top;
    box.right = right;
    box.bottom = bottom;
    const uint32_t midY = top + (bottom - top) / 2;
    const uint32_t xs[6] = {left, left + (right - left) / 3, right - (right - left) / 3, right,
                            right - (right - left) / 3, left + (right - left) / 3};
    const uint32_t ys[6] = {midY, top, top, midY, bottom, bottom};
    std::copy(xs, xs + 6, box.eyePositionX);
    std::copy(ys, ys + 6, box.eyePositionY);
    return box;
}

TEST(LibraryBoxTest, TheRulesGiveTheLibrarysVerdicts)
{
    const ToolLogSink sink;
    constexpr uint32_t kWidth = 200;
    constexpr uint32_t kHeight = 160;
    struct Case {
        const char* name;
        SEyeBox box;
    };
    std::vector<Case> cases = {
        {"a plain box", Box(40, 40, 79, 69)},
        {"odd sizes, evened down", Box(41, 41, 81, 71)},
        {"a quarter of the frame exactly", Box(0, 0, 49, 39)},
        {"a quarter and two more columns", Box(0, 0, 51, 39)},
        {"a quarter and two more rows", Box(0, 0, 49, 41)},
        {"ten pixels once evened", Box(10, 10, 14, 11)},
        {"eight pixels once evened", Box(10, 10, 13, 11)},
        {"one column: nothing once evened", Box(10, 10, 10, 30)},
        {"the right edge outside the frame", Box(180, 40, 200, 60)},
        {"the bottom edge outside the frame", Box(40, 150, 60, 160)},
        {"left of right", Box(60, 40, 40, 60)},
    };
    SEyeBox farEdge = Box(40, 40, 78, 69);  // evened to 40..77: a point at 78 lies on the far edge
    cases.push_back({"a point on the evened box's far edge", farEdge});
    SEyeBox beyond = Box(40, 40, 79, 69);
    beyond.eyePositionX[3] = 81;
    cases.push_back({"a point beyond the box", beyond});
    SEyeBox above = Box(40, 40, 79, 69);
    above.eyePositionY[1] = 39;
    cases.push_back({"a point above the box", above});

    RedeyeRemove remover;
    for (const Case& c : cases) {
        Nv12Frame frame = MakeNv12Frame({kWidth, kHeight, kWidth});
        std::fill(frame.bytes.begin(), frame.bytes.end(), uint8_t{128});
        std::vector<LibraryLine> log;
        const EyeReport report = RunLibraryOnEye(remover, frame, c.box, log);
        const bool refused =
            report.outcome == EyeOutcome::BoxRejected || report.outcome == EyeOutcome::ContourRejected;
        const bool passes = PassesLibraryChecks(c.box, kWidth, kHeight) &&
                            WithinQuarterFrame(EvenedSize(c.box.left, c.box.right),
                                               EvenedSize(c.box.top, c.box.bottom), kWidth, kHeight);
        EXPECT_EQ(passes, !refused) << c.name;
    }
}

TEST(LibraryBoxTest, SizesAreEvenedDown)
{
    EXPECT_EQ(EvenedSize(10, 19), 10u);
    EXPECT_EQ(EvenedSize(10, 20), 10u);
    EXPECT_EQ(EvenedSize(10, 10), 0u);
    EXPECT_EQ(EvenedSize(11, 12), 2u);
}

}  // namespace

}  // namespace redeye_tool

#endif
