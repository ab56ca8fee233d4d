// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The record search for detected eyes, on the synthetic portrait.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "photo/correct/record_search.h"
#include "photo/eyes/eye_boxes.h"
#include "photo/correct/large_eyes.h"
#include "photo/format/nv12.h"
#include "photo/correct/outcome.h"
#include "photo/view/portrait.h"
#include "photo/correct/removal.h"

#if defined(REDEYE_HAVE_TOOL)

using namespace redeye_tool;

namespace {

bool SameRecord(const SEyeBox& a, const SEyeBox& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool HoldsItsPoints(const SEyeBox& box, uint32_t width, uint32_t height)
{
    if (box.left > box.right || box.top > box.bottom || box.right >= width || box.bottom >= height) {
        return false;
    }
    for (int k = 0; k < kContourPoints; ++k) {
        if (box.eyePositionX[k] < box.left || box.eyePositionX[k] > box.right || box.eyePositionY[k] < box.top ||
            box.eyePositionY[k] > box.bottom) {
            return false;
        }
    }
    return true;
}

// The portrait's eye record with its contour squeezed down to a part of its
// height about its middle row, as a landmark detector that misses the lids
// gives it, and the box made for it as --detect makes it.
SEyeBox Squeezed(const SEyeBox& eye, double part, uint32_t width, uint32_t height)
{
    double middle = 0;
    for (int k = 0; k < kContourPoints; ++k) {
        middle += eye.eyePositionY[k] / static_cast<double>(kContourPoints);
    }
    PixelPoint points[kContourPoints];
    for (int k = 0; k < kContourPoints; ++k) {
        points[k] = {static_cast<long>(eye.eyePositionX[k]),
                     std::lround(middle + part * (eye.eyePositionY[k] - middle))};
    }
    return EyeBoxFromContour(points, width, height);
}

}  // namespace

TEST(RedeyeToolRecordSearchTest, CandidatesStartWithTheDetectedRecordAndHoldTheirPointsInsideThePicture)
{
    const Portrait portrait = DrawPortrait();
    const uint32_t w = static_cast<uint32_t>(portrait.image.width);
    const uint32_t h = static_cast<uint32_t>(portrait.image.height);
    const SEyeBox eye = portrait.eyes[0];
    // In the middle of the picture, and moved against each corner, where the scaled contours are clamped.
    struct Case {
        const char* name;
        long dx;
        long dy;
    };
    const Case cases[] = {{"middle", 0, 0},
                          {"top left", -static_cast<long>(eye.left), -static_cast<long>(eye.top)},
                          {"bottom right", static_cast<long>(w - 1 - eye.right), static_cast<long>(h - 1 - eye.bottom)}};
    for (const Case& c : cases) {
        SEyeBox detected = eye;
        detected.left = static_cast<uint32_t>(eye.left + c.dx);
        detected.right = static_cast<uint32_t>(eye.right + c.dx);
        detected.top = static_cast<uint32_t>(eye.top + c.dy);
        detected.bottom = static_cast<uint32_t>(eye.bottom + c.dy);
        for (int k = 0; k < kContourPoints; ++k) {
            detected.eyePositionX[k] = static_cast<uint32_t>(eye.eyePositionX[k] + c.dx);
            detected.eyePositionY[k] = static_cast<uint32_t>(eye.eyePositionY[k] + c.dy);
        }
        const std::vector<SEyeBox> candidates = ContourCandidates(detected, w, h);
        ASSERT_GT(candidates.size(), 1u) << c.name;
        EXPECT_TRUE(SameRecord(candidates[0], detected)) << c.name;
        for (size_t i = 0; i < candidates.size(); ++i) {
            EXPECT_TRUE(HoldsItsPoints(candidates[i], w, h)) << c.name << ", candidate " << i;
            for (size_t j = 0; j < i; ++j) {
                EXPECT_FALSE(SameRecord(candidates[i], candidates[j])) << c.name << ", candidates " << j << " and " << i;
            }
        }
    }
}

TEST(RedeyeToolRecordSearchTest, PupilHexagonSurroundsTheCircleInContourOrder)
{
    struct Case {
        PupilCircle pupil;
        double reach;
    };
    for (const Case& c : {Case{{100, 80, 10}, 1.6}, Case{{40, 30, 4}, 2.5}, Case{{3, 2, 6}, 1.3}}) {
        const SEyeBox box = PupilHexagon(c.pupil, c.reach, 200, 160);
        EXPECT_TRUE(HoldsItsPoints(box, 200, 160)) << c.pupil.nCenterX;
        const long radius = std::lround(c.reach * c.pupil.nRadius + 1.0);
        // The corner on the left, over the top to the corner on the right, back along the bottom; clamped into the picture.
        EXPECT_EQ(box.eyePositionX[0], static_cast<uint32_t>(std::max(0L, c.pupil.nCenterX - radius)));
        EXPECT_EQ(box.eyePositionX[3], static_cast<uint32_t>(c.pupil.nCenterX + radius));
        EXPECT_EQ(box.eyePositionY[0], static_cast<uint32_t>(c.pupil.nCenterY));
        EXPECT_LT(box.eyePositionY[1], box.eyePositionY[0]);
        EXPECT_GT(box.eyePositionY[4], box.eyePositionY[3]);
        EXPECT_LT(box.eyePositionX[1], box.eyePositionX[2]);
        EXPECT_GT(box.eyePositionX[4], box.eyePositionX[5]);
    }
}

TEST(RedeyeToolRecordSearchTest, TheSearchAppliesExactlyOneLibraryRunOfTheRecordItKeeps)
{
    const Portrait portrait = DrawPortrait();
    const uint32_t w = static_cast<uint32_t>(portrait.image.width);
    const uint32_t h = static_cast<uint32_t>(portrait.image.height);
    const ToolLogSink sink;
    // The portrait's own records, and records whose contour misses most of the pupil's height.
    for (const double part : {1.0, 0.5}) {
        for (size_t e = 0; e < portrait.eyes.size(); ++e) {
            const SEyeBox detected = Squeezed(portrait.eyes[e], part, w, h);
            const Nv12Frame before = RgbToNv12(portrait.image);
            RedeyeRemove remover;
            Nv12Frame searched = before;
            const FrameResult result = RemoveRedEyes(remover, searched, {detected}, true);
            ASSERT_EQ(result.eyes.size(), 1u);
            const EyeResult& eye = result.eyes[0];
            EXPECT_TRUE(SameRecord(eye.box.box, detected));
            EXPECT_GT(eye.recordsTried, 1);

            // What the search applied is what the library makes of the kept record, byte for byte.
            Nv12Frame kept = before;
            const EyeResult alone = CorrectEye(remover, kept, eye.usedBox.box);
            EXPECT_EQ(kept.bytes, searched.bytes) << "part " << part << ", eye " << e;
            EXPECT_EQ(alone.outcome, eye.outcome);
            EXPECT_EQ(alone.pupil.nCenterX, eye.pupil.nCenterX);
            EXPECT_EQ(alone.pupil.nRadius, eye.pupil.nRadius);

            // It leaves no more red inside the detected contour than the detected record does.
            Nv12Frame plain = before;
            static_cast<void>(CorrectEye(remover, plain, detected));
            EXPECT_LE(StrongRedInside(searched, detected), StrongRedInside(plain, detected))
                << "part " << part << ", eye " << e;
            if (part < 1.0) {
                // A contour that cuts the pupil leaves much of it red; another record corrects it.
                EXPECT_GT(StrongRedInside(plain, detected), 2 * StrongRedInside(searched, detected))
                    << "eye " << e;
                EXPECT_FALSE(SameRecord(eye.usedBox.box, detected)) << "eye " << e;
            }
        }
    }
}

TEST(RedeyeToolRecordSearchTest, TheReportNamesTheRecordTheLibraryRanOnWhenItIsNotTheDetectedOne)
{
    EyeResult eye;
    eye.outcome = EyeOutcome::Corrected;
    eye.box = {10, 20, 41, 39, {14, 20, 30, 37, 30, 20}, {30, 24, 24, 30, 35, 35}};
    eye.usedBox = eye.box;
    EXPECT_EQ(OutcomeText(eye), "corrected");
    eye.recordsTried = 10;
    EXPECT_EQ(OutcomeText(eye), "corrected");
    eye.usedBox = {12, 14, 39, 45, {15, 20, 30, 36, 30, 20}, {30, 22, 22, 30, 38, 38}};
    EXPECT_EQ(OutcomeText(eye),
              "corrected, with the record 12,14,39,45:15,30,20,22,30,22,36,30,30,38,20,38 (best of 10)");
    eye.way = EyeWay::OwnFrame;
    EXPECT_EQ(OutcomeText(eye), "corrected in a frame of its own, with the record "
                                "12,14,39,45:15,30,20,22,30,22,36,30,30,38,20,38 (best of 10)");
}

#endif
