// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Close-up eyes, honest outcomes and --natural, on the synthetic portrait and
// close-ups made from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tools/redeye/fix_report.h"
#include "photo/correct/large_eyes.h"
#include "photo/correct/natural.h"
#include "photo/format/nv12.h"
#include "photo/correct/outcome.h"
#include "photo/view/portrait.h"
#include "photo/correct/removal.h"
#include "tools/tool_test_util.h"

#if defined(REDEYE_HAVE_TOOL)

using namespace redeye_tool;

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

// The portrait's pixels [x0, x0 + w) x [y0, y0 + h), enlarged scale times (bilinear).
RgbImage CloseUp(const RgbImage& image, int x0, int y0, int w, int h, int scale)
{
    RgbImage out(w * scale, h * scale);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const double sx = x0 + (x + 0.5) / scale - 0.5;
            const double sy = y0 + (y + 0.5) / scale - 0.5;
            const int ix = static_cast<int>(std::floor(sx));
            const int iy = static_cast<int>(std::floor(sy));
            const double fx = sx - ix;
            const double fy = sy - iy;
            for (int c = 0; c < 3; ++c) {
                const double top = image.At(ix, iy)[c] * (1 - fx) + image.At(ix + 1, iy)[c] * fx;
                const double bottom = image.At(ix, iy + 1)[c] * (1 - fx) + image.At(ix + 1, iy + 1)[c] * fx;
                out.At(x, y)[c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

// The box and points moved into a picture cut at (x0, y0) and enlarged scale times.
SEyeBox MovedBox(const SEyeBox& box, int x0, int y0, int scale)
{
    SEyeBox moved = box;
    const auto to = [&](uint32_t v, int origin) { return static_cast<uint32_t>((static_cast<int>(v) - origin) * scale); };
    moved.left = to(box.left, x0);
    moved.top = to(box.top, y0);
    moved.right = to(box.right + 1, x0) - 1;
    moved.bottom = to(box.bottom + 1, y0) - 1;
    for (int k = 0; k < 6; ++k) {
        moved.eyePositionX[k] = to(box.eyePositionX[k], x0);
        moved.eyePositionY[k] = to(box.eyePositionY[k], y0);
    }
    return moved;
}

bool LumaEqual(const Nv12Frame& a, const Nv12Frame& b)
{
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            if (a.bytes[a.LumaOffset(x, y)] != b.bytes[b.LumaOffset(x, y)]) {
                return false;
            }
        }
    }
    return true;
}

// Whether the chroma pair of (x, y) differs between a and b.
bool ChromaChanged(const Nv12Frame& a, const Nv12Frame& b, uint32_t x, uint32_t y)
{
    const size_t at = a.ChromaOffset(x, y);
    return a.bytes[at] != b.bytes[at] || a.bytes[at + 1] != b.bytes[at + 1];
}

FrameResult Correct(Nv12Frame& frame, const std::vector<SEyeBox>& boxes)
{
    const ToolLogSink sink;
    RedeyeRemove remover;
    return RemoveRedEyes(remover, frame, boxes);
}

}  // namespace

TEST(RedeyeToolLargeEyesTest, AnEyeBeyondAQuarterOfThePictureIsCorrectedInAFrameOfItsOwnAsTheLibraryWould)
{
    const Portrait portrait = DrawPortrait();
    // The whole portrait with the first eye, as the library corrects it in the picture's own frame.
    Nv12Frame whole = RgbToNv12(portrait.image);
    const FrameResult inFrame = Correct(whole, {portrait.eyes[0]});
    ASSERT_EQ(inFrame.eyes[0].outcome, EyeOutcome::Corrected);
    EXPECT_EQ(inFrame.eyes[0].way, EyeWay::InFrame);

    // A close crop around it (cut at even positions, so the chroma pairs stay): the 61-pixel box exceeds a quarter
    // of the 200-pixel width, which the library refuses, and odd or even starts of the box in the crop.
    struct CropCase {
        int x0;
        int y0;
    };
    for (const CropCase c : {CropCase{160, 150}, CropCase{162, 152}, CropCase{150, 140}}) {
        const RgbImage crop = CloseUp(portrait.image, c.x0, c.y0, 200, 140, 1);
        Nv12Frame frame = RgbToNv12(crop);
        const Nv12Frame before = frame;
        const FrameResult result = Correct(frame, {MovedBox(portrait.eyes[0], c.x0, c.y0, 1)});
        ASSERT_EQ(result.eyes.size(), 1u);
        EXPECT_EQ(result.eyes[0].outcome, EyeOutcome::Corrected) << c.x0;
        EXPECT_EQ(result.eyes[0].way, EyeWay::OwnFrame);
        EXPECT_EQ(OutcomeText(result.eyes[0]), "corrected in a frame of its own");
        EXPECT_TRUE(LumaEqual(before, frame));
        // Every pixel of the crop is what the library made of the same pixels in the whole portrait.
        int differing = 0;
        for (uint32_t y = 0; y < frame.height; ++y) {
            for (uint32_t x = 0; x < frame.width; ++x) {
                const size_t at = frame.ChromaOffset(x, y);
                const size_t wholeAt = whole.ChromaOffset(x + static_cast<uint32_t>(c.x0), y + static_cast<uint32_t>(c.y0));
                differing += (frame.bytes[at] != whole.bytes[wholeAt] || frame.bytes[at + 1] != whole.bytes[wholeAt + 1])
                                 ? 1
                                 : 0;
            }
        }
        EXPECT_EQ(differing, 0) << c.x0;
        // The circle comes back in the crop's pixels.
        EXPECT_EQ(result.eyes[0].pupil.nCenterX + c.x0, inFrame.eyes[0].pupil.nCenterX);
        EXPECT_EQ(result.eyes[0].pupil.nCenterY + c.y0, inFrame.eyes[0].pupil.nCenterY);
        EXPECT_EQ(result.eyes[0].pupil.nRadius, inFrame.eyes[0].pupil.nRadius);
    }
}

TEST(RedeyeToolLargeEyesTest, AnEyeBeyondTheDetectorsPatchIsCorrectedAtAReducedScaleInChromaOnly)
{
    const Portrait portrait = DrawPortrait();
    struct ScaleCase {
        int enlargement;
        int expectedScale;
    };
    // The 61 x 35 box enlarged 6 times (366 x 210 pixels) fits the 65536-pixel patch halved (183 x 105); 12 times
    // (732 x 420) it needs a third (244 x 140), as half of it (366 x 210) is still too large.
    for (const ScaleCase c : {ScaleCase{6, 2}, ScaleCase{12, 3}}) {
        const int x0 = 190;
        const int y0 = 190;
        const RgbImage closeUp = CloseUp(portrait.image, x0, y0, 86, 52, c.enlargement);
        Nv12Frame frame = RgbToNv12(closeUp);
        const Nv12Frame before = frame;
        const SEyeBox box = MovedBox(portrait.eyes[0], x0, y0, c.enlargement);
        std::vector<EyeResult> eyes = Correct(frame, {box}).eyes;
        ASSERT_EQ(eyes.size(), 1u);
        EXPECT_EQ(eyes[0].outcome, EyeOutcome::Corrected) << c.enlargement;
        EXPECT_EQ(eyes[0].way, EyeWay::ReducedScale);
        EXPECT_EQ(eyes[0].scale, c.expectedScale);
        // Luma is untouched, chroma changes only in the box's chroma pairs.
        EXPECT_TRUE(LumaEqual(before, frame));
        int changedOutside = 0;
        for (uint32_t y = 0; y < frame.height; y += 2) {
            for (uint32_t x = 0; x < frame.width; x += 2) {
                const bool inBox = x + 1 >= box.left && x <= box.right && y + 1 >= box.top && y <= box.bottom;
                changedOutside += (!inBox && ChromaChanged(before, frame, x, y)) ? 1 : 0;
            }
        }
        EXPECT_EQ(changedOutside, 0);
        // The enlarged red pupil is corrected as the small one is.
        MeasureRed(before, frame, eyes);
        EXPECT_GT(eyes[0].redBefore, 2000);
        EXPECT_FALSE(PartlyCorrected(eyes[0])) << eyes[0].redAfter << " of " << eyes[0].redBefore;
        EXPECT_EQ(OutcomeText(eyes[0]), "corrected at 1/" + std::to_string(c.expectedScale) + " scale");
        // The circle in full-size pixels lies on the enlarged pupil (the portrait's pupil radius is 10).
        EXPECT_NEAR(eyes[0].pupil.nRadius, 10 * c.enlargement, 3 * c.enlargement);
    }
}

TEST(RedeyeToolOutcomeTest, ACorrectedEyeWithMuchOfItsRedLeftIsPartlyCorrectedAndWithMostOfItSaysSo)
{
    struct VerdictCase {
        EyeOutcome outcome;
        long redBefore;
        long redAfter;
        EyeWay way;
        const char* text;
    };
    const VerdictCase kCases[] = {
        {EyeOutcome::Corrected, 400, 0, EyeWay::InFrame, "corrected"},
        {EyeOutcome::Corrected, 400, 80, EyeWay::InFrame, "corrected"},  // 20 %: the stated share itself
        {EyeOutcome::Corrected, 400, 81, EyeWay::InFrame, "partly corrected (20 % of the red left)"},
        {EyeOutcome::Corrected, 400, 150, EyeWay::OwnFrame, "partly corrected (38 % of the red left) in a frame of its own"},
        {EyeOutcome::Corrected, 400, 320, EyeWay::InFrame, "partly corrected (80 % of the red left)"},  // 80 %: still
        // Less than a fifth of the red removed is no real share: the eye says that most of its red is left.
        {EyeOutcome::Corrected, 400, 321, EyeWay::InFrame, "corrected, but most of the red is left (80 %)"},
        {EyeOutcome::Corrected, 400, 400, EyeWay::OwnFrame,
         "corrected, but most of the red is left (100 %) in a frame of its own"},
        // A pupil that was not red to begin with (golden, white, already dark) is not partly corrected.
        {EyeOutcome::Corrected, 4, 4, EyeWay::InFrame, "corrected"},
        {EyeOutcome::Corrected, 0, 0, EyeWay::ReducedScale, "corrected at 1/2 scale"},
        {EyeOutcome::StoppedAtStage, 400, 400, EyeWay::InFrame, "rejected at stage 2 (red region)"},
    };
    for (const VerdictCase& c : kCases) {
        EyeResult eye;
        eye.outcome = c.outcome;
        eye.stage = 2;
        eye.redBefore = c.redBefore;
        eye.redAfter = c.redAfter;
        eye.way = c.way;
        eye.scale = 2;
        EXPECT_EQ(OutcomeText(eye), c.text) << c.redBefore << " " << c.redAfter;
    }
}

TEST(RedeyeToolOutcomeTest, TheSummaryCountsEyesWithMostOfTheirRedLeftApart)
{
    const struct {
        long redBefore;
        long redAfter;
    } kEyes[] = {{400, 0}, {400, 10}, {400, 150}, {400, 330}, {400, 400}, {0, 0}};
    ImageOutcome image;
    for (const auto& e : kEyes) {
        EyeResult eye;
        eye.outcome = EyeOutcome::Corrected;
        eye.redBefore = e.redBefore;
        eye.redAfter = e.redAfter;
        image.eyes.push_back(eye);
    }
    EyeResult rejected;
    rejected.outcome = EyeOutcome::StoppedAtStage;
    rejected.stage = 2;
    image.eyes.push_back(rejected);
    Summary summary(false);
    summary.Add(image);
    EXPECT_EQ(summary.Text(0.5),
              "summary: 1 image (0 failed), 7 eyes: 3 corrected, 1 partly corrected, 2 corrected with most of the red "
              "left, 1 rejected (1 at stage 2 (red region)); 0.50 s\n");
}

TEST(RedeyeToolOutcomeTest, RedIsCountedInsideTheContourInRgb)
{
    // A 40 x 20 frame: pure red (R 200, G 30, B 30) left of column 20, dull red (R 200, G 160, B 150: R - max(G, B)
    // is 40) right of it; the contour is a hexagon around the middle.
    RgbImage image(40, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = image.At(x, y);
            p[0] = 200;
            p[1] = x < 20 ? 30 : 160;
            p[2] = x < 20 ? 30 : 150;
        }
    }
    const Nv12Frame before = RgbToNv12(image);
    Nv12Frame after = before;
    // The lower half made grey.
    for (uint32_t y = 10; y < 20; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            after.bytes[after.ChromaOffset(x, y)] = 128;
            after.bytes[after.ChromaOffset(x, y) + 1] = 128;
        }
    }
    EyeResult eye;
    eye.outcome = EyeOutcome::Corrected;
    eye.box = {0, 0, 39, 19, {2, 10, 30, 37, 30, 10}, {10, 2, 2, 10, 18, 18}};
    std::vector<EyeResult> eyes = {eye};
    MeasureRed(before, after, eyes);
    // Inside the hexagon and left of column 20: its pure red pixels; in the lower half they turned grey.
    const ContourPolygon contour = ContourPolygon::Of(eye.box.box);
    long expectedBefore = 0;
    long expectedAfter = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            expectedBefore += contour.Contains(x, y) ? 1 : 0;
            expectedAfter += (contour.Contains(x, y) && y < 10) ? 1 : 0;
        }
    }
    EXPECT_GT(expectedBefore, 100);
    EXPECT_EQ(eyes[0].redBefore, expectedBefore);
    EXPECT_EQ(eyes[0].redAfter, expectedAfter);
    EXPECT_EQ(OutcomeText(eyes[0]), "partly corrected (" + std::to_string(std::lround(100.0 * expectedAfter /
                                                                                          expectedBefore)) +
                                         " % of the red left)");
}

// Mean luma of frame over the pixels of the box that pass keep.
template <class Keep>
double MeanLuma(const Nv12Frame& frame, const SEyeBox& box, Keep keep)
{
    double sum = 0;
    int n = 0;
    for (uint32_t y = box.top; y <= box.bottom; ++y) {
        for (uint32_t x = box.left; x <= box.right; ++x) {
            if (keep(x, y)) {
                sum += frame.bytes[frame.LumaOffset(x, y)];
                ++n;
            }
        }
    }
    EXPECT_GT(n, 20);
    return n > 0 ? sum / n : 0.0;
}

TEST(RedeyeToolNaturalTest, NaturalPupilsChangeOnlyThePupilAreaAreDarkAndKeepTheCatchlight)
{
    const Portrait portrait = DrawPortrait();
    const Nv12Frame original = RgbToNv12(portrait.image);
    Nv12Frame frame = original;
    std::vector<EyeResult> eyes = Correct(frame, portrait.eyes).eyes;
    const Nv12Frame library = frame;
    MakePupilsNatural(original, frame, eyes);

    for (const EyeResult& eye : eyes) {
        ASSERT_EQ(eye.outcome, EyeOutcome::Corrected);
        ASSERT_GT(eye.pupil.nRadius, 0);
        EXPECT_TRUE(eye.darkened);
    }
    // The pupil areas, which lie inside the eye boxes.
    std::vector<bool> area(static_cast<size_t>(frame.width) * frame.height, false);
    for (const EyeResult& eye : eyes) {
        for (uint32_t y = eye.box.box.top; y <= eye.box.box.bottom; ++y) {
            for (uint32_t x = eye.box.box.left; x <= eye.box.box.right; ++x) {
                area[static_cast<size_t>(y) * frame.width + x] = area[static_cast<size_t>(y) * frame.width + x] ||
                                                                 InPupilArea(original, eye, x, y);
            }
        }
    }
    const auto inArea = [&](uint32_t x, uint32_t y) { return area[static_cast<size_t>(y) * frame.width + x]; };
    int lumaOutside = 0;
    int chromaOutside = 0;
    int catchlight = 0;
    int catchlightChanged = 0;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const size_t at = frame.LumaOffset(x, y);
            lumaOutside += (frame.bytes[at] != library.bytes[at] && !inArea(x, y)) ? 1 : 0;
            chromaOutside += (ChromaChanged(frame, library, x, y) && !inArea(x, y)) ? 1 : 0;
            if (inArea(x, y) && original.bytes[at] >= 200) {
                ++catchlight;
                catchlightChanged += frame.bytes[at] != original.bytes[at] ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(lumaOutside, 0);
    EXPECT_EQ(chromaOutside, 0);
    EXPECT_GT(catchlight, 4);  // the portrait's flash highlight lies in the pupil
    EXPECT_EQ(catchlightChanged, 0);

    // The pupil, catchlight aside, ends darker than the iris around it by far,
    // and holds no more red than the library left.
    for (const EyeResult& eye : eyes) {
        const long cx = eye.pupil.nCenterX;
        const long cy = eye.pupil.nCenterY;
        const long r = eye.pupil.nRadius;
        const auto d2 = [&](uint32_t x, uint32_t y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
        const auto pupil = [&](uint32_t x, uint32_t y) {
            return d2(x, y) < (r - 1) * (r - 1) && original.bytes[original.LumaOffset(x, y)] < 150;
        };
        const auto iris = [&](uint32_t x, uint32_t y) {
            return d2(x, y) >= (r + 4) * (r + 4) && d2(x, y) < (r + 6) * (r + 6);
        };
        EXPECT_LT(MeanLuma(frame, eye.box.box, pupil), 0.4 * MeanLuma(frame, eye.box.box, iris));
        EXPECT_LT(MeanLuma(frame, eye.box.box, pupil), MeanLuma(library, eye.box.box, pupil) - 30);
    }
    std::vector<EyeResult> byLibrary = eyes;
    MeasureRed(original, library, byLibrary);
    MeasureRed(original, frame, eyes);
    for (size_t i = 0; i < eyes.size(); ++i) {
        EXPECT_LE(eyes[i].redAfter, byLibrary[i].redAfter);
    }
}

TEST(RedeyeToolNaturalTest, ThePupilUnderALidIsFinishedBeyondTheContourAndNothingElseThere)
{
    // Contours whose lower lid runs through the pupil, 5 pixels above its
    // bottom (clear of the catchlight, which sits up and left): the library
    // corrects only inside them, the cap below stays red.
    const Portrait portrait = DrawPortrait();
    std::vector<SEyeBox> cut = portrait.eyes;
    for (SEyeBox& box : cut) {
        const uint32_t lid = (box.top + box.bottom) / 2 + 5;
        for (int k = 4; k <= 5; ++k) {
            box.eyePositionY[k] = lid;
        }
    }
    const Nv12Frame original = RgbToNv12(portrait.image);
    Nv12Frame frame = original;
    std::vector<EyeResult> eyes = Correct(frame, cut).eyes;
    const Nv12Frame library = frame;
    MakePupilsNatural(original, frame, eyes);

    const RgbImage before = Nv12ToRgb(original, portrait.image.width, portrait.image.height);
    const RgbImage byLibrary = Nv12ToRgb(library, portrait.image.width, portrait.image.height);
    const RgbImage after = Nv12ToRgb(frame, portrait.image.width, portrait.image.height);
    for (const EyeResult& eye : eyes) {
        ASSERT_EQ(eye.outcome, EyeOutcome::Corrected);
        const ContourPolygon contour = ContourPolygon::Of(eye.box.box);
        const long cx = eye.pupil.nCenterX;
        const long cy = eye.pupil.nCenterY;
        const long reach = eye.pupil.nRadius + 1 + kNaturalRing;
        int capRedByLibrary = 0;  // in the circle and its ring
        int capRedAfter = 0;
        int otherChanged = 0;
        for (uint32_t y = eye.box.box.top; y <= eye.box.box.bottom; ++y) {
            for (uint32_t x = eye.box.box.left; x <= eye.box.box.right; ++x) {
                if (contour.Contains(x, y)) {
                    continue;
                }
                const bool inReach = (x - cx) * (x - cx) + (y - cy) * (y - cy) < reach * reach;
                if (IsPupilRed(before.At(x, y))) {
                    capRedByLibrary += inReach && IsStronglyRed(byLibrary.At(x, y)) ? 1 : 0;
                    capRedAfter += inReach && IsStronglyRed(after.At(x, y)) ? 1 : 0;
                } else {
                    otherChanged += std::equal(after.At(x, y), after.At(x, y) + 3, byLibrary.At(x, y)) ? 0 : 1;
                }
            }
        }
        EXPECT_GT(capRedByLibrary, 20);
        EXPECT_LT(capRedAfter, capRedByLibrary / 5);
        // Pixels of other colours beyond the contour change only where they
        // share a chroma pair with the pupil's.
        EXPECT_LT(otherChanged, capRedByLibrary / 2);
    }
}

// A record whose contour slipped onto the cheek can lead the library to
// "correct" a patch of skin: the tool finishes and darkens only a circle that
// holds a flash pupil, so there it leaves the library's result as it is
// instead of a dark stain, and says "library only".
TEST(RedeyeToolNaturalTest, ACircleOnSkinIsNeitherFinishedNorDarkened)
{
    const Portrait portrait = DrawPortrait();
    const Nv12Frame original = RgbToNv12(portrait.image);
    Nv12Frame frame = original;
    std::vector<EyeResult> eyes = Correct(frame, portrait.eyes).eyes;
    ASSERT_EQ(eyes[0].outcome, EyeOutcome::Corrected);
    // The first eye's record and circle moved 60 pixels down, onto the cheek,
    // with the library's kind of change there: Cr lowered in the circle.
    EyeResult cheek = eyes[0];
    cheek.box.box.top += 60;
    cheek.box.box.bottom += 60;
    for (int k = 0; k < 6; ++k) {
        cheek.box.box.eyePositionY[k] += 60;
    }
    cheek.pupil.nCenterY += 60;
    const int r = cheek.pupil.nRadius;
    for (int y = cheek.pupil.nCenterY - r; y <= cheek.pupil.nCenterY + r; ++y) {
        for (int x = cheek.pupil.nCenterX - r; x <= cheek.pupil.nCenterX + r; ++x) {
            const size_t at = frame.ChromaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) + 1;
            frame.bytes[at] = static_cast<uint8_t>(original.bytes[at] - 12);
        }
    }
    const Nv12Frame library = frame;
    std::vector<EyeResult> both = {eyes[0], cheek};
    MakePupilsNatural(original, frame, both);
    EXPECT_TRUE(both[0].darkened);
    EXPECT_TRUE(both[1].natural);
    EXPECT_FALSE(both[1].finished);
    EXPECT_FALSE(both[1].darkened);
    EXPECT_EQ(OutcomeText(both[1]), "corrected, library only");
    for (uint32_t y = cheek.box.box.top; y <= cheek.box.box.bottom; ++y) {
        for (uint32_t x = cheek.box.box.left; x <= cheek.box.box.right; ++x) {
            ASSERT_EQ(frame.bytes[frame.LumaOffset(x, y)], library.bytes[library.LumaOffset(x, y)]) << x << "," << y;
            ASSERT_FALSE(ChromaChanged(frame, library, x, y)) << x << "," << y;
        }
    }
}

TEST(RedeyeToolNaturalTest, DarkenedPupilsReencodeTheirLumaBlocksOfAJpegAndTheLibraryAloneNone)
{
    const Portrait portrait = DrawPortrait();
    ScratchDir dir;
    dir.Write("in.jpg", EncodeJpeg(portrait.image, 95));
    std::ostringstream json;
    json << "{\"eyes\": [";
    for (size_t i = 0; i < portrait.eyes.size(); ++i) {
        const SEyeBox& b = portrait.eyes[i];
        json << (i > 0 ? ", " : "") << "{\"box\": [" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom
             << "], \"contour\": [";
        for (int k = 0; k < 6; ++k) {
            json << (k > 0 ? ", " : "") << "[" << b.eyePositionX[k] << ", " << b.eyePositionY[k] << "]";
        }
        json << "]}";
    }
    json << "]}";
    dir.Write("eyes.json", json.str());
    const ToolRun plain =
        RunTool({"fix", dir / "in.jpg", "--eyes", dir / "eyes.json", "-o", dir / "plain.jpg", "--library"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_THAT(plain.out, HasSubstr("  blocks re-encoded: Cb "));  // the library leaves luma alone
    const ToolRun natural =
        RunTool({"fix", dir / "in.jpg", "--eyes", dir / "eyes.json", "-o", dir / "natural.jpg"});
    ASSERT_EQ(natural.exitCode, 0) << natural.err;
    EXPECT_THAT(natural.out, ContainsRegex("  blocks re-encoded: Y [1-9][0-9]* of [0-9]+, Cb "));
    EXPECT_THAT(natural.out, ContainsRegex("eye 1 \\[202, 198, 262, 232\\]: (partly )?corrected"));
}

#endif
