// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "interface/redeye_remove.h"
#include "remove/redeye_remove.h"
#include "support/frame.h"
#include "support/log_capture.h"

namespace {

// Checks the debug overlay that this environment variable switches on: a white outline of the eye
// box with black squares at its contour points. Most tests set the variable, hand a frame to
// SetImage and call FixImageForDebug, then read the pixels back from the same buffer. The last one
// takes the path through the public functions, from CreateRedeyeRemove to ProcessRedeyeRemove. The
// variable belongs to the whole process, so the fixture removes it after each test.
constexpr char kEnv[] = "VENDOR_CAMERA_REDEYEREMOVE_DEBUG";

class DebugOverlayTest : public testing::Test {
protected:
    void TearDown() override
    {
        unsetenv(kEnv);
        DestroyRedeyeRemove();
    }
};

// The 8 x 6 box at (10, 20) with every contour point at box-relative (2, 1).
SEyeBox EightBySix()
{
    SEyeBox box = {};
    box.left = 10;
    box.top = 20;
    box.right = 17;
    box.bottom = 25;
    // All six points coincide, so a single square is drawn, centred on (10 + 2, 20 + 1) = (12, 21)
    // in the frame.
    for (int k = 0; k < 6; ++k) {
        box.eyePositionX[k] = 2;
        box.eyePositionY[k] = 1;
    }
    return box;
}

}  // namespace

TEST_F(DebugOverlayTest, ParameterBitOneSwitchesTheOverlay)
{
    struct Case {
        const char* value;  // nullptr: unset
        uint32_t mode;
        bool on;
    };
    // The base follows the C prefixes: "0x6" is 6, while "010" is octal 8, whose bit 1 is clear.
    // Text without a number gives 0. 4294967298 is 2^32 + 2, so its low 32 bits are 2 and the
    // overlay is on.
    const Case kCases[] = {{"2", 2, true},  {"3", 3, true},    {"0x2", 2, true}, {"0x6", 6, true},
                           {"6", 6, true},  {"0", 0, false},   {"1", 1, false},  {"4", 4, false},
                           {"010", 8, false}, {"", 0, false},  {"on", 0, false}, {nullptr, 0, false},
                           // Above 32 bits: the low 32 bits count, on every machine.
                           {"4294967296", 0, false}, {"4294967298", 2, true}};
    // The same object goes through all the cases, so a mode remembered from an earlier one would
    // fail the next.
    RedeyeRemove remove;
    for (const Case& c : kCases) {
        if (c.value == nullptr) {
            unsetenv(kEnv);
        } else {
            setenv(kEnv, c.value, 1);
        }
        LogCapture log;
        EXPECT_EQ(remove.GetDebugMode(), c.mode) << (c.value ? c.value : "(unset)");
        EXPECT_TRUE(log.Has(LogLevel::Debug, "GetDebugMode() redeyeremove debug mode " + std::to_string(c.mode) + "!"));
        // A variable that is set but empty counts as not read, like an unset one. Otherwise the
        // message reports the length of the text, 3 for "0x2".
        const bool readOk = c.value != nullptr && *c.value != '\0';
        EXPECT_EQ(log.Has(LogLevel::Debug, "property_get success, ret = " +
                                               std::to_string(c.value ? std::string(c.value).size() : 0) + "\n"),
                  readOk)
            << log.Dump();

        Nv12Frame frame(64, 48);
        frame.FillPattern(1);
        const std::vector<uint8_t> before = frame.bytes;
        ASSERT_EQ(remove.SetImage(frame.bytes.data(), 64, 48, 64, 0), 0);
        log.Clear();
        remove.FixImageForDebug(frame.bytes.data(), 64, EightBySix());
        EXPECT_EQ(frame.bytes != before, c.on) << (c.value ? c.value : "(unset)");
        EXPECT_TRUE(log.Has(LogLevel::Debug, std::string("FixImageForDebug() shouldShow ") + (c.on ? "1" : "0") + "!"))
            << log.Dump();
    }
}

TEST_F(DebugOverlayTest, OutlineAndContourPointOfTheEightBySixBox)
{
    setenv(kEnv, "2", 1);
    Nv12Frame frame(64, 48);
    frame.FillPattern(2);
    const Nv12Frame before = frame;
    RedeyeRemove remove;
    ASSERT_EQ(remove.SetImage(frame.bytes.data(), 64, 48, 64, 0), 0);
    remove.FixImageForDebug(frame.bytes.data(), 64, EightBySix());
    for (int y = 18; y < 28; ++y) {
        for (int x = 8; x < 20; ++x) {
            const bool drawn = x >= 10 && x <= 16 && y >= 20 && y <= 24;
            // The square reaches two pixels from its centre (12, 21), so to x = 14 and y = 23, and
            // it is cut off at the box's left and top edges.
            const bool point = drawn && x <= 14 && y <= 23;
            // The outline is two pixels thick at the left and top but one at the right and bottom.
            // Column 17 and row 25, the box's own right and bottom, are left alone.
            const bool outline = drawn && (x == 10 || x == 11 || x == 16 || y == 20 || y == 21 || y == 24);
            const int expected = point ? 0 : (outline ? 255 : before.bytes[before.LumaOffset(x, y)]);
            EXPECT_EQ(frame.Y(x, y), expected) << x << "," << y;
            // Chroma is checked just for painted pixels. In NV12 a 2 x 2 block shares one pair, so
            // the untouched pixel at x = 17 has the chroma written for x = 16.
            if (point || outline) {
                EXPECT_EQ(frame.Cb(x, y), 128);
                EXPECT_EQ(frame.Cr(x, y), 128);
            }
        }
    }
    EXPECT_EQ(remove.IsEyeFeaturePoint(14, 23, EightBySix()), true);
    EXPECT_EQ(remove.IsEyeFeaturePoint(15, 23, EightBySix()), false);
    EXPECT_EQ(remove.IsEyeFeaturePoint(12, 24, EightBySix()), false);
}

TEST_F(DebugOverlayTest, FourByFourBoxIsAllOutline)
{
    setenv(kEnv, "2", 1);
    Nv12Frame frame(64, 48);
    RedeyeRemove remove;
    ASSERT_EQ(remove.SetImage(frame.bytes.data(), 64, 48, 64, 0), 0);
    SEyeBox box = {};
    box.left = 20;
    box.top = 20;
    box.right = 23;
    box.bottom = 23;
    for (int k = 0; k < 6; ++k) {
        box.eyePositionX[k] = 40;  // far away: no point drawn
        box.eyePositionY[k] = 40;
    }
    remove.FixImageForDebug(frame.bytes.data(), 64, box);
    int drawn = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (frame.Y(x, y) == 255) {
                EXPECT_TRUE(x >= 20 && x <= 22 && y >= 20 && y <= 22) << x << "," << y;
                ++drawn;
            }
        }
    }
    // Columns and rows 20 to 22 are painted, 3 x 3 = 9 pixels: the two-pixel left and top edges
    // meet the one-pixel right and bottom edges, leaving no interior.
    EXPECT_EQ(drawn, 9);
}

TEST_F(DebugOverlayTest, UncorrectedEyeStillReceivesTheOverlay)
{
    setenv(kEnv, "0x2", 1);
    ASSERT_EQ(CreateRedeyeRemove(REDEYE_DEFAULT_CALIBRATION), 0);
    Nv12Frame frame(640, 480);
    // Luma and chroma of 128 make a uniform grey without any red, so a changed pixel comes from
    // the overlay and not from a correction.
    std::fill(frame.bytes.begin(), frame.bytes.end(), 128);
    // The contour points in this box are frame coordinates, as the last check uses them, whereas
    // the boxes given straight to FixImageForDebug above hold box-relative ones.
    const SEyeBox box = MakeEyeBox(100, 100, 139, 119);
    SetImageRedeyeRemove(frame.bytes.data(), 640, 480, 640, 0);
    SetEyesBoxRedeyeRemove(&box, 1);
    ProcessRedeyeRemove();
    EXPECT_EQ(frame.Y(100, 100), 255);  // outline corner
    EXPECT_EQ(frame.Y(138, 104), 255);  // right edge (right - 1), away from the points
    EXPECT_EQ(frame.Y(139, 104), 128);  // the last column stays
    // The contour point at the left end of the box is drawn black.
    EXPECT_EQ(frame.Y(static_cast<int>(box.eyePositionX[0]), static_cast<int>(box.eyePositionY[0])), 0);
}
