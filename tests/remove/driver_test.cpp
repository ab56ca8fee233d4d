// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "interface/redeye_remove.h"
#include "remove/redeye_remove.h"
#include "support/frame.h"
#include "support/log_capture.h"
#include "support/synthetic_eye.h"

namespace {

// Drives the library through its five functions; every test ends without an
// instance and with the built-in calibration.
class DriverTest : public testing::Test {
protected:
    // Clears a value inherited from the caller's environment, so that each test starts from the
    // same settings. The variable is not put back afterwards.
    void SetUp() override { unsetenv("VENDOR_CAMERA_REDEYEREMOVE_DEBUG"); }
    // The calibration is a singleton that outlives the library instance, so destroying the
    // instance is not enough: a value written through GetParam(), such as minArea = 77 below,
    // would otherwise carry over into the next test.
    void TearDown() override
    {
        DestroyRedeyeRemove();
        CalibrationData& cal = CalibrationData::GetInstance();
        cal.SetDefaultValue(cal.GetParam());
    }
    // ASSERT_EQ in a void helper returns from the helper alone, so a test carries on after a
    // failed Create().
    void Create() { ASSERT_EQ(CreateRedeyeRemove(REDEYE_DEFAULT_CALIBRATION), 0); }
    void Process(Nv12Frame& frame, const std::vector<SEyeBox>& boxes)
    {
        SetImageRedeyeRemove(frame.bytes.data(), frame.width, frame.height, frame.pitch, 0);
        SetEyesBoxRedeyeRemove(boxes.data(), static_cast<int32_t>(boxes.size()));
        log.Clear();
        ProcessRedeyeRemove();
    }
    LogCapture log;
};

// For tests that drive the class directly. The remover works on the frame's own bytes, since
// DoRemove takes no frame and yet changes them, so the frame must outlive the run.
void SetFrame(RedeyeRemove& remover, Nv12Frame& frame)
{
    EXPECT_EQ(remover.SetImage(frame.bytes.data(), static_cast<uint32_t>(frame.width),
                               static_cast<uint32_t>(frame.height), frame.pitch, 0),
              0);
}

// Regular expressions: \d+ accepts any number in the parentheses, while the quoted call must match
// to the letter, argument names included.
const char kSetEyesFail[] = R"(SetEyesBoxRedeyeRemove\(\d+\), 'g_redeyeRemove->SetEyesBox\(pSEyeBox, nEyesNum\)' fail!)";
const char kSetImageFail[] =
    R"(SetImageRedeyeRemove\(\d+\), 'g_redeyeRemove->SetImage\(pYUVData, nWidth, nHeight, nPitch, nDataFormat\)' fail!)";

}  // namespace

TEST_F(DriverTest, CallsWithoutAnInstanceAreIgnoredSilently)
{
    Nv12Frame frame(64, 48);
    const SEyeBox box = MakeEyeBox(10, 10, 21, 19);
    // There is no instance yet, so this call is itself under test as well as making sure that the
    // setters below find none.
    DestroyRedeyeRemove();
    SetImageRedeyeRemove(frame.bytes.data(), 64, 48, 64, 0);
    SetEyesBoxRedeyeRemove(&box, 1);
    ProcessRedeyeRemove();
    DestroyRedeyeRemove();
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

// A rejected call logs two lines: first the reason, then the failed call as reported by the
// exported function. A null pointer gives the same reason text as a bad count, so {nullptr, 1}
// reads "eye num(1) out of limit or null ptr!".
TEST_F(DriverTest, EyeCountOutsideOneToSixOrNullIsRejected)
{
    Create();
    // Seven real boxes, so that even the count of 7 describes memory that exists.
    const std::vector<SEyeBox> boxes(7, MakeEyeBox(10, 10, 21, 19));
    struct Case {
        const SEyeBox* boxes;
        int32_t count;
        bool accepted;
    };
    const Case kCases[] = {{boxes.data(), 0, false}, {boxes.data(), 7, false}, {boxes.data(), -1, false},
                           {nullptr, 1, false},      {boxes.data(), 1, true},  {boxes.data(), 6, true}};
    for (const Case& c : kCases) {
        log.Clear();
        SetEyesBoxRedeyeRemove(c.boxes, c.count);
        if (c.accepted) {
            EXPECT_TRUE(log.Lines().empty()) << c.count << "\n" << log.Dump();
        } else {
            // Must be an ASSERT: Lines()[0] is read next.
            ASSERT_EQ(log.Lines().size(), 2u) << c.count << "\n" << log.Dump();
            EXPECT_EQ(log.Lines()[0].text, "eye num(" + std::to_string(c.count) + ") out of limit or null ptr!");
            EXPECT_EQ(log.Lines()[0].level, LogLevel::Error);
            EXPECT_TRUE(log.HasMatching(LogLevel::Error, kSetEyesFail));
        }
    }
}

TEST_F(DriverTest, FrameSizeAndPitchLimits)
{
    Create();
    // Sixteen bytes stand in for frames of up to 10000 x 10000. This relies on SetImage leaving
    // the pixels alone, so do not add a ProcessRedeyeRemove() call to this test.
    std::vector<uint8_t> buffer(16);
    struct Case {
        uint8_t* data;
        uint32_t width;
        uint32_t height;
        int32_t pitch;
        const char* error;  // nullptr: accepted
    };
    // Each rejected case breaks one condition. 10000 is the last accepted width and height, and 0
    // x 0 passes as long as the pitch is positive. The message prints sizes as signed numbers, so
    // the width 4294967295 shows up as -1.
    const Case kCases[] = {
        {buffer.data(), 10000, 10000, 10000, nullptr},
        {buffer.data(), 0, 0, 1, nullptr},
        {buffer.data(), 10001, 480, 10001, "unsupported size (10001, 480) or null ptr!"},
        {buffer.data(), 640, 10001, 640, "unsupported size (640, 10001) or null ptr!"},
        {buffer.data(), 4294967295u, 480, 640, "unsupported size (-1, 480) or null ptr!"},
        {nullptr, 640, 480, 640, "unsupported size (640, 480) or null ptr!"},
        {buffer.data(), 640, 480, 0, "unsupported size (640, 480) or null ptr!"},
        {buffer.data(), 640, 480, -640, "unsupported size (640, 480) or null ptr!"},
    };
    for (const Case& c : kCases) {
        log.Clear();
        SetImageRedeyeRemove(c.data, c.width, c.height, c.pitch, 0);
        if (c.error == nullptr) {
            EXPECT_TRUE(log.Lines().empty()) << log.Dump();
        } else {
            ASSERT_EQ(log.Lines().size(), 2u) << log.Dump();
            EXPECT_TRUE(log.Has(LogLevel::Error, c.error)) << log.Dump();
            EXPECT_TRUE(log.HasMatching(LogLevel::Error, kSetImageFail)) << log.Dump();
        }
    }
}

TEST_F(DriverTest, RejectedImageKeepsThePreviousOne)
{
    Create();
    Nv12Frame frame(640, 480);
    SetImageRedeyeRemove(frame.bytes.data(), 640, 480, 640, 0);
    // Differs from the call before in its pitch of 0 alone, which is rejected. The "pitch=640" in
    // the log below therefore proves that the first frame is still the one in use.
    SetImageRedeyeRemove(frame.bytes.data(), 640, 480, 0, 0);
    const SEyeBox box = MakeEyeBox(10, 10, 21, 19);
    SetEyesBoxRedeyeRemove(&box, 1);
    log.Clear();
    ProcessRedeyeRemove();
    EXPECT_TRUE(log.Has(LogLevel::Info, "Eye num 1, image size (640, 480), pitch=640")) << log.Dump();
}

TEST_F(DriverTest, ProcessingWithoutFrameOrRecordsFails)
{
    Create();
    // Neither setter has been called on this fresh instance. The failure shows in the log: the
    // reason first, then the failed DoRemove() call.
    ProcessRedeyeRemove();
    EXPECT_TRUE(log.Has(LogLevel::Error, "null ptr")) << log.Dump();
    EXPECT_TRUE(log.HasMatching(LogLevel::Error, R"(ProcessRedeyeRemove\(\d+\), 'g_redeyeRemove->DoRemove\(\)' fail!)"));
}

struct BoxCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    SEyeBox box;
    std::vector<LogLine> expected;  // the lines after "Eye num ...", up to the first eye-vertex line
};

// Takes WithParamInterface rather than TestWithParam because DriverTest already derives from
// testing::Test.
class DriverBoxTest : public DriverTest, public testing::WithParamInterface<BoxCase> {};

// Compares the log between the "Eye num" line and the first contour line, which is where the box
// check reports. The frame holds a pattern, so a stray write would show; accepted boxes must leave
// it unchanged too.
TEST_P(DriverBoxTest, CheckEyeBoxEvensOrRejects)
{
    Create();
    Nv12Frame frame(640, 480);
    frame.FillPattern();
    const std::vector<uint8_t> before = frame.bytes;
    Process(frame, {GetParam().box});
    std::vector<LogLine> lines;
    for (size_t i = 1; i < log.Lines().size(); ++i) {
        // rfind with position 0 is a prefix test. It also stops at "eye vertex error!" lines.
        if (log.Lines()[i].text.rfind("eye vertex", 0) == 0) {
            break;
        }
        lines.push_back(log.Lines()[i]);
    }
    ASSERT_EQ(lines.size(), GetParam().expected.size()) << log.Dump();
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, GetParam().expected[i].level) << log.Dump();
        EXPECT_EQ(lines[i].text, GetParam().expected[i].text);
    }
    EXPECT_EQ(frame.bytes, before);
}

// A side is last - first + 1, rounded down to even: 10..14 is 5, becomes 4, and right moves to 13.
// Limits apply to the evened size, so on this 640 x 480 frame 161 passes as 160 and 162 fails. The
// edge check comes earlier, on the raw corners: 600..640 would even to end at 639, yet is refused
// because 640 is outside. A reversed box gives 10 - 20 + 1 = -9, evened to -10.
INSTANTIATE_TEST_SUITE_P(
    Boxes, DriverBoxTest,
    testing::Values(
        BoxCase{"fiveByFiveIsEvened", MakeEyeBox(10, 20, 14, 24),
                {{LogLevel::Info, "RedEye rect: l,t(10, 20), r,b(13, 23)"}}},
        BoxCase{"threeByThreeUnsupported", MakeEyeBox(10, 20, 12, 22),
                {{LogLevel::Info, "unsupport eyeRect! nWidth=2, nHeight=2. Algo not effect!"}}},
        BoxCase{"width160Accepted", MakeEyeBox(0, 0, 159, 9), {{LogLevel::Info, "RedEye rect: l,t(0, 0), r,b(159, 9)"}}},
        BoxCase{"width161Accepted", MakeEyeBox(0, 0, 160, 9), {{LogLevel::Info, "RedEye rect: l,t(0, 0), r,b(159, 9)"}}},
        BoxCase{"width162Unsupported", MakeEyeBox(0, 0, 161, 9),
                {{LogLevel::Info, "unsupport eyeRect! nWidth=162, nHeight=10. Algo not effect!"}}},
        BoxCase{"height121Accepted", MakeEyeBox(0, 0, 9, 120), {{LogLevel::Info, "RedEye rect: l,t(0, 0), r,b(9, 119)"}}},
        BoxCase{"height122Unsupported", MakeEyeBox(0, 0, 9, 121),
                {{LogLevel::Info, "unsupport eyeRect! nWidth=10, nHeight=122. Algo not effect!"}}},
        BoxCase{"rightAtWidthOutside", MakeEyeBox(600, 10, 640, 20),
                {{LogLevel::Error,
                  "input eyeRect error! (left, top)=(600, 10), (right, bottom)=(640, 20), Algo not effect!"}}},
        BoxCase{"bottomAtHeightOutside", MakeEyeBox(10, 470, 20, 480),
                {{LogLevel::Error,
                  "input eyeRect error! (left, top)=(10, 470), (right, bottom)=(20, 480), Algo not effect!"}}},
        BoxCase{"rightAtLastColumn", MakeEyeBox(620, 10, 639, 20),
                {{LogLevel::Info, "RedEye rect: l,t(620, 10), r,b(639, 19)"}}},
        BoxCase{"rightLeftOfLeft", MakeEyeBox(20, 10, 10, 20),
                {{LogLevel::Info, "unsupport eyeRect! nWidth=-10, nHeight=10. Algo not effect!"}}}),
    [](const testing::TestParamInfo<BoxCase>& info) { return info.param.name; });

TEST_F(DriverTest, ContourPointsMayReachOnePastTheEvenedBox)
{
    Create();
    Nv12Frame frame(640, 480);
    SEyeBox box = MakeEyeBox(10, 20, 29, 39);  // evened 20 x 20: right 29, bottom 39
    box.eyePositionX[3] = 30;                    // right + 1
    box.eyePositionY[4] = 40;                    // bottom + 1
    Process(frame, {box});
    // Accepted points are logged relative to the box: 30 - 10 = 20, one past the last column, 19.
    EXPECT_TRUE(log.Has(LogLevel::Info, "eye vertex, EyePosition[3]=(20, " + std::to_string(box.eyePositionY[3] - 20) +
                                             ")"))
        << log.Dump();
    // One line for each of the six contour points.
    EXPECT_EQ(log.WithPrefix("eye vertex, ").size(), 6u) << log.Dump();

    box.eyePositionX[3] = 31;  // right + 2
    Process(frame, {box});
    // Points 0 to 2 pass and point 3 ends the check, so three lines remain. The error line has a
    // different prefix and is not counted; it gives the point in frame coordinates, 31 rather than
    // 21.
    EXPECT_EQ(log.WithPrefix("eye vertex, ").size(), 3u) << log.Dump();
    EXPECT_TRUE(log.Has(LogLevel::Error,
                        "eye vertex error! EyePosition[3]=(31, " + std::to_string(box.eyePositionY[3]) + ")"))
        << log.Dump();
    // The skipped eye never reaches a detector.
    EXPECT_TRUE(log.WithPrefix("InitMask").empty());
}

TEST_F(DriverTest, ContourPointLeftOfOrAboveTheBoxSkipsTheEye)
{
    Create();
    Nv12Frame frame(640, 480);
    SEyeBox box = MakeEyeBox(10, 20, 29, 39);
    // One pixel outside is already too far on the left and top; the extra pixel is granted at the
    // right and bottom alone.
    box.eyePositionX[0] = 9;
    Process(frame, {box});
    EXPECT_TRUE(log.Has(LogLevel::Error, "eye vertex error! EyePosition[0]=(9, " + std::to_string(box.eyePositionY[0]) +
                                              ")"))
        << log.Dump();
    // Starts from a good box again, as the bad point 0 would end the check before point 1 is
    // reached.
    box = MakeEyeBox(10, 20, 29, 39);
    box.eyePositionY[1] = 19;
    Process(frame, {box});
    EXPECT_TRUE(log.Has(LogLevel::Error, "eye vertex error! EyePosition[1]=(" + std::to_string(box.eyePositionX[1]) +
                                              ", 19)"))
        << log.Dump();
}

TEST_F(DriverTest, SecondSetEyesReplacesTheFirst)
{
    Create();
    Nv12Frame frame(640, 480);
    const std::vector<SEyeBox> first = {MakeEyeBox(10, 20, 29, 39), MakeEyeBox(100, 20, 119, 39)};
    SetImageRedeyeRemove(frame.bytes.data(), 640, 480, 640, 0);
    SetEyesBoxRedeyeRemove(first.data(), 2);
    const SEyeBox second = MakeEyeBox(200, 100, 219, 119);
    // Goes from two records to one, so a leftover from the first call would show in the eye count
    // or as an extra rect line.
    SetEyesBoxRedeyeRemove(&second, 1);
    log.Clear();
    ProcessRedeyeRemove();
    EXPECT_TRUE(log.Has(LogLevel::Info, "Eye num 1, image size (640, 480), pitch=640")) << log.Dump();
    const std::vector<std::string> rects = log.WithPrefix("RedEye rect: ");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], "RedEye rect: l,t(200, 100), r,b(219, 119)");
}

TEST_F(DriverTest, RepeatedProcessingHandlesTheSameRecordsAgain)
{
    Create();
    Nv12Frame frame(640, 480);
    // Contour points are made box-relative during a run. Were that written back to the stored
    // records, the second run would subtract the corner twice and log different points.
    Process(frame, {MakeEyeBox(11, 21, 30, 40)});
    const std::vector<LogLine> first = log.Lines();
    log.Clear();
    ProcessRedeyeRemove();
    ASSERT_EQ(log.Lines().size(), first.size()) << log.Dump();
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(log.Lines()[i].text, first[i].text);
    }
    EXPECT_TRUE(log.Has(LogLevel::Info, "RedEye rect: l,t(11, 21), r,b(30, 40)"));
}

TEST_F(DriverTest, NullCalibrationPathFailsButKeepsTheInstance)
{
    // A marker that differs from the default of 15, so a reload or reset would be noticed.
    CalibrationData::GetInstance().GetParam().minArea = 77;
    // No Create() comes before this, so the instance used further down is the one this failed call
    // left behind.
    EXPECT_EQ(CreateRedeyeRemove(nullptr), -1);
    EXPECT_TRUE(log.Has(LogLevel::Error, "RedeyeRemove Load XML file fail!")) << log.Dump();
    EXPECT_TRUE(log.HasMatching(LogLevel::Error,
                                R"(CreateRedeyeRemove\(\d+\), 'g_redeyeRemove->Init\(cfgfilePath\)' return error!)"));
    EXPECT_EQ(CalibrationData::GetInstance().GetParam().minArea, 77);  // calibration untouched
    Nv12Frame frame(640, 480);
    Process(frame, {MakeEyeBox(10, 20, 29, 39)});
    EXPECT_TRUE(log.Has(LogLevel::Info, "Eye num 1, image size (640, 480), pitch=640")) << log.Dump();
}

TEST_F(DriverTest, FailedLoadKeepsTheInstanceAndLaterCreateReloads)
{
    EXPECT_EQ(CreateRedeyeRemove("/nonexistent/calibration.xml"), -1);
    EXPECT_TRUE(log.Has(LogLevel::Error, "RedeyeRemove Load XML file fail!")) << log.Dump();
    log.Clear();
    EXPECT_EQ(CreateRedeyeRemove(REDEYE_DEFAULT_CALIBRATION), 0);
    // Shows that the calibration is loaded again although an instance already exists.
    EXPECT_TRUE(log.Has(LogLevel::Info, "minArea = 15")) << log.Dump();
}

TEST_F(DriverTest, DestroyTwiceIsHarmlessAndCreateStartsFresh)
{
    Create();
    Nv12Frame frame(640, 480);
    Process(frame, {MakeEyeBox(10, 20, 29, 39)});
    DestroyRedeyeRemove();
    DestroyRedeyeRemove();
    Create();
    log.Clear();
    // The new instance must know nothing of the frame and boxes given to the old one, so
    // processing fails as it does right after a first Create().
    ProcessRedeyeRemove();
    EXPECT_TRUE(log.Has(LogLevel::Error, "null ptr")) << log.Dump();
}

TEST_F(DriverTest, NoAcceptedEyeLeavesTheFrameUnchanged)
{
    Create();
    Nv12Frame frame(640, 480);
    frame.FillPattern(7);
    const std::vector<uint8_t> before = frame.bytes;
    // The first box evens to 2 x 2 and is too small, the second touches column 640, and the third
    // passes both box checks, yet the pattern must still come out unchanged.
    Process(frame, {MakeEyeBox(10, 20, 12, 22), MakeEyeBox(600, 10, 640, 20), MakeEyeBox(10, 20, 29, 39)});
    EXPECT_EQ(frame.bytes, before);
}

// Uses the class directly, because the exported ProcessRedeyeRemove() has no way to hand out
// reports.
TEST_F(DriverTest, ReportsTellWhatHappenedToEachRecord)
{
    Nv12Frame frame(640, 480);
    std::fill(frame.bytes.begin(), frame.bytes.end(), 128);  // grey: no red anywhere
    RedeyeRemove remove;
    ASSERT_EQ(remove.SetImage(frame.bytes.data(), 640, 480, 640, 0), 0);
    SEyeBox badContour = MakeEyeBox(300, 20, 329, 39);
    badContour.eyePositionX[2] = 400;
    const std::vector<SEyeBox> boxes = {MakeEyeBox(10, 20, 12, 22), badContour, MakeEyeBox(100, 20, 131, 41)};
    ASSERT_EQ(remove.SetEyesBox(boxes.data(), 3), 0);
    // Entry i describes box i, so the array needs as many entries as there are boxes.
    EyeReport reports[3] = {};
    // A rejected or unfinished eye is no failure of the call: the result is 0 and the reports
    // carry the difference.
    ASSERT_EQ(remove.DoRemove(reports), 0);
    EXPECT_EQ(reports[0].outcome, EyeOutcome::BoxRejected);
    EXPECT_EQ(reports[1].outcome, EyeOutcome::ContourRejected);
    EXPECT_EQ(reports[2].outcome, EyeOutcome::StoppedAtStage);
    EXPECT_EQ(reports[2].nStage, 1);
    // The box itself stays in frame coordinates; 100..131 is 32 wide, already even, so right does
    // not move.
    EXPECT_EQ(reports[2].eyeBox.right, 131u);
    EXPECT_EQ(reports[2].eyeBox.eyePositionX[0], 0u);  // box-relative
}

// Each eye of a frame comes out as if it had the frame to itself: whatever an
// earlier eye left in the shared memory changes nothing.
TEST(DriverEyesTest, EyesOfOneCallDoNotSeeEachOthersMemory)
{
    // Radii and kinds are mixed, with a dark pupil second and one without a flash spot last, so
    // that each eye follows one of another size.
    const std::vector<SyntheticEye> eyes = {{70, 60, 9}, {180, 60, 5, false}, {300, 64, 12}, {420, 60, 7, true, false}};
    RgbImage image(480, 200);
    DrawFace(image, eyes);
    Nv12Frame original(480, 200);
    RgbToNv12(image, original);
    std::vector<SEyeBox> boxes;
    for (const SyntheticEye& e : eyes) {
        boxes.push_back(EyeBoxFor(e));
    }

    Nv12Frame together = original;
    RedeyeRemove all;
    SetFrame(all, together);
    ASSERT_EQ(all.SetEyesBox(boxes.data(), static_cast<int32_t>(boxes.size())), 0);
    // Created after the setters, so it holds the lines of DoRemove alone.
    LogCapture togetherLog;
    ASSERT_EQ(all.DoRemove(), 0);

    // One frame collects the corrections of all the single runs, while each run gets a new remover
    // and so starts without anything left by an earlier eye.
    Nv12Frame separately = original;
    std::vector<std::string> separateLines;
    for (const SEyeBox& box : boxes) {
        RedeyeRemove one;
        SetFrame(one, separately);
        ASSERT_EQ(one.SetEyesBox(&box, 1), 0);
        // togetherLog is still alive here, so the count below holds only if lines go to this inner
        // capture and not to the outer one as well.
        LogCapture log;
        ASSERT_EQ(one.DoRemove(), 0);
        for (size_t i = 1; i < log.Lines().size(); ++i) {  // all but the frame's first line
            separateLines.push_back(log.Lines()[i].text);
        }
    }
    EXPECT_EQ(together.bytes, separately.bytes);
    // The extra line is the "Eye num" line of the joint run; those of the single runs were
    // skipped, hence also the i + 1 below.
    ASSERT_EQ(togetherLog.Lines().size(), separateLines.size() + 1);
    for (size_t i = 0; i < separateLines.size(); ++i) {
        EXPECT_EQ(togetherLog.Lines()[i + 1].text, separateLines[i]);
    }
    // Without this the comparison could pass with no eye corrected in either run.
    EXPECT_NE(together.bytes, original.bytes);
}
