// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Automatic eyes: boxes built around landmark contours, `redeye detect`, and
// `redeye fix --detect`, in builds with and without face detection.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "photo/eyes/eye_boxes.h"
#include "photo/eyes/eyes.h"
#include "photo/eyes/face_detect.h"
#include "photo/correct/outcome.h"
#include "photo/view/portrait.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks the way from a picture to eye boxes: the arithmetic that turns a six-point contour into a
// box, called directly, and the command line, run through RunTool. The command tests work in a
// ScratchDir, run detect or fix, and compare exit code, printed text and files left behind. Builds
// without face detection run the refusal test and skip the detecting ones; builds with it do the
// reverse. The two photo tests also need a folder of real photos, which DetectPhotos runs through
// detect to pair the eyes found with reference eyes.
struct BoxCase {
    const char* name;
    // The order matters: 0 is the left corner, 1 and 2 the upper edge, 3 the right corner, 4 and 5
    // the lower edge, with y growing downwards. Coordinates are signed so that a case can place
    // points outside the picture.
    PixelPoint points[kContourPoints];
    uint32_t width;
    uint32_t height;
    // All four edges are inclusive: left 90 and right 151 make a box 62 pixels wide.
    uint32_t box[4];  // left, top, right, bottom
};

TEST(RedeyeToolEyeBoxTest, BoxesLeaveRoomForThePupilInsideTheImage)
{
    // Worked through for "margins": x runs 100..140 and y 50..60, so the margins give 90..150 and
    // 43..67. Top 43 moves up to the even 42, which makes 26 rows; the 61 columns become 62 by
    // moving the right edge to 151. At the left edge the same steps start at 3 - 10 = -7, and the
    // 62 columns slide to 0..61.
    const BoxCase kCases[] = {
        // 41 x 11 contour: 10 columns (0.25) and 7 rows (0.6) of margin each side, then the left and top made
        // even and the width and height too.
        {"margins", {{100, 55}, {110, 50}, {130, 50}, {140, 55}, {130, 60}, {110, 60}}, 640, 480, {90, 42, 151, 67}},
        // The same eye at the left edge: the box slides inside the image.
        {"left edge", {{3, 55}, {13, 50}, {33, 50}, {43, 55}, {33, 60}, {13, 60}}, 640, 480, {0, 42, 61, 67}},
        // In a 200 x 60 picture the box exceeds a quarter of it and keeps its full margins: `fix` corrects it in a
        // frame of its own.
        {"beyond a quarter of the image", {{70, 25}, {80, 20}, {100, 20}, {110, 25}, {100, 30}, {80, 30}}, 200, 60,
         {60, 12, 121, 37}},
        // A tiny contour still gets a box of at least 10 x 10 pixels.
        {"smallest box", {{50, 50}, {51, 50}, {52, 50}, {53, 50}, {52, 51}, {51, 51}}, 640, 480, {46, 46, 57, 55}},
        // Points outside the picture are clamped into it; the box slides inside the 64 x 64 image.
        {"clamped points", {{-5, 10}, {4, 5}, {10, 5}, {16, 10}, {10, 14}, {4, 14}}, 64, 64, {0, 0, 25, 21}},
        // A 230 x 90 eye keeps its full margins too, though its box exceeds 65536 pixels: `fix` corrects it at a
        // reduced scale.
        {"very large eye", {{1000, 545}, {1060, 500}, {1170, 500}, {1229, 545}, {1170, 589}, {1060, 589}}, 2000, 2000,
         {942, 446, 1287, 643}},
    };
    for (const BoxCase& c : kCases) {
        const SEyeBox box = EyeBoxFromContour(c.points, c.width, c.height);
        // The parentheses around the first vector keep the preprocessor from taking the commas in
        // its braces for macro argument separators.
        EXPECT_EQ((std::vector<uint32_t>{box.left, box.top, box.right, box.bottom}),
                  std::vector<uint32_t>(c.box, c.box + 4))
            << c.name;
        // The contour's x values are expected clamped to 0..width - 1, apart from any move of the
        // box: -5 in the 64-pixel-wide case becomes 0. The comparison is done in long, since -5 as
        // an unsigned number would be a huge column.
        for (int k = 0; k < kContourPoints; ++k) {
            EXPECT_EQ(box.eyePositionX[k],
                      static_cast<uint32_t>(std::min<long>(std::max<long>(c.points[k].x, 0), c.width - 1)))
                << c.name;
        }
    }
}

bool HasFaceDetection()
{
    return FaceDetectionBuiltIn();
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave just the helper and the test would run on.
#define REQUIRE_FACE_DETECTION()                                       \
    if (!HasFaceDetection()) {                                         \
        GTEST_SKIP() << "this build has no face detection (REDEYE_WITH_DLIB=OFF)"; \
    }

// Three requests lead to detection: --detect, fix without eyes, and the detect command. All must
// end with exit code 2 and the same advice, differing in the words before it.
TEST(RedeyeToolNoDetectionTest, AskingForDetectionWithoutItSaysSo)
{
    if (HasFaceDetection()) {
        GTEST_SKIP() << "this build has face detection; the nodlib build runs this test";
    }
    ScratchDir dir;
    dir.Write("in.png", EncodePng(GradientImage(32, 24)));
    const std::string message = "this redeye was built without face detection (dlib): give the eyes with --eyes or "
                                "--eye\n";
    const ToolRun fix = RunTool({"fix", dir / "in.png", "--detect", "-o", dir / "out.png"});
    EXPECT_EQ(fix.exitCode, 2);
    EXPECT_THAT(fix.err, StartsWith("error: --detect: " + message));
    const ToolRun noEyes = RunTool({"fix", dir / "in.png", "-o", dir / "out.png"});
    EXPECT_EQ(noEyes.exitCode, 2);
    EXPECT_THAT(noEyes.err, StartsWith("error: no eyes given, and " + message));
    const ToolRun detect = RunTool({"detect", dir / "in.png", "-o", dir / "eyes.json"});
    EXPECT_EQ(detect.exitCode, 2);
    EXPECT_THAT(detect.err, StartsWith("error: " + message));
    // A refused run leaves nothing behind, neither out.png nor eyes.json.
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"in.png"});
}

TEST(RedeyeToolDetectTest, FindsThePortraitsEyesAndFixesThem)
{
    REQUIRE_FACE_DETECTION();
    ScratchDir dir;
    const Portrait portrait = DrawPortrait();
    dir.Write("portrait.png", EncodePng(portrait.image));
    const ToolRun detect = RunTool({"detect", dir / "portrait.png", "-o", dir / "eyes.json"});
    ASSERT_EQ(detect.exitCode, 0) << detect.err;
    // The / operator binds tighter than +, so the path is joined first and the text is appended to
    // it.
    EXPECT_THAT(detect.out, StartsWith(dir / "portrait.png" + ": 1 face\n  eye 1 ["));
    EXPECT_THAT(detect.out, HasSubstr("] (face 1, right eye)\n  eye 2 ["));
    EXPECT_THAT(detect.out, HasSubstr("wrote " + dir / "eyes.json" + ": 1 image, 1 face, 2 eyes\n"));
    const EyeSet eyes = LoadEyesJson(dir / "eyes.json");
    // The eyes file is keyed by the bare file name, although detect was given the full path.
    const std::vector<EyeInput>* found = EyesFor(eyes, "portrait.png");
    // These two checks are ASSERTs because the loop below dereferences the pointer and indexes two
    // entries.
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The drawn eye's contour centre, within a quarter of the eye's 56-pixel width.
        const SEyeBox& truth = portrait.eyes[i];
        const SEyeBox& box = (*found)[i].box.box;
        double cx = 0;
        double cy = 0;
        double trueX = 0;
        double trueY = 0;
        for (int k = 0; k < kContourPoints; ++k) {
            // Adding a sixth of each of the kContourPoints points gives the mean point of the
            // contour.
            cx += box.eyePositionX[k] / 6.0;
            cy += box.eyePositionY[k] / 6.0;
            trueX += truth.eyePositionX[k] / 6.0;
            trueY += truth.eyePositionY[k] / 6.0;
        }
        // The limit is 14 pixels between the two mean points.
        EXPECT_LT(std::hypot(cx - trueX, cy - trueY), 56.0 / 4) << "eye " << i;
        // Points 0 and 3 are the drawn eye's corners, so the detected box must reach past both of
        // them.
        EXPECT_TRUE(box.left < truth.eyePositionX[0] && box.right > truth.eyePositionX[3]) << "eye " << i;
    }

    // The eyes file drives `fix`; --detect gets the same eyes by itself.
    const ToolRun byFile = RunTool({"fix", dir / "portrait.png", "--eyes", dir / "eyes.json", "-o", dir / "a.png"});
    const ToolRun byDetect = RunTool(
        {"fix", dir / "portrait.png", "--detect", "-o", dir / "b.png", "--side-by-side", dir / "sbs.png"});
    ASSERT_EQ(byDetect.exitCode, 0) << byDetect.err;
    EXPECT_THAT(byDetect.out, HasSubstr(" -> " + dir / "b.png" + "\n  detected 1 face\n  eye 1 ["));
    // The detected boxes differ from the drawn ones, and the library leaves more of the pupil's red rim.
    EXPECT_THAT(byDetect.out, ContainsRegex("] \\(face 1, right eye\\): (partly )?corrected[^\n]*\n  eye 2 \\["));
    EXPECT_THAT(byDetect.out, ContainsRegex("] \\(face 1, left eye\\): (partly )?corrected[^\n]*\n"));
    EXPECT_THAT(byDetect.out, HasSubstr("summary: 1 image (0 failed), 1 face detected, 2 eyes: "));
    EXPECT_THAT(byDetect.out, HasSubstr(", 0 rejected;"));
    // Equal bytes show that passing the eyes through the JSON file changes nothing in the
    // corrected picture.
    EXPECT_EQ(ReadFileBytes(dir / "b.png"), ReadFileBytes(dir / "a.png"));
    // Without given eyes, fix finds them: --detect is the default.
    const ToolRun byDefault = RunTool({"fix", dir / "portrait.png", "-o", dir / "c.png"});
    ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
    EXPECT_EQ(ReadFileBytes(dir / "c.png"), ReadFileBytes(dir / "b.png"));
    // The side-by-side picture outlines the face.
    const RgbImage sbs = DecodePng(ReadFileBytes(dir / "sbs.png"));
    int violet = 0;
    for (size_t i = 0; i < sbs.rgb.size(); i += 3) {
        // Counts pixels of one exact outline colour. PNG is lossless, so no tolerance is needed,
        // and a count leaves the exact position of the outline open.
        violet += sbs.rgb[i] == 190 && sbs.rgb[i + 1] == 80 && sbs.rgb[i + 2] == 255 ? 1 : 0;
    }
    EXPECT_GT(violet, 400);
}

// Finding no face is a success, not an error: the exit code is 0 and the picture is still listed,
// with an empty array of eyes.
TEST(RedeyeToolDetectTest, NoFaceGivesNoEyesAndSaysSo)
{
    REQUIRE_FACE_DETECTION();
    ScratchDir dir;
    dir.Write("plain.png", EncodePng(GradientImage(160, 120)));
    const ToolRun detect = RunTool({"detect", dir / "plain.png", "-o", dir / "eyes.json"});
    ASSERT_EQ(detect.exitCode, 0) << detect.err;
    EXPECT_EQ(detect.out, dir / "plain.png" + ": no face found\nwrote " + dir / "eyes.json" +
                              ": 1 image, 0 faces, 0 eyes\n");
    const EyeSet eyes = LoadEyesJson(dir / "eyes.json");
    ASSERT_TRUE(eyes.byImage);
    // Checked with ASSERT first, because at() throws when the key is absent.
    ASSERT_EQ(eyes.images.count("plain.png"), 1u);
    EXPECT_TRUE(eyes.images.at("plain.png").empty());
    const ToolRun fix = RunTool({"fix", dir / "plain.png", "--detect", "-o", dir / "out.png"});
    ASSERT_EQ(fix.exitCode, 0) << fix.err;
    EXPECT_THAT(fix.out, HasSubstr(" -> " + dir / "out.png" +
                                   "\n  no face found\n  no pixel changed: the PNG is copied unchanged\n"
                                   "summary: 1 image (0 failed), 0 faces detected, 0 eyes: "));
}

// The eyes file lists portrait.png but not plain.png, so one run shows both sides: listed eyes are
// taken as given, and --detect serves the picture the file does not name.
TEST(RedeyeToolDetectTest, GivenEyesWinOverDetection)
{
    REQUIRE_FACE_DETECTION();
    ScratchDir dir;
    const Portrait portrait = DrawPortrait();
    dir.Write("portrait.png", EncodePng(portrait.image));
    dir.Write("plain.png", EncodePng(GradientImage(160, 120)));
    // The two raw strings are adjacent literals, which the compiler joins before std::string sees
    // them.
    dir.Write("eyes.json", std::string(R"({"images": {"portrait.png": [{"box": [202, 198, 262, 232], "contour": )"
                                       R"([[204, 215], [218, 202], [246, 202], [260, 215], [246, 228], [218, 228]]}]}})"));
    const ToolRun run = RunTool({"fix", dir / "portrait.png", dir / "plain.png", "--eyes", dir / "eyes.json",
                                 "--detect", "-o", dir / "out/", "-j", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The eye line follows the output name directly, with no "detected 1 face" line and no "(face
    // 1, ...)" label, which shows that the given eyes were used. The next picture's line must come
    // straight after it.
    EXPECT_THAT(run.out, HasSubstr("out/portrait.png\n  eye 1 [202, 198, 262, 232]: corrected, finished and darkened\n" + dir / "plain.png"));
    EXPECT_THAT(run.out, HasSubstr("out/plain.png\n  no face found\n"));
}

TEST(RedeyeToolDetectTest, AFileNameThatIsNotUtf8FailsThatInputOnly)
{
    REQUIRE_FACE_DETECTION();
    ScratchDir dir;
    // The hex escape ends at the dot, which is no hex digit. In UTF-8 the byte E9 starts a
    // three-byte character, and a dot cannot continue it.
    const std::string latin1 = "caf\xE9.png";  // "café" in Latin-1: no JSON string can hold it
    dir.Write(latin1, EncodePng(GradientImage(64, 48)));
    dir.Write("plain.png", EncodePng(GradientImage(64, 48)));
    // The bad name comes first, so the good picture after it shows that the run goes on. The exit
    // code is still 1.
    const ToolRun run = RunTool({"detect", dir / latin1, dir / "plain.png", "-o", dir / "eyes.json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "error: " + dir / latin1 +
                           ": the file name is not valid UTF-8, so the eyes file cannot list it: rename the file\n");
    EXPECT_THAT(run.out, HasSubstr("wrote " + dir / "eyes.json" + ": 1 image, 0 faces, 0 eyes\n"));
    EXPECT_EQ(LoadEyesJson(dir / "eyes.json").images.count("plain.png"), 1u);
}

TEST(RedeyeToolDetectTest, AMissingLandmarkModelIsNamed)
{
    REQUIRE_FACE_DETECTION();
    ScratchDir dir;
    dir.Write("in.png", EncodePng(GradientImage(32, 24)));
    // The path of the missing model must appear in the message, and no eyes file may be written.
    const ToolRun run = RunTool(
        {"detect", dir / "in.png", "-o", dir / "eyes.json", "--landmarks", dir / "none.dat"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "error: the landmark model " + dir / "none.dat" +
                           " is missing: install the Debian package libdlib-data or give --landmarks FILE\n");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"in.png"});
}

// The model is loaded before any picture is handled: standard output stays empty and out.png is
// not created. The reason after the last colon is left open.
TEST(RedeyeToolDetectTest, AFileThatIsNoLandmarkModelIsRefusedBeforeAnyPicture)
{
    REQUIRE_FACE_DETECTION();
    ScratchDir dir;
    dir.Write("in.png", EncodePng(GradientImage(32, 24)));
    dir.Write("text.dat", std::vector<uint8_t>{'n', 'o', ' ', 'm', 'o', 'd', 'e', 'l', '\n'});
    const ToolRun run =
        RunTool({"fix", dir / "in.png", "--detect", "-o", dir / "out.png", "--landmarks", dir / "text.dat"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("error: " + dir / "text.dat" + ": not a dlib landmark model: "));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.png", "text.dat"}));
}

// ---- Real photos, for local evaluation: never part of the tree -------------

std::string PhotosDir()
{
    // A variable that is set but empty counts as unset.
    const char* fromEnvironment = std::getenv("REDEYE_PHOTOS_DIR");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    // lexically_normal folds the ".." as text without touching the disk, so it works for a folder
    // that does not exist: /src/redeye/../shared/photos becomes /src/shared/photos.
    return (std::filesystem::path(REDEYE_SOURCE_DIR) / ".." / "shared" / "photos").lexically_normal().string();
}

struct ReferenceEye {
    std::string file;
    // Same point order as in SEyeBox, so the tests can copy or compare index by index.
    PixelPoint points[kContourPoints];
};

// The rows of eye_landmarks.tsv: file, face, eye, box (4), p1..p6 "x,y", source.
std::vector<ReferenceEye> ReadReferenceEyes(const std::string& path)
{
    std::vector<ReferenceEye> eyes;
    std::ifstream in(path);
    std::string line;
    // Drops the header row. A file that cannot be opened yields an empty list.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; std::getline(fields, field, '\t');) {
            f.push_back(field);
        }
        // 13 fields are 3 names, 4 box values and 6 points; the source column may be missing.
        // Blank and shorter rows are passed over.
        if (f.size() < 13) {
            continue;
        }
        ReferenceEye eye;
        eye.file = f[0];
        for (int k = 0; k < kContourPoints; ++k) {
            const std::string& p = f[static_cast<size_t>(7 + k)];
            // The points start at field 7, after the names and the box. For "204,215" the first
            // atol stops at the comma and gives 204; the second starts behind it and gives 215.
            eye.points[k] = {std::atol(p.c_str()), std::atol(p.c_str() + p.find(',') + 1)};
        }
        eyes.push_back(eye);
    }
    return eyes;
}

// `redeye detect` over some of the photos: the eyes it wrote, and the
// reference eyes of those photos. False (the test skipped) without the photos.
bool DetectPhotos(const std::vector<std::string>& files, const ScratchDir& scratch, EyeSet& eyes,
                  std::vector<ReferenceEye>& reference)
{
    const std::string dir = PhotosDir();
    if (!std::filesystem::is_regular_file(dir + "/eye_landmarks.tsv")) {
        return false;
    }
    // Matches are appended in the order of the table, not of files, so callers pass an empty list.
    for (const ReferenceEye& ref : ReadReferenceEyes(dir + "/eye_landmarks.tsv")) {
        if (std::find(files.begin(), files.end(), ref.file) != files.end()) {
            reference.push_back(ref);
        }
    }
    std::vector<std::string> args = {"detect"};
    for (const std::string& f : files) {
        args.push_back(dir + "/" + f);
    }
    args.insert(args.end(), {"-o", scratch / "eyes.json"});
    const ToolRun run = RunTool(args);
    // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which does not compile
    // in a function returning bool.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    eyes = LoadEyesJson(scratch / "eyes.json");
    return true;
}

TEST(RedeyeToolDetectPhotosTest, FindsTheReferenceEyesOfRealPhotos)
{
    REQUIRE_FACE_DETECTION();
    ScratchDir scratch;
    // A group snapshot with three small faces (eyes about 22 pixels wide) and a close-up.
    const std::vector<std::string> files = {"leimao_sample_4.jpg", "ancamihai_14.jpg"};
    EyeSet eyes;
    std::vector<ReferenceEye> reference;
    if (!DetectPhotos(files, scratch, eyes, reference)) {
        GTEST_SKIP() << "no photos at " << PhotosDir() << " (set REDEYE_PHOTOS_DIR to a folder with eye_landmarks.tsv)";
    }
    int checked = 0;
    for (const ReferenceEye& ref : reference) {
        ++checked;
        double rx = 0;
        double ry = 0;
        for (const PixelPoint& p : ref.points) {
            rx += p.x / 6.0;
            ry += p.y / 6.0;
        }
        // Corner to corner, the measure for the tolerance below.
        const double width = static_cast<double>(ref.points[3].x - ref.points[0].x);
        // Starts above any distance within a photo, so the first eye always replaces it.
        double nearest = 1e9;
        bool inside = false;
        for (const EyeInput& eye : eyes.images.at(ref.file)) {
            double cx = 0;
            double cy = 0;
            for (int k = 0; k < kContourPoints; ++k) {
                cx += eye.box.box.eyePositionX[k] / 6.0;
                cy += eye.box.box.eyePositionY[k] / 6.0;
            }
            // inside is overwritten together with nearest, so it describes the closest eye and not
            // just any box that happens to cover the point.
            if (std::hypot(cx - rx, cy - ry) < nearest) {
                nearest = std::hypot(cx - rx, cy - ry);
                inside = eye.box.box.left <= static_cast<uint32_t>(rx) && static_cast<uint32_t>(rx) <= eye.box.box.right &&
                         eye.box.box.top <= static_cast<uint32_t>(ry) && static_cast<uint32_t>(ry) <= eye.box.box.bottom;
            }
        }
        // The tolerance scales with the eye: for one 22 pixels wide it is 4.4 pixels.
        EXPECT_LT(nearest, 0.2 * width) << ref.file << " eye at " << rx << "," << ry;
        EXPECT_TRUE(inside) << ref.file << " eye at " << rx << "," << ry;
    }
    // Guards against an empty pass: with no reference rows the loop would check nothing. The 8 are
    // the 6 and 2 eyes below, whose counts also rule out surplus detections.
    EXPECT_EQ(checked, 8);
    EXPECT_EQ(eyes.images.at("leimao_sample_4.jpg").size(), 6u);
    EXPECT_EQ(eyes.images.at("ancamihai_14.jpg").size(), 2u);
}

TEST(RedeyeToolDetectPhotosTest, FindsTheRedPupilsOfPhotosWithoutAFace)
{
    REQUIRE_FACE_DETECTION();
    ScratchDir scratch;
    // An eye close-up and a strip of two eyes, where the face finder finds no face.
    const std::vector<std::string> files = {"alinamihut_redeye2.png", "loredana_red2.jpg"};
    EyeSet eyes;
    std::vector<ReferenceEye> reference;
    if (!DetectPhotos(files, scratch, eyes, reference)) {
        GTEST_SKIP() << "no photos at " << PhotosDir() << " (set REDEYE_PHOTOS_DIR to a folder with eye_landmarks.tsv)";
    }
    const std::string dir = PhotosDir();
    int checked = 0;
    for (const ReferenceEye& ref : reference) {
        ++checked;
        // One listed eye, its pupil (the middle of its hexagon) inside the reference contour.
        SEyeBox contour{};
        for (int k = 0; k < kContourPoints; ++k) {
            contour.eyePositionX[k] = static_cast<uint32_t>(ref.points[k].x);
            contour.eyePositionY[k] = static_cast<uint32_t>(ref.points[k].y);
        }
        int inside = 0;
        for (const EyeInput& eye : eyes.images.at(ref.file)) {
            // The middle between the corners in x and between an upper and a lower point in y. A
            // hexagon with corners at x 204 and 260 and edges at y 202 and 228 gives (232, 215).
            const double cx = (eye.box.box.eyePositionX[0] + eye.box.box.eyePositionX[3]) / 2.0;
            const double cy = (eye.box.box.eyePositionY[1] + eye.box.box.eyePositionY[4]) / 2.0;
            inside += ContourPolygon::Of(contour).Contains(cx, cy) ? 1 : 0;
        }
        // Exactly one: 0 means a missed pupil, 2 means the same pupil was listed twice.
        EXPECT_EQ(inside, 1) << ref.file << " eye " << checked;
    }
    EXPECT_EQ(checked, 3);
    for (const std::string& f : files) {
        // The first photo holds two eyes and the second one. The totals catch extra eyes lying
        // outside the reference contours, which the loop above cannot see.
        EXPECT_EQ(eyes.images.at(f).size(), f == files[0] ? 2u : 1u) << f;
    }
    // And fix corrects them.
    std::vector<std::string> fix = {"fix"};
    for (const std::string& f : files) {
        fix.push_back(dir + "/" + f);
    }
    // The trailing slash names a folder, as the run has two inputs.
    fix.insert(fix.end(), {"--detect", "-o", scratch / "out/"});
    const ToolRun fixed = RunTool(fix);
    ASSERT_EQ(fixed.exitCode, 0) << fixed.err;
    EXPECT_THAT(fixed.out, HasSubstr("3 eyes: 3 corrected, 0 rejected"));
}

}  // namespace

#endif
