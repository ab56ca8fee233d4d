// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The redeye command run in-process: outputs, per-eye reports, errors, batches, the demo.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "photo/eyes/eyes.h"
#include "photo/format/nv12.h"
#include "photo/view/portrait.h"
#include "photo/correct/removal.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One eye as the eyes file spells it: the box as left, top, right, bottom, then the contour as [x,
// y] pairs. The portrait's first eye starts {"box": [202, 198, 262, 232], "contour": [[ and so on.
std::string EyeJson(const SEyeBox& b)
{
    std::string json = "{\"box\": [" + std::to_string(b.left) + ", " + std::to_string(b.top) + ", " +
                       std::to_string(b.right) + ", " + std::to_string(b.bottom) + "], \"contour\": [";
    // Exactly six points: the tool refuses a contour of any other length, as the case with five
    // points below shows. The first point gets no comma before it.
    for (int k = 0; k < 6; ++k) {
        json +=
            (k == 0 ? "[" : ", [") + std::to_string(b.eyePositionX[k]) + ", " + std::to_string(b.eyePositionY[k]) + "]";
    }
    return json + "]}";
}

// The form without file names, whose eyes apply to whatever input is given; the batch test writes
// the other form, which lists eyes under each picture's name. No eyes give {"eyes": []}, which is
// still valid JSON.
std::string EyesJson(const std::vector<SEyeBox>& eyes)
{
    std::string json = "{\"eyes\": [";
    for (size_t i = 0; i < eyes.size(); ++i) {
        json += (i == 0 ? "" : ", ") + EyeJson(eyes[i]);
    }
    return json + "]}";
}

// Both ends belong to the box: from left 202 to right 262 are 61 columns, not 60. The casts keep
// the comparison between signed numbers, as x and y are.
bool InsideBox(const SEyeBox& b, int x, int y)
{
    return x >= static_cast<int>(b.left) && x <= static_cast<int>(b.right) && y >= static_cast<int>(b.top) &&
           y <= static_cast<int>(b.bottom);
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    return ReadFileBytes(path);
}

// Each test gets a fixture of its own, so a fresh scratch folder holding portrait.png and
// eyes.json. A test may change or add files without another one seeing it.
class RedeyeToolFixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_portrait = DrawPortrait();
        // PNG loses nothing, so tests can compare an output's pixels with m_portrait.image
        // directly instead of decoding this file again.
        m_dir.Write("portrait.png", EncodePng(m_portrait.image));
        m_dir.Write("eyes.json", EyesJson(m_portrait.eyes));
    }

    // Counts from 0 while the reports count from 1: Eye(0) is the report's "eye 1". The index is
    // not checked, and the portrait has two eyes.
    const SEyeBox& Eye(int i) const { return m_portrait.eyes[static_cast<size_t>(i)]; }

    Portrait m_portrait;
    ScratchDir m_dir;
};

// Calls the library without the command around it, so a failure here points at the correction and
// not at reading, writing or reporting.
TEST_F(RedeyeToolFixTest, LibraryCorrectsThePortraitsPupilsInChromaOnly)
{
    Nv12Frame frame = RgbToNv12(m_portrait.image);
    // RemoveRedEyes corrects the frame in place, so the comparison needs a copy taken first.
    const Nv12Frame before = frame;
    FrameResult result;
    {
        // The sink is declared before the remover and so is destroyed after it, which keeps it in
        // place for the remover's whole life. The result is declared outside the block to outlast
        // both.
        const ToolLogSink sink;
        RedeyeRemove remover;
        result = RemoveRedEyes(remover, frame, m_portrait.eyes);
    }
    ASSERT_TRUE(result.accepted);
    // Has to stop the test when it fails, because the loop over the eyes below indexes the results
    // without checking.
    ASSERT_EQ(result.eyes.size(), 2u);
    // The luma plane comes first in the frame, one byte per pixel: 640 x 480 = 307200 bytes, none
    // of which may change. The test against the vector's size keeps the index within it.
    for (size_t i = 0; i < frame.bytes.size() && i < static_cast<size_t>(frame.width) * frame.height; ++i) {
        ASSERT_EQ(frame.bytes[i], before.bytes[i]) << "luma byte " << i;
    }
    for (int e = 0; e < 2; ++e) {
        EXPECT_EQ(result.eyes[e].outcome, EyeOutcome::Corrected) << e;
        const SEyeBox& b = Eye(e);
        // For the first eye cx = (202 + 262) / 2 = 232 and cy = (198 + 232) / 2 = 215, so the
        // block looked at holds pixel (236, 219).
        const uint32_t cx = (b.left + b.right) / 2;
        const uint32_t cy = (b.top + b.bottom) / 2;
        // A block in the pupil below and right of the centre, away from the highlight.
        const size_t chroma = frame.ChromaOffset(cx + 4, cy + 4);
        // The offset is that of the U byte, and V follows it. A high V is red; without this check,
        // a pupil that was grey from the start would pass the two below.
        EXPECT_GT(before.bytes[chroma + 1], 190) << "the pupil starts red";
        // 128 is neutral in both chroma bytes, so staying within 30 of it means the pupil has
        // become nearly grey.
        EXPECT_LT(std::abs(frame.bytes[chroma] - 128), 30) << e;
        EXPECT_LT(std::abs(frame.bytes[chroma + 1] - 128), 30) << e;
    }
}

TEST_F(RedeyeToolFixTest, PngKeepsEveryPixelOutsideTheCorrectedPupils)
{
    const ToolRun run = RunTool({"fix", m_dir / "portrait.png", "--eyes", m_dir / "eyes.json", "-o", m_dir / "out.png",
                                 "--side-by-side", m_dir / "sbs.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The report is compared in full up to the summary. The rest is taken from the output itself,
    // so that its wording is left open; should there be no summary, substr throws and the test
    // fails.
    EXPECT_EQ(run.out, m_dir / "portrait.png" + " -> " + m_dir / "out.png\n" +
                           "  eye 1 [202, 198, 262, 232]: corrected, finished and darkened\n"
                           "  eye 2 [378, 198, 438, 232]: corrected, finished and darkened\n" +
                           run.out.substr(run.out.find("summary:")));
    const RgbImage out = DecodePng(ReadBytes(m_dir / "out.png"));
    const RgbImage& in = m_portrait.image;
    ASSERT_EQ(out.width, in.width);
    int changed = 0;
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            const uint8_t* a = in.At(x, y);
            const uint8_t* b = out.At(x, y);
            // Compares the three colour bytes of one pixel in the input and the output.
            if (std::equal(a, a + 3, b)) {
                continue;
            }
            ++changed;
            // Stops at the first stray pixel instead of reporting thousands. Being in either box
            // is enough, whichever eye it belongs to.
            ASSERT_TRUE(InsideBox(Eye(0), x, y) || InsideBox(Eye(1), x, y)) << x << "," << y;
        }
    }
    // Guards against an output that is just the input, which the loop would accept. Each box holds
    // 61 x 35 = 2135 pixels, so this asks for a good part of the pupils and not for whole boxes.
    EXPECT_GT(changed, 400);
    const RgbImage sbs = DecodePng(ReadBytes(m_dir / "sbs.png"));
    // Before and after side by side with a gap of 8 pixels: 2 x 640 + 8 = 1288.
    EXPECT_EQ(sbs.width, 2 * in.width + 8);
    EXPECT_GT(sbs.height, in.height);  // the enlarged eyes below
    // The exact list of names also shows that no temporary file stays behind after writing.
    EXPECT_EQ(m_dir.Entries(), (std::set<std::string>{"eyes.json", "out.png", "portrait.png", "sbs.png"}));
}

TEST_F(RedeyeToolFixTest, JpegKeepsItsChromaSubsampling)
{
    RgbImage image = m_portrait.image;
    // Replaces whatever JPEG details the picture had. Factors of 1 x 1 for the first component ask
    // for chroma at full size, the 4:4:4 of the file's name.
    image.jpeg = JpegInfo{};
    image.jpeg->sampH[0] = 1;
    image.jpeg->sampV[0] = 1;
    // A high quality, so that compression hardly alters the pupils the tool has to find.
    m_dir.Write("p444.jpg", EncodeJpeg(image, 98));
    // Without -o the output goes beside the input, with _fixed before the extension: p444.jpg
    // gives p444_fixed.jpg.
    const ToolRun run = RunTool({"fix", m_dir / "p444.jpg", "--eyes", m_dir / "eyes.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out,
                HasSubstr("p444_fixed.jpg\n  eye 1 [202, 198, 262, 232]: corrected, finished and darkened\n"));
    const RgbImage out = DecodeJpeg(ReadBytes(m_dir / "p444_fixed.jpg"));
    // Has to hold before the two lines below reach into the optional.
    ASSERT_TRUE(out.jpeg.has_value());
    EXPECT_EQ(out.jpeg->sampH[0], 1);
    EXPECT_EQ(out.jpeg->sampV[0], 1);
    EXPECT_EQ(out.width, 640);
}

TEST_F(RedeyeToolFixTest, RawNv12FramesKeepEveryByteTheLibraryLeaves)
{
    // A pitch wider than the width, as camera buffers have.
    const Nv12Frame packed = RgbToNv12(m_portrait.image);
    // Width, height and pitch: each row takes 656 bytes, of which the last 16 hold no pixel. Code
    // that took the width for the pitch would drift by 16 bytes a row.
    Nv12Frame frame = MakeNv12Frame({640, 480, 656});
    for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            // Copied through both frames' own offsets, since the rows start at different places:
            // row 2 at byte 1280 in the packed frame, at byte 1312 in this one.
            frame.bytes[frame.LumaOffset(x, y)] = packed.bytes[packed.LumaOffset(x, y)];
        }
    }
    // One chroma row serves two rows of pixels, so every second y is enough.
    for (uint32_t y = 0; y < 480; y += 2) {
        for (uint32_t x = 0; x < 640; ++x) {
            // The offset leads to the U byte of x's pair, and x & 1 adds the step to V. For x = 5
            // that is the pair of columns 4 and 5, and its second byte.
            frame.bytes[frame.ChromaOffset(x, y) + (x & 1)] = packed.bytes[packed.ChromaOffset(x, y) + (x & 1)];
        }
    }
    m_dir.Write("frame.nv12", frame.bytes);
    const ToolRun run = RunTool(
        {"fix", m_dir / "frame.nv12", "--nv12", "640x480:656", "--eyes", m_dir / "eyes.json", "-o", m_dir / "out.yuv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // For a raw frame the line ends at "corrected", without the "finished and darkened" that PNG
    // and JPEG outputs report. The pitch is repeated, because the output keeps the input's layout.
    EXPECT_THAT(run.out, HasSubstr("out.yuv (NV12 640x480, pitch 656)\n  eye 1 [202, 198, 262, 232]: corrected\n"));
    const std::vector<uint8_t> out = ReadBytes(m_dir / "out.yuv");
    // Has to hold first: the loop below uses the output's length to index the input frame.
    ASSERT_EQ(out.size(), frame.bytes.size());
    size_t differing = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != frame.bytes[i]) {
            ++differing;
            ASSERT_GE(i, size_t{640} * 480) << "only chroma changes";
        }
    }
    EXPECT_GT(differing, 100u);

    // An eye the library skips leaves the frame as it was, byte for byte; as PNG it is the plain conversion.
    const ToolRun skip = RunTool({"fix", m_dir / "frame.nv12", "--nv12", "640x480:656", "--eye",
                                  "0,0,3,3:0,0,1,0,2,0,3,0,3,3,0,3", "-o", m_dir / "same.nv12"});
    // An eye that is left alone is no failure: the command succeeds and still writes its output.
    ASSERT_EQ(skip.exitCode, 0) << skip.err;
    // The whole file is compared, so the bytes at the end of each row that hold no pixel have to
    // survive too.
    EXPECT_EQ(ReadBytes(m_dir / "same.nv12"), frame.bytes);
    ASSERT_EQ(RunTool({"fix", m_dir / "frame.nv12", "--nv12", "640x480:656", "--eye", "0,0,3,3:0,0,1,0,2,0,3,0,3,3,0,3",
                       "-o", m_dir / "same.png"})
                  .exitCode,
              0);
    // Compares pixels, not files: writing a raw frame as PNG has to add nothing to the plain
    // conversion.
    EXPECT_EQ(DecodePng(ReadBytes(m_dir / "same.png")).rgb, Nv12ToRgb(frame, 640, 480).rgb);
}

TEST_F(RedeyeToolFixTest, ReportsShowWhereAnEyeWasRejectedAndTheLibrarysLines)
{
    SEyeBox outside = Eye(1);
    // Moves one contour point 5 pixels past the right edge: 438 + 5 = 443, the x that the
    // library's error line below reports for EyePosition[2].
    outside.eyePositionX[2] = outside.right + 5;
    const std::string eyes = "{\"eyes\": [" + EyeJson(Eye(0)) + ", " + EyeJson(outside) + "]}";
    m_dir.Write("two.json", eyes);
    const ToolRun quiet = RunTool({"fix", m_dir / "portrait.png", "--eyes", m_dir / "two.json"});
    // A rejected eye is reported but does not make the run fail; only the summary and the eye's
    // own line tell of it.
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_THAT(quiet.out, HasSubstr("  eye 1 [202, 198, 262, 232]: corrected, finished and darkened\n"
                                     "  eye 2 [378, 198, 438, 232]: rejected at contour points\n"
                                     "    E D002100 RedeyeRemove: eye vertex error! EyePosition[2]=(443, 202)\n"
                                     "summary: 1 image (0 failed), 2 eyes: 1 corrected, 1 rejected (1 at contour "
                                     "points); "));
    // The library's error line shows at the default level, its info lines do not.
    EXPECT_THAT(quiet.out, Not(HasSubstr("RedEye rect")));
    const ToolRun chatty =
        RunTool({"fix", m_dir / "portrait.png", "--eyes", m_dir / "two.json", "--log-level", "info"});
    // The library's lines stand under the eye they belong to. They say "Eye num 1" although the
    // file holds two eyes, and this text fixes their order and indentation.
    EXPECT_THAT(chatty.out, HasSubstr("  eye 1 [202, 198, 262, 232]: corrected, finished and darkened\n"
                                      "    I D002100 RedeyeRemove: Eye num 1, image size (640, 480), pitch=640\n"
                                      "    I D002100 RedeyeRemove: RedEye rect: l,t(202, 198), r,b(261, 231)\n"));
    const ToolRun none = RunTool({"fix", m_dir / "portrait.png", "--eyes", m_dir / "two.json", "--log-level", "none"});
    // Level none silences the library only. Where the eye was rejected is the tool's own finding,
    // so it stays in the report.
    EXPECT_THAT(none.out, Not(HasSubstr("RedeyeRemove:")));
    EXPECT_THAT(none.out, HasSubstr("rejected at contour points\n"));
}

// Needs a picture larger than the portrait, so it does without the fixture.
TEST(RedeyeToolFixReportTest, ABoxLargerThanTheDetectorTakesGoesAtAReducedScaleAndSaysSo)
{
    ScratchDir dir;
    dir.Write("in.png", EncodePng(GradientImage(1200, 1200)));
    // 300 x 300 = 90000 pixels: the box check lets it pass (a quarter of each side), the detector's patch does not,
    // so the tool halves it; a gradient holds no red pupil, and the library says so at stage 1.
    const ToolRun run = RunTool({"fix", dir / "in.png", "--eye",
                                 "100,100,399,399:110,250,180,120,320,120,390,250,320,380,180,380", "-o",
                                 dir / "out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The report gives the box as the user wrote it, in the full picture's coordinates, although
    // the library worked on half of it: 150 x 150 = 22500 pixels.
    EXPECT_THAT(run.out, HasSubstr("  eye 1 [100, 100, 399, 399]: rejected at stage 1 (eye mask) at 1/2 scale\n"));
    EXPECT_THAT(run.out, HasSubstr("1 rejected (1 at stage 1 (eye mask)); "));
}

TEST_F(RedeyeToolFixTest, DebugOverlayDrawsTheBoxAndIsSwitchedOffAfterwards)
{
    // The command runs inside the test's process and shares its environment, so the check after
    // the run means something only if the variable was unset before it.
    ASSERT_EQ(std::getenv("VENDOR_CAMERA_REDEYEREMOVE_DEBUG"), nullptr);
    const ToolRun run = RunTool(
        {"fix", m_dir / "portrait.png", "--eyes", m_dir / "eyes.json", "--debug-overlay", "-o", m_dir / "debug.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A variable left set would reach the tests that run after this one in the same process.
    EXPECT_EQ(std::getenv("VENDOR_CAMERA_REDEYEREMOVE_DEBUG"), nullptr);
    const RgbImage out = DecodePng(ReadBytes(m_dir / "debug.png"));
    // The top left corner of the first eye's box, pixel (202, 198), which is white only because
    // the overlay draws the box there.
    const uint8_t* corner = out.At(static_cast<int>(Eye(0).left), static_cast<int>(Eye(0).top));
    EXPECT_EQ(std::vector<uint8_t>(corner, corner + 3), (std::vector<uint8_t>{255, 255, 255}));
}

// One failing command line with what it needs and what it must say. The table fills the fields by
// position, so their order is part of it.
struct ErrorCase {
    const char* name;
    // Gets the case's own fresh folder and writes the input files there, before the arguments are
    // expanded.
    std::function<void(const ScratchDir&)> setUp;
    std::vector<std::string> args;  // "@" stands for the scratch directory
    int exitCode;
    std::string message;  // expected in err, with "@" for the scratch directory
};

// Replaces "@" wherever it stands, unlike a prefix, since a message can name several paths: the
// two-inputs case has three. No case can therefore use a literal "@".
std::string Expand(const std::string& text, const ScratchDir& dir)
{
    std::string out;
    for (char c : text) {
        out += c == '@' ? dir.Path() : std::string(1, c);
    }
    return out;
}

TEST_F(RedeyeToolFixTest, BadInputsFailClearlyAndWriteNothing)
{
    // Noise hardly compresses, which keeps both files longer than the 300 and 900 bytes that the
    // truncated cases cut them to.
    const std::vector<uint8_t> png = EncodePng(NoiseImage(32, 24));
    const std::vector<uint8_t> jpeg = EncodeJpeg(NoiseImage(64, 48), 90);
    // A valid eye for these small pictures, box and contour well inside 32 x 24, so that a case
    // fails for the reason it names and not because of the eye.
    const std::string eye = "2,2,9,9:2,5,4,2,7,2,9,5,7,8,4,8";
    const ErrorCase kCases[] = {
        {"missing input",
         [](const ScratchDir&) {},
         {"fix", "@/missing.png", "--eye", eye, "-o", "@/out.png"},
         1,
         "error: @/missing.png: cannot read: No such file or directory\n"},
        {"truncated PNG",
         [&](const ScratchDir& d) { d.Write("in.png", std::vector<uint8_t>(png.begin(), png.begin() + 300)); },
         {"fix", "@/in.png", "--eye", eye, "-o", "@/out.png"},
         1,
         "error: @/in.png: byte 300: the file is truncated\n"},
        {"truncated JPEG",
         [&](const ScratchDir& d) { d.Write("in.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 900)); },
         {"fix", "@/in.jpg", "--eye", eye, "-o", "@/out.jpg"},
         1,
         "error: @/in.jpg: byte 900: Premature end of JPEG file\n"},
        {"not a picture",
         [](const ScratchDir& d) { d.Write("in.png", std::string("GIF89a")); },
         {"fix", "@/in.png", "--eye", eye, "-o", "@/out.png"},
         1,
         "error: @/in.png: not a PNG, JPEG, HEIC or AVIF file (a raw NV12 frame needs the extension .nv12 or .yuv and --nv12)\n"},
        {"short NV12",
         [](const ScratchDir& d) { d.Write("in.nv12", std::vector<uint8_t>(100)); },
         {"fix", "@/in.nv12", "--nv12", "16x8", "--eye", eye, "-o", "@/out.nv12"},
         1,
         "error: @/in.nv12: the file is truncated: 100 bytes, but an NV12 frame of 16x8 with pitch 16 has 192\n"},
        {"box outside",
         [&](const ScratchDir& d) { d.Write("in.png", png); },
         {"fix", "@/in.png", "--eye", "20,2,32,9:20,5,24,2,27,2,31,5,27,8,24,8", "-o", "@/out.png"},
         1,
         "error: @/in.png: --eye #1: box [20, 2, 32, 9] lies outside the 32x24 image\n"},
        {"malformed JSON",
         [&](const ScratchDir& d) {
             d.Write("in.png", png);
             // The bracket is opened and the object closed at once: the "}" is the 11th character,
             // the byte and column the message gives.
             d.Write("e.json", std::string("{\"eyes\": [}"));
         },
         {"fix", "@/in.png", "--eyes", "@/e.json", "-o", "@/out.png"},
         1,
         "error: @/e.json: byte 11: parse error at line 1, column 11: syntax error while parsing value - unexpected "
         "'}'"},
        {"five contour points",
         [&](const ScratchDir& d) {
             // The JSON is well formed, so the message names the place by its path in the
             // document, counted from 0, and not by a byte.
             d.Write("in.png", png);
             d.Write("e.json",
                     std::string(
                         R"({"eyes": [{"box": [1, 1, 9, 9], "contour": [[1, 1], [2, 2], [3, 3], [4, 4], [5, 5]]}]})"));
         },
         {"fix", "@/in.png", "--eyes", "@/e.json", "-o", "@/out.png"},
         1,
         "error: @/e.json: /eyes/0/contour: expected 6 points [[x, y], ...], found 5 entries\n"},
        {"missing eyes file",
         [&](const ScratchDir& d) { d.Write("in.png", png); },
         {"fix", "@/in.png", "--eyes", "@/none.json", "-o", "@/out.png"},
         1,
         "error: @/none.json: cannot read: No such file or directory\n"},
        {"calibration that does not load",
         [&](const ScratchDir& d) {
             d.Write("in.png", png);
             // Well-formed XML with the wrong root, to tell this failure from the next one, where
             // the XML itself is broken.
             d.Write("c.xml", std::string("<nope/>"));
         },
         {"fix", "@/in.png", "--eye", eye, "--calib", "@/c.xml", "-o", "@/out.png"},
         1,
         "error: @/c.xml: not a calibration file: its root element is <nope>, not <RedEyeRemoveConfig>\n"},
        {"calibration that is no XML",
         [&](const ScratchDir& d) {
             d.Write("in.png", png);
             d.Write("c.xml", std::string("<RedEyeRemoveConfig>\n<RedeyeDetect>\n</RedEyeRemoveConfig>"));
         },
         {"fix", "@/in.png", "--eye", eye, "--calib", "@/c.xml", "-o", "@/out.png"},
         1,
         "error: @/c.xml: not a calibration file: not well-formed XML (line 2)\n"},
        {"calibration without its detector's element",
         [&](const ScratchDir& d) {
             d.Write("in.png", png);
             // The right root but another element first: the check goes one level deeper than the
             // root's name.
             d.Write("c.xml", std::string("<RedEyeRemoveConfig><Other/></RedEyeRemoveConfig>"));
         },
         {"fix", "@/in.png", "--eye", eye, "--calib", "@/c.xml", "-o", "@/out.png"},
         1,
         "error: @/c.xml: not a calibration file: the first element in <RedEyeRemoveConfig> must be <RedeyeDetect>\n"},
        {"missing calibration",
         [&](const ScratchDir& d) { d.Write("in.png", png); },
         {"fix", "@/in.png", "--eye", eye, "--calib", "@/none.xml", "-o", "@/out.png"},
         1,
         "error: @/none.xml: cannot read: No such file or directory\n"},
        {"bad --eye",
         [&](const ScratchDir& d) { d.Write("in.png", png); },
         {"fix", "@/in.png", "--eye", "1,2,3:4", "-o", "@/out.png"},
         2,
         "error: --eye #1 '1,2,3:4': expected 4 box values left,top,right,bottom, found 3\n"},
        {"raw frame without geometry",
         [](const ScratchDir& d) { d.Write("in.yuv", std::vector<uint8_t>(192)); },
         {"fix", "@/in.yuv", "--eye", eye, "-o", "@/out.yuv"},
         1,
         "error: @/in.yuv: a raw NV12 frame needs --nv12 WIDTHxHEIGHT[:PITCH]\n"},
        {"bad geometry",
         [](const ScratchDir& d) { d.Write("in.yuv", std::vector<uint8_t>(192)); },
         {"fix", "@/in.yuv", "--nv12", "16by8", "--eye", eye, "-o", "@/out.yuv"},
         2,
         "error: --nv12 '16by8': expected WIDTHxHEIGHT or WIDTHxHEIGHT:PITCH with positive numbers\n"},
        {"unknown output format",
         [&](const ScratchDir& d) { d.Write("in.png", png); },
         {"fix", "@/in.png", "--eye", eye, "-o", "@/out.gif"},
         2,
         "error: -o @/out.gif: unknown output format (use .png, .jpg, .jpeg, .heic, .heif, .avif, .nv12 or .yuv)\n"},
        {"two inputs, one output name",
         [&](const ScratchDir& d) {
             // Both inputs would end up as out/in.png. This is found before anything is written,
             // as the unchanged list of entries shows.
             std::filesystem::create_directory(d / "a");
             d.Write("a/in.png", png);
             d.Write("in.png", png);
         },
         {"fix", "@/in.png", "@/a/in.png", "--eye", eye, "-o", "@/out/"},
         2,
         "error: @/out/in.png would be written twice, for @/in.png and for @/a/in.png: give the inputs different names\n"},
        {"several inputs, -o a file name",
         [&](const ScratchDir& d) {
             // out.jpg neither exists as a folder nor ends in a slash, so it can only be a single
             // file, and there are two pictures to write.
             d.Write("in.png", png);
             d.Write("b.png", png);
         },
         {"fix", "@/in.png", "@/b.png", "--eye", eye, "-o", "@/out.jpg"},
         2,
         "error: -o @/out.jpg: with several inputs, give a folder: one that exists or a name ending in /\n"},
        {"several inputs, --side-by-side a file name",
         [&](const ScratchDir& d) {
             // Here -o is an existing folder and so is accepted. That leaves --side-by-side as the
             // only option to complain about.
             d.Write("in.png", png);
             d.Write("b.png", png);
         },
         {"fix", "@/in.png", "@/b.png", "--eye", eye, "-o", "@/", "--side-by-side", "@/sbs"},
         2,
         "error: --side-by-side @/sbs: with several inputs, give a folder: one that exists or a name ending in /\n"},
        {"an eye taken for an input",
         [&](const ScratchDir& d) { d.Write("in.png", png); },
         {"fix", "@/in.png", "--eye", eye, "2,2,9,9:2,5,4,2,7,2,9,5,7,8,4,8", "-o", "@/out.png"},
         2,
         "error: 2,2,9,9:2,5,4,2,7,2,9,5,7,8,4,8: there is no such file, but it reads as an eye: give each eye its own "
         "--eye, as in --eye EYE1 --eye EYE2\n"},
        {"one file name in two folders, eyes by file name",
         [&](const ScratchDir& d) {
             // Without -o each output lands beside its input, so the outputs do not collide. The
             // eyes file is the trouble: its key in.png could mean either picture.
             std::filesystem::create_directory(d / "a");
             d.Write("a/in.png", png);
             d.Write("in.png", png);
             d.Write("e.json", std::string(R"({"images": {"in.png": []}})"));
         },
         {"fix", "@/in.png", "@/a/in.png", "--eyes", "@/e.json"},
         2,
         "error: two inputs are named in.png: the eyes file lists images by file name, so give them different names\n"},
        {"a number too large for the eyes file",
         [&](const ScratchDir& d) {
             d.Write("in.png", png);
             // 1e400 is beyond the largest double, about 1.8e308. Byte 24 is the last character of
             // the number, where reading it ends.
             d.Write("e.json", std::string(R"({"eyes": [{"box": [1e400, 1, 9, 9]}]})"));
         },
         {"fix", "@/in.png", "--eyes", "@/e.json", "-o", "@/out.png"},
         1,
         "error: @/e.json: byte 24: number overflow parsing '1e400'\n"},
        {"a key given twice in the eyes file",
         [&](const ScratchDir& d) {
             d.Write("in.png", png);
             // JSON parsers commonly keep one of two equal keys without a word, which would lose
             // one list of eyes; the tool has to refuse the file instead.
             d.Write("e.json", std::string(R"({"images": {"in.png": [], "in.png": []}})"));
         },
         {"fix", "@/in.png", "--eyes", "@/e.json", "-o", "@/out.png"},
         1,
         "error: @/e.json: /images/in.png: this key is given twice in its object\n"},
        {"quality out of range",
         [&](const ScratchDir& d) { d.Write("in.png", png); },
         {"fix", "@/in.png", "--eye", eye, "--quality", "0", "-o", "@/out.jpg"},
         2,
         "--quality: Value 0 not in range"},
        {"--eye and --eyes",
         [&](const ScratchDir& d) { d.Write("in.png", png); },
         {"fix", "@/in.png", "--eye", eye, "--eyes", "@/e.json", "-o", "@/out.png"},
         2,
         "--eyes excludes --eye"},
    };
    for (const ErrorCase& c : kCases) {
        ScratchDir dir;
        c.setUp(dir);
        dir.Write("out.png", std::string("old"));  // a failed run must not touch an existing output
        // Taken after the inputs and the old output are in place, so that any difference
        // afterwards is the command's doing: a new output, a temporary file or a folder.
        const std::set<std::string> entries = dir.Entries();
        std::vector<std::string> args;
        for (const std::string& a : c.args) {
            args.push_back(Expand(a, dir));
        }
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.err;
        // A part is enough, because some messages end in text that comes from the JSON parser or
        // the option parser and is given only as far as it matters.
        EXPECT_THAT(run.err, HasSubstr(Expand(c.message, dir))) << c.name;
        EXPECT_EQ(dir.Entries(), entries) << c.name;
        // The contents are compared as well, since a list of names would not show an output that
        // was overwritten or emptied.
        EXPECT_EQ(ReadBytes(dir / "out.png"), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.name;
    }
}

TEST_F(RedeyeToolFixTest, BatchReportsInInputOrderAndCountsEveryOutcome)
{
    // A box of 3 x 3 pixels, 202 to 204 by 198 to 200, with all six points on its middle pixel.
    // They lie inside the box, so it is the box check that rejects this eye and not the contour
    // check.
    SEyeBox tiny = Eye(0);
    tiny.right = tiny.left + 2;
    tiny.bottom = tiny.top + 2;
    for (int k = 0; k < 6; ++k) {
        tiny.eyePositionX[k] = tiny.left + 1;
        tiny.eyePositionY[k] = tiny.top + 1;
    }
    SEyeBox stray = Eye(1);
    // Moves point 4 below the box: 232 + 9 = 241, the y in the library's error line expected
    // below.
    stray.eyePositionY[4] = stray.bottom + 9;
    m_dir.Write("b.png", EncodePng(m_portrait.image));
    m_dir.Write("c.png", EncodePng(m_portrait.image));
    // The eight bytes are a whole PNG signature and nothing more. The file is taken for a PNG and
    // then fails at byte 8, where its first chunk should start.
    m_dir.Write("broken.png", std::string("\x89PNG\r\n\x1a\n", 8));
    // Eyes listed by file name. c.png has an empty list and is reported as having no eyes;
    // gone.png matches no input, which gives a warning and no failure.
    const std::string images = "{\"images\": {\"portrait.png\": [" + EyeJson(Eye(0)) + ", " + EyeJson(Eye(1)) +
                               "], \"b.png\": [" + EyeJson(tiny) + ", " + EyeJson(stray) + "], \"c.png\": [], " +
                               "\"gone.png\": []}}";
    m_dir.Write("images.json", images);
    const std::vector<std::string> inputs = {m_dir / "portrait.png", m_dir / "b.png", m_dir / "broken.png",
                                             m_dir / "c.png"};
    std::vector<std::string> args = {"fix"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    // Four workers for four inputs, so the pictures can finish in any order while the report has
    // to keep the order of the inputs.
    args.insert(args.end(), {"--eyes", m_dir / "images.json", "-o", m_dir / "out/", "-j", "4"});
    const ToolRun run = RunTool(args);
    // The broken picture alone causes this; the other three are still written.
    EXPECT_EQ(run.exitCode, 1);
    // The broken input has no block here, since its message goes to the error output, but the
    // summary counts it: 4 images, 1 failed. The 4 eyes are 2 from portrait.png and 2 from b.png.
    const std::string expected = inputs[0] + " -> " + m_dir / "out/portrait.png\n" +
                                 "  eye 1 [202, 198, 262, 232]: corrected, finished and darkened\n"
                                 "  eye 2 [378, 198, 438, 232]: corrected, finished and darkened\n" +
                                 inputs[1] + " -> " + m_dir / "out/b.png\n" +
                                 "  eye 1 [202, 198, 204, 200]: rejected at box check\n"
                                 "  eye 2 [378, 198, 438, 232]: rejected at contour points\n"
                                 "    E D002100 RedeyeRemove: eye vertex error! EyePosition[4]=(422, 241)\n"
                                 "  no pixel changed: the PNG is copied unchanged\n" +
                                 inputs[3] + " -> " + m_dir / "out/c.png\n" +
                                 "  no eyes given\n"
                                 "  no pixel changed: the PNG is copied unchanged\n"
                                 "summary: 4 images (1 failed), 4 eyes: 2 corrected, 2 rejected (1 at box check, 1 at "
                                 "contour points); ";
    // Only the start is compared, which leaves open what the summary says after its counts.
    EXPECT_THAT(run.out, StartsWith(expected));
    EXPECT_THAT(run.err, HasSubstr("warning: " + m_dir / "images.json" + ": no input is named gone.png\n"));
    EXPECT_THAT(run.err, HasSubstr("error: " + inputs[2] + ": byte 8: the file is truncated\n"));
    EXPECT_EQ(ReadBytes(m_dir / "out/c.png"), ReadBytes(m_dir / "c.png")) << "nothing to correct, same encoding";
}

TEST_F(RedeyeToolFixTest, ParallelWorkersGiveTheSameOutputsAsOne)
{
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("p" + std::to_string(i) + ".png");
        m_dir.Write(names.back(), EncodePng(m_portrait.image));
    }
    // The same six pictures twice, with one worker and then with one worker for each picture. Each
    // run has an output folder of its own, j1/ and j6/.
    for (const char* jobs : {"1", "6"}) {
        std::vector<std::string> args = {"fix"};
        for (const std::string& n : names) {
            args.push_back(m_dir / n);
        }
        // All elements are spelled as strings because a braced list in a loop needs one common
        // type.
        for (const std::string& a : {std::string("--eyes"), m_dir / "eyes.json", std::string("-o"),
                                     m_dir / ("j" + std::string(jobs) + "/"), std::string("-j"), std::string(jobs)}) {
            args.push_back(a);
        }
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Two eyes for each of the 6 pictures: the eyes file names no picture, so it applies to
        // all of them.
        EXPECT_THAT(run.out, HasSubstr("summary: 6 images (0 failed), 12 eyes: 12 corrected, 0 rejected; "));
    }
    for (const std::string& n : names) {
        // Compares whole files, so state shared between workers would show as a difference in the
        // correction or in the encoding.
        EXPECT_EQ(ReadBytes(m_dir / ("j6/" + n)), ReadBytes(m_dir / ("j1/" + n))) << n;
    }
}

TEST(RedeyeToolDemoTest, WritesItsPicturesAndCorrectsBothEyes)
{
    ScratchDir dir;
    // The folder does not exist yet; the command makes it.
    const ToolRun run = RunTool({"demo", dir / "demo"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  eye 1 [202, 198, 262, 232]: corrected\n  eye 2 [378, 198, 438, 232]: corrected\n"
                                   "2 of 2 eyes corrected;"));
    const RgbImage before = DecodePng(ReadBytes(dir / "demo/before.png"));
    const RgbImage after = DecodePng(ReadBytes(dir / "demo/after.png"));
    // Draws the portrait again and compares pixels, which works because the drawing comes out the
    // same each time.
    EXPECT_EQ(before.rgb, DrawPortrait().image.rgb);
    // Without this, a demo that wrote the same picture twice would pass the comparisons around it.
    EXPECT_NE(after.rgb, before.rgb);
    // The overview, before | after, and below it the eyes' cells, which may reach further across.
    EXPECT_GE(DecodePng(ReadBytes(dir / "demo/side_by_side.png")).width, 2 * before.width + 8);
    // The eyes file it writes drives `fix --library` to the same result.
    const ToolRun fix = RunTool(
        {"fix", dir / "demo/before.png", "--eyes", dir / "demo/eyes.json", "-o", dir / "a.png", "--library"});
    ASSERT_EQ(fix.exitCode, 0) << fix.err;
    // Equal pixels need --library: a plain fix of a PNG also finishes and darkens the pupils,
    // which the demo's report does not mention.
    EXPECT_EQ(DecodePng(ReadBytes(dir / "a.png")).rgb, after.rgb);
}

}  // namespace

#endif
