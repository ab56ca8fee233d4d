// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Red pupils found without a face (red_pupil_search.h): drawn eyes without a
// face are found, become records the library can take, and are corrected by
// `redeye fix --detect` and listed by `redeye detect`; drawn red things that
// are not eyes change no pixel.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "photo/eyes/eye_boxes.h"
#include "photo/eyes/eyes.h"
#include "photo/eyes/face_detect.h"
#include "photo/format/nv12.h"
#include "photo/picture/orientation.h"
#include "photo/correct/outcome.h"
#include "photo/eyes/red_pupil_search.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::HasSubstr;

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kSkin{220, 180, 160};  // not strongly red, noise and all
constexpr Rgb kSclera{236, 233, 229};
constexpr Rgb kIris{92, 118, 150};
constexpr Rgb kPupilRed{205, 35, 40};
constexpr Rgb kWhite{252, 252, 250};

// A picture of one colour with a little fixed noise, as a photo's skin or wall has.
RgbImage Plain(int width, int height, Rgb colour)
{
    RgbImage image(width, height);
    uint32_t s = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.At(x, y);
            const uint8_t c[3] = {colour.r, colour.g, colour.b};
            for (int k = 0; k < 3; ++k) {
                s = s * 1664525u + 1013904223u;
                p[k] = static_cast<uint8_t>(std::clamp(c[k] + static_cast<int>(s >> 29) - 4, 0, 255));
            }
        }
    }
    return image;
}

// Paints the pixels whose centre lies in the ellipse (and passes keep).
void FillEllipse(RgbImage& image, double cx, double cy, double rx, double ry, Rgb colour,
                 const std::function<bool(int, int)>& keep = nullptr)
{
    for (int y = std::max(0, static_cast<int>(cy - ry)); y <= std::min(image.height - 1, static_cast<int>(cy + ry) + 1);
         ++y) {
        for (int x = std::max(0, static_cast<int>(cx - rx));
             x <= std::min(image.width - 1, static_cast<int>(cx + rx) + 1); ++x) {
            const double u = (x - cx) / rx;
            const double v = (y - cy) / ry;
            if (u * u + v * v <= 1.0 && (!keep || keep(x, y))) {
                uint8_t* p = image.At(x, y);
                p[0] = colour.r;
                p[1] = colour.g;
                p[2] = colour.b;
            }
        }
    }
}

void FillDisc(RgbImage& image, double cx, double cy, double r, Rgb colour)
{
    FillEllipse(image, cx, cy, r, r, colour);
}

// An open eye as a flash photo shows it: the eye opening (dark lid line,
// white sclera), an iris twice the pupil's radius cut by the lids, the red
// pupil and a catchlight up and left of its centre; looking aside, the iris
// and pupil sit look pupil radii right of the opening's centre.
void DrawEye(RgbImage& image, double cx, double cy, double pupil, double look = 0)
{
    const double rx = 4.2 * pupil;
    const double ry = 1.9 * pupil;
    FillEllipse(image, cx, cy, rx + 2, ry + 2, {70, 45, 40});
    FillEllipse(image, cx, cy, rx, ry, kSclera);
    const auto inOpening = [&](int x, int y) {
        const double u = (x - cx) / rx;
        const double v = (y - cy) / ry;
        return u * u + v * v <= 1.0;
    };
    const double px = cx + look * pupil;
    FillEllipse(image, px, cy, 2 * pupil, 2 * pupil, kIris, inOpening);
    FillDisc(image, px, cy, pupil, kPupilRed);
    FillDisc(image, px - 0.35 * pupil, cy - 0.35 * pupil, std::max(1.0, 0.22 * pupil), kWhite);
}

std::vector<PupilCircle> Search(const RgbImage& image)
{
    const Nv12Frame frame = RgbToNv12(image);
    return FindRedPupils(frame, Orientation(1, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height)));
}

long StronglyRedPixels(const RgbImage& image)
{
    long red = 0;
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        red += IsStronglyRed(&image.rgb[i]) ? 1 : 0;
    }
    return red;
}

bool HasFaceDetection()
{
    return FaceDetectionBuiltIn();
}

#define REQUIRE_FACE_DETECTION()                                                   \
    if (!HasFaceDetection()) {                                                     \
        GTEST_SKIP() << "this build has no face detection (REDEYE_WITH_DLIB=OFF)"; \
    }

}  // namespace

TEST(RedeyeToolRedPupilSearchTest, FindsDrawnEyesOfEverySizeWhereTheyAre)
{
    struct Case {
        const char* name;
        int width;
        int height;
        double x;
        double y;
        double pupil;
    };
    const Case cases[] = {
        {"an eye close-up", 360, 240, 180, 120, 24},
        {"a small eye", 320, 200, 150, 90, 5},
        {"near the picture's corner", 300, 200, 60, 24, 9},
        {"a large photo, searched reduced", 2600, 1700, 1300, 900, 40},
        {"a small eye in a large photo", 2600, 1700, 700, 500, 13},
    };
    for (const Case& c : cases) {
        RgbImage image = Plain(c.width, c.height, kSkin);
        DrawEye(image, c.x, c.y, c.pupil);
        const std::vector<PupilCircle> pupils = Search(image);
        ASSERT_EQ(pupils.size(), 1u) << c.name;
        EXPECT_NEAR(pupils[0].nCenterX, c.x, 0.2 * c.pupil + 1) << c.name;
        EXPECT_NEAR(pupils[0].nCenterY, c.y, 0.2 * c.pupil + 1) << c.name;
        EXPECT_NEAR(pupils[0].nRadius, c.pupil, 0.25 * c.pupil + 1) << c.name;

        // The record: inside the picture, evened, its contour in order around
        // the pupil, and room above and below it for the library's 15-85 % rule.
        const std::vector<EyeInput> eyes =
            EyesFromRedPupils(pupils, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height));
        ASSERT_EQ(eyes.size(), 1u);
        const SEyeBox& box = eyes[0].box.box;
        EXPECT_TRUE(eyes[0].withoutFace);
        EXPECT_LT(box.right, static_cast<uint32_t>(c.width)) << c.name;
        EXPECT_LT(box.bottom, static_cast<uint32_t>(c.height)) << c.name;
        EXPECT_EQ(box.left % 2, 0u) << c.name;
        EXPECT_EQ(box.top % 2, 0u) << c.name;
        EXPECT_EQ((box.right - box.left + 1) % 2, 0u) << c.name;
        EXPECT_EQ((box.bottom - box.top + 1) % 2, 0u) << c.name;
        for (int k = 0; k < kContourPoints; ++k) {
            EXPECT_TRUE(box.eyePositionX[k] >= box.left && box.eyePositionX[k] <= box.right) << c.name;
            EXPECT_TRUE(box.eyePositionY[k] >= box.top && box.eyePositionY[k] <= box.bottom) << c.name;
        }
        EXPECT_LT(box.eyePositionX[0], box.eyePositionX[1]) << c.name;  // left corner, over the top
        EXPECT_LT(box.eyePositionX[1], box.eyePositionX[2]) << c.name;
        EXPECT_LT(box.eyePositionX[2], box.eyePositionX[3]) << c.name;
        EXPECT_GT(box.eyePositionX[3], box.eyePositionX[4]) << c.name;  // and back along the bottom
        EXPECT_GT(box.eyePositionX[4], box.eyePositionX[5]) << c.name;
        EXPECT_LT(box.eyePositionY[1], c.y - c.pupil) << c.name;
        EXPECT_GT(box.eyePositionY[4], c.y + c.pupil) << c.name;
        const double inner = box.bottom - box.top + 1 - 6.0;
        EXPECT_GT((c.y - c.pupil - box.top - 3) / inner, 0.15) << c.name;
        EXPECT_LT((c.y + c.pupil - box.top - 3) / inner, 0.85) << c.name;
    }
}

TEST(RedeyeToolRedPupilSearchTest, APupilInsideAFacesEyeContourIsTheFacesOwn)
{
    // A face's eye: its contour around (100, 60), its box reaching to 140 across and 90 down.
    EyeInput faceEye;
    faceEye.box = {60, 30, 140, 90, {70, 85, 115, 130, 115, 85}, {60, 45, 45, 60, 75, 75}};
    const std::vector<PupilCircle> pupils = {
        {100, 60, 8},   // inside the contour: the face's own
        {128, 84, 6},   // inside the box, beside the contour (a contour that slipped): found without a face
        {300, 100, 8},  // elsewhere: found without a face
    };
    const std::vector<EyeInput> eyes = EyesFromRedPupils(pupils, 400, 200, {faceEye});
    ASSERT_EQ(eyes.size(), 2u);
    for (const EyeInput& eye : eyes) {
        EXPECT_TRUE(eye.withoutFace);
    }
    EXPECT_TRUE(ContourPolygon::Of(eyes[0].box.box).Contains(128, 84));
    EXPECT_TRUE(ContourPolygon::Of(eyes[1].box.box).Contains(300, 100));
}

TEST(RedeyeToolRedPupilSearchTest, FindsTheEyeOfATurnedPictureInUprightPixels)
{
    // Stored turned a quarter (EXIF 8): the upright 300 x 200 picture is a
    // stored 200 x 300 one, upright pixel (u, v) at stored (199 - v, u).
    RgbImage upright = Plain(300, 200, kSkin);
    DrawEye(upright, 200, 80, 10);
    const Orientation orientation(8, 200, 300);
    ASSERT_EQ(orientation.StoredX(200, 80), 119u);
    ASSERT_EQ(orientation.StoredY(200, 80), 200u);
    RgbImage stored(200, 300);
    for (int v = 0; v < 200; ++v) {
        for (int u = 0; u < 300; ++u) {
            std::copy_n(upright.At(u, v), 3, stored.At(199 - v, u));
        }
    }
    const std::vector<PupilCircle> pupils = FindRedPupils(RgbToNv12(stored), orientation);
    ASSERT_EQ(pupils.size(), 1u);
    EXPECT_NEAR(pupils[0].nCenterX, 200, 3);
    EXPECT_NEAR(pupils[0].nCenterY, 80, 3);
}

TEST(RedeyeToolRedPupilSearchTest, AnEyeLookingAsideIsFoundWithItsPartnerOnly)
{
    // Looking to the right, each pupil has white sclera on its left only.
    RgbImage pair = Plain(640, 160, kSkin);
    DrawEye(pair, 160, 80, 12, 2.4);
    DrawEye(pair, 480, 82, 12, 2.4);
    const std::vector<PupilCircle> pupils = Search(pair);
    ASSERT_EQ(pupils.size(), 2u);
    EXPECT_NEAR(std::min(pupils[0].nCenterX, pupils[1].nCenterX), 160 + 2.4 * 12, 3);
    EXPECT_NEAR(std::max(pupils[0].nCenterX, pupils[1].nCenterX), 480 + 2.4 * 12, 3);

    RgbImage alone = Plain(320, 160, kSkin);
    DrawEye(alone, 160, 80, 12, 2.4);
    EXPECT_TRUE(Search(alone).empty());
    RgbImage farApart = Plain(1400, 160, kSkin);  // more than 40 radii apart: not a pair of eyes
    DrawEye(farApart, 160, 80, 12, 2.4);
    DrawEye(farApart, 1240, 80, 12, 2.4);
    EXPECT_TRUE(Search(farApart).empty());
}

// Red things that are not eyes: none is taken for a pupil, and `fix --detect`
// changes no pixel.
struct NotAnEye {
    const char* name;
    std::function<RgbImage()> draw;
};

std::vector<NotAnEye> RedThingsThatAreNotEyes()
{
    return {
        {"red lips",
         [] {
             RgbImage image = Plain(320, 200, kSkin);
             FillEllipse(image, 160, 100, 60, 18, {190, 45, 60});
             FillEllipse(image, 160, 100, 50, 2, {110, 30, 40});
             FillDisc(image, 140, 92, 3, kWhite);  // a shine on the lip
             return image;
         }},
        {"a red shirt",
         [] {
             RgbImage image = Plain(320, 240, kSkin);
             FillEllipse(image, 160, 260, 180, 120, {200, 30, 40});
             FillEllipse(image, 120, 200, 8, 30, {150, 20, 30});  // a fold
             FillDisc(image, 160, 190, 6, {235, 235, 230});       // a button
             return image;
         }},
        {"red dots on white",
         [] {
             RgbImage image = Plain(320, 240, {245, 245, 242});
             for (int y = 30; y < 240; y += 60) {
                 for (int x = 30; x < 320; x += 60) {
                     FillDisc(image, x, y, 10, {210, 30, 40});
                 }
             }
             return image;
         }},
        {"shiny red berries on leaves",
         [] {
             RgbImage image = Plain(360, 240, {45, 95, 40});
             const double berries[][2] = {{60, 120}, {150, 118}, {240, 122}, {300, 60}, {100, 190}};
             for (const auto& b : berries) {
                 FillDisc(image, b[0], b[1], 11, {190, 20, 35});
                 FillDisc(image, b[0] - 4, b[1] - 4, 2.5, kWhite);
             }
             return image;
         }},
        {"a red ball on grass",
         [] {
             RgbImage image = Plain(320, 240, {70, 130, 50});
             FillDisc(image, 160, 120, 30, {215, 25, 30});
             FillDisc(image, 150, 108, 5, kWhite);
             return image;
         }},
        {"a red ball on a white table, with its shadow",
         [] {
             RgbImage image = Plain(320, 240, {240, 238, 234});
             FillEllipse(image, 165, 150, 40, 10, {120, 115, 110});
             FillDisc(image, 160, 120, 30, {215, 25, 30});
             FillDisc(image, 150, 108, 5, kWhite);
             return image;
         }},
        {"two red balls side by side on a white floor",
         [] {
             RgbImage image = Plain(480, 200, {240, 238, 234});
             for (double x : {120.0, 360.0}) {
                 FillDisc(image, x, 100, 16, {215, 25, 30});
                 FillDisc(image, x - 5, 94, 3, kWhite);
             }
             return image;
         }},
        {"a stop sign",
         [] {
             RgbImage image = Plain(320, 320, {120, 170, 220});
             FillDisc(image, 160, 160, 84, kWhite);
             FillDisc(image, 160, 160, 78, {200, 20, 30});
             for (int k = 0; k < 4; ++k) {  // S T O P
                 FillEllipse(image, 100 + 40 * k, 160, 12, 22, kWhite);
                 FillEllipse(image, 100 + 40 * k, 160, 5, 14, {200, 20, 30});
             }
             return image;
         }},
        {"skin with red blemishes",
         [] {
             RgbImage image = Plain(320, 240, kSkin);
             const double spots[][3] = {{60, 60, 4}, {150, 80, 6}, {230, 150, 5}, {100, 180, 3}, {270, 60, 7}};
             for (const auto& s : spots) {
                 FillDisc(image, s[0], s[1], s[2] + 3, {215, 140, 130});
                 FillDisc(image, s[0], s[1], s[2], {190, 70, 70});
             }
             FillDisc(image, 150, 78, 1.5, {250, 235, 225});  // a shiny one
             return image;
         }},
        {"pale skin with shiny blemishes in a pink halo",
         [] {
             RgbImage image = Plain(320, 240, {238, 212, 200});
             const double spots[][3] = {{70, 70, 6}, {160, 120, 7}, {250, 80, 5}};
             for (const auto& s : spots) {
                 FillDisc(image, s[0], s[1], 1.6 * s[2], {215, 140, 130});
                 FillDisc(image, s[0], s[1], s[2], {195, 60, 65});
                 FillDisc(image, s[0] - 2, s[1] - 2, 1.5, kWhite);
             }
             return image;
         }},
        {"a red light on a dark panel in a white room",
         [] {
             RgbImage image = Plain(320, 240, {235, 233, 230});
             FillEllipse(image, 160, 120, 70, 25, {30, 30, 32});
             FillDisc(image, 160, 120, 9, {230, 20, 25});
             FillDisc(image, 158, 118, 2, kWhite);
             return image;
         }},
    };
}

TEST(RedeyeToolRedPupilSearchTest, RedThingsThatAreNotEyesAreNotFound)
{
    for (const NotAnEye& c : RedThingsThatAreNotEyes()) {
        const RgbImage image = c.draw();
        ASSERT_GT(StronglyRedPixels(image), 20) << c.name;  // there is red to be fooled by
        EXPECT_TRUE(Search(image).empty()) << c.name;
    }
}

TEST(RedeyeToolRedPupilSearchTest, FixCorrectsADrawnEyeWithoutAFaceAndNothingElse)
{
    REQUIRE_FACE_DETECTION();
    ScratchDir dir;
    RgbImage eye = Plain(360, 240, kSkin);
    DrawEye(eye, 180, 120, 20);
    dir.Write("eye.png", EncodePng(eye));
    const ToolRun fix = RunTool({"fix", dir / "eye.png", "--detect", "-o", dir / "out.png"});
    ASSERT_EQ(fix.exitCode, 0) << fix.err;
    EXPECT_THAT(fix.out, HasSubstr("\n  no face found\n  red pupil search: 1 eye found without a face\n  eye 1 ["));
    EXPECT_THAT(fix.out, HasSubstr("] (found without a face): corrected"));
    EXPECT_THAT(fix.out, HasSubstr("summary: 1 image (0 failed), 0 faces detected, 1 eye: 1 corrected, 0 rejected"));
    const RgbImage after = DecodePng(ReadFileBytes(dir / "out.png"));
    EXPECT_GT(StronglyRedPixels(eye), 1000);
    EXPECT_LT(StronglyRedPixels(after), StronglyRedPixels(eye) / 10);
    // Nothing changed away from the pupil.
    int changedOutside = 0;
    for (int y = 0; y < eye.height; ++y) {
        for (int x = 0; x < eye.width; ++x) {
            const bool near = std::hypot(x - 180, y - 120) <= 20 + 4;
            changedOutside += !near && !std::equal(eye.At(x, y), eye.At(x, y) + 3, after.At(x, y)) ? 1 : 0;
        }
    }
    EXPECT_EQ(changedOutside, 0);
    // --library does what the library alone does: no search for eyes without a face.
    const ToolRun library = RunTool({"fix", dir / "eye.png", "--library", "-o", dir / "library.png"});
    ASSERT_EQ(library.exitCode, 0) << library.err;
    EXPECT_THAT(library.out, HasSubstr("\n  no face found\n  no pixel changed: the PNG is copied unchanged\n"));

    for (const NotAnEye& c : RedThingsThatAreNotEyes()) {
        dir.Write("thing.png", EncodePng(c.draw()));
        const ToolRun run = RunTool({"fix", dir / "thing.png", "--detect", "-o", dir / "thing_out.png"});
        ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
        EXPECT_THAT(run.out, HasSubstr("\n  no face found\n  no pixel changed: the PNG is copied unchanged\n"))
            << c.name;
    }
}

TEST(RedeyeToolRedPupilSearchTest, DetectListsEyesFoundWithoutAFaceInAFileFixReads)
{
    REQUIRE_FACE_DETECTION();
    ScratchDir dir;
    RgbImage strip = Plain(640, 160, kSkin);  // two eyes, cut from a face
    DrawEye(strip, 160, 80, 14);
    DrawEye(strip, 480, 84, 14);
    dir.Write("strip.png", EncodePng(strip));
    const ToolRun detect = RunTool({"detect", dir / "strip.png", "-o", dir / "eyes.json"});
    ASSERT_EQ(detect.exitCode, 0) << detect.err;
    EXPECT_THAT(detect.out, HasSubstr(dir / "strip.png" + ": no face found\n  eye 1 ["));
    EXPECT_THAT(detect.out, HasSubstr("] (found without a face)\n  eye 2 ["));
    EXPECT_THAT(detect.out, HasSubstr("wrote " + dir / "eyes.json" + ": 1 image, 0 faces, 2 eyes\n"));
    const std::vector<uint8_t> file = ReadFileBytes(dir / "eyes.json");
    EXPECT_THAT(std::string(file.begin(), file.end()), HasSubstr("]], \"eye\": \"found without a face\"}"));
    const EyeSet eyes = LoadEyesJson(dir / "eyes.json");
    const std::vector<EyeInput>* listed = EyesFor(eyes, "strip.png");
    ASSERT_NE(listed, nullptr);
    ASSERT_EQ(listed->size(), 2u);
    for (const EyeInput& eye : *listed) {
        EXPECT_TRUE(ContourPolygon::Of(eye.box.box).Contains(eye.box.box.eyePositionX[0] < 320 ? 160 : 480, 82));
    }
    // `fix --eyes` takes them as given eyes.
    const ToolRun fix = RunTool({"fix", dir / "strip.png", "--eyes", dir / "eyes.json", "-o", dir / "out.png"});
    ASSERT_EQ(fix.exitCode, 0) << fix.err;
    EXPECT_THAT(fix.out, HasSubstr("summary: 1 image (0 failed), 2 eyes: 2 corrected"));
}

#endif
