// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Whole frames through the five exported functions: synthetic faces with red
// and dark pupils, checked for what must and must not change, and a few
// golden frames whose every changed byte is on file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "interface/redeye_remove.h"
#include "support/frame.h"
#include "support/log_capture.h"
#include "support/synthetic_eye.h"

namespace {

// The frame size in pixels and the eyes to draw. The frames handed to Run must be built with the
// same size.
struct Scene {
    int width;
    int height;
    std::vector<SyntheticEye> eyes;
};

class EndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("VENDOR_CAMERA_REDEYEREMOVE_DEBUG");
        ASSERT_EQ(CreateRedeyeRemove(REDEYE_DEFAULT_CALIBRATION), 0);
    }
    void TearDown() override { DestroyRedeyeRemove(); }

    // Draws the scene, runs the library on it and returns the frame before and after.
    void Run(const Scene& scene, Nv12Frame& before, Nv12Frame& after)
    {
        RgbImage image(scene.width, scene.height);
        DrawFace(image, scene.eyes);
        RgbToNv12(image, before);
        // The library edits its frame in place, so it works on this copy and the untouched input
        // remains for comparison.
        after = before;
        std::vector<SEyeBox> boxes;
        for (const SyntheticEye& e : scene.eyes) {
            boxes.push_back(EyeBoxFor(e));
        }
        SetImageRedeyeRemove(after.bytes.data(), scene.width, scene.height, after.pitch, 0);
        SetEyesBoxRedeyeRemove(boxes.data(), static_cast<int32_t>(boxes.size()));
        ProcessRedeyeRemove();
        // REDEYE_DUMP_DIR=dir writes every scene as before/after pictures.
        if (const char* dir = std::getenv("REDEYE_DUMP_DIR")) {
            std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
            // Names of parameterized tests contain slashes, which would be taken for directories
            // in the path.
            std::replace(name.begin(), name.end(), '/', '_');
            // The counter keeps the pictures apart when one test calls Run several times, as the
            // loop over radii does.
            const std::string base = std::string(dir) + "/" + name + "_" + std::to_string(m_nDumped++);
            WriteNv12AsPpm(before, base + "_before.ppm");
            WriteNv12AsPpm(after, base + "_after.ppm");
        }
    }
    int m_nDumped = 0;
    LogCapture log;
};

bool InBox(const SEyeBox& b, int x, int y)
{
    // All four edges belong to the box. The casts keep the comparison signed.
    return x >= static_cast<int>(b.left) && x <= static_cast<int>(b.right) && y >= static_cast<int>(b.top) &&
           y <= static_cast<int>(b.bottom);
}

// Luma never changes; chroma changes only in blocks of the eye boxes.
void ExpectChangesOnlyInsideBoxes(const Nv12Frame& before, const Nv12Frame& after, const std::vector<SyntheticEye>& eyes)
{
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            ASSERT_EQ(before.bytes[before.LumaOffset(x, y)], after.bytes[after.LumaOffset(x, y)]) << x << "," << y;
        }
    }
    // Steps by two because NV12 stores one Cb, Cr pair for each 2 x 2 block. A block belongs to a
    // box if its top left pixel does, so with a box starting at column 11 the block at column 10
    // must stay as it was. A failed ASSERT leaves this helper only; the calling test goes on.
    for (int y = 0; y < before.height; y += 2) {
        for (int x = 0; x < before.width; x += 2) {
            bool inside = false;
            for (const SyntheticEye& e : eyes) {
                inside = inside || InBox(EyeBoxFor(e), x, y);
            }
            if (!inside) {
                const size_t o = before.ChromaOffset(x, y);
                ASSERT_EQ(before.bytes[o], after.bytes[o]) << x << "," << y;
                ASSERT_EQ(before.bytes[o + 1], after.bytes[o + 1]) << x << "," << y;
            }
        }
    }
}

// Share of the pupil disc's chroma blocks (flash spot included) that are
// clearly red: Cr above 168.
double RedShare(Nv12Frame& frame, const SyntheticEye& e)
{
    int red = 0;
    int n = 0;
    // One pixel less than the drawn radius keeps the rim of the pupil out of the share.
    const int r = e.pupilRadius - 1;
    // Rounds down to the first pixel of a block. With centre 160 and radius 10, r is 9 and 151
    // becomes 150; that column is then dropped by the disc test, since 10 * 10 is above 81.
    for (int y = (e.centerY - r) & ~1; y <= e.centerY + r; y += 2) {
        for (int x = (e.centerX - r) & ~1; x <= e.centerX + r; x += 2) {
            const int dx = x - e.centerX;
            const int dy = y - e.centerY;
            if (dx * dx + dy * dy <= r * r) {
                red += frame.Cr(x, y) > 168;
                ++n;
            }
        }
    }
    return n > 0 ? static_cast<double>(red) / n : 0.0;
}

}  // namespace

TEST_F(EndToEndTest, RedPupilsOfEverySizeAreCorrected)
{
    for (int radius : {4, 6, 9, 14, 20, 24}) {
        // The eye box must stay within a quarter of the frame.
        const int w = 640;
        const int h = 480;
        const SyntheticEye eye = {w / 2, h / 2, radius};
        Nv12Frame before(w, h);
        Nv12Frame after(w, h);
        // The log gathers over the whole loop, so it is cleared to make a failure show the current
        // radius alone. The instance is kept, so a later size also runs after the earlier ones.
        log.Clear();
        Run({w, h, {eye}}, before, after);
        // Makes sure the scene was red to begin with; otherwise the check after processing would
        // prove nothing. The bound is lower than the 0.9 used without flash because the flash spot
        // counts as part of the disc but is not red.
        EXPECT_GT(RedShare(before, eye), 0.6) << radius;
        // The pupil takes a muted share of the iris colour around it.
        EXPECT_LT(RedShare(after, eye), 0.1) << "radius " << radius << "\n" << log.Dump();
        ExpectChangesOnlyInsideBoxes(before, after, {eye});
    }
}

TEST_F(EndToEndTest, PupilWithoutFlashIsCorrected)
{
    const SyntheticEye eye = {160, 120, 10, true, false};
    Nv12Frame before(320, 240);
    Nv12Frame after(320, 240);
    Run({320, 240, {eye}}, before, after);
    EXPECT_GT(RedShare(before, eye), 0.9);
    EXPECT_LT(RedShare(after, eye), 0.1) << log.Dump();
    ExpectChangesOnlyInsideBoxes(before, after, {eye});
}

TEST_F(EndToEndTest, DarkPupilLeavesTheFrameByteIdentical)
{
    for (bool flash : {true, false}) {
        // The fourth value turns the red off, the fifth switches the flash spot. Neither variant
        // may trigger a correction, so the whole frame is compared and not just the pupil.
        const SyntheticEye eye = {160, 120, 10, false, flash};
        Nv12Frame before(320, 240);
        Nv12Frame after(320, 240);
        Run({320, 240, {eye}}, before, after);
        EXPECT_EQ(before.bytes, after.bytes) << log.Dump();
    }
}

TEST_F(EndToEndTest, SixEyesInOneFrame)
{
    Scene scene{640, 480, {}};
    for (int i = 0; i < 6; ++i) {
        // Six is the largest count the library accepts. Columns run from 80 to 580, rows alternate
        // between 120 and 320, and radii grow from 7 to 12. Eye 3, at (380, 320) with radius 10,
        // is the dark one.
        scene.eyes.push_back({80 + 100 * (i % 6), 120 + 200 * (i % 2), 7 + i, i != 3});
    }
    Nv12Frame before(640, 480);
    Nv12Frame after(640, 480);
    Run(scene, before, after);
    for (int i = 0; i < 6; ++i) {
        if (scene.eyes[i].redPupil) {
            EXPECT_LT(RedShare(after, scene.eyes[i]), 0.1) << "eye " << i;
        }
    }
    ExpectChangesOnlyInsideBoxes(before, after, scene.eyes);
    // The dark pupil's box is untouched.
    const SEyeBox dark = EyeBoxFor(scene.eyes[3]);
    // The helper above permits changes inside all six boxes, so the dark eye needs a check of its
    // own.
    for (int y = static_cast<int>(dark.top); y <= static_cast<int>(dark.bottom); ++y) {
        for (int x = static_cast<int>(dark.left); x <= static_cast<int>(dark.right); ++x) {
            ASSERT_EQ(before.Cr(x, y), after.Cr(x, y));
        }
    }
}

TEST_F(EndToEndTest, RepeatedProcessingConverges)
{
    const SyntheticEye eye = {160, 120, 10};
    Nv12Frame before(320, 240);
    Nv12Frame after(320, 240);
    Run({320, 240, {eye}}, before, after);
    const Nv12Frame once = after;
    // No setter is called again: the library still works on the buffer of this frame, which must
    // therefore not be resized or replaced between the two passes.
    ProcessRedeyeRemove();  // the corrected pupil is no longer red: nothing more to do
    EXPECT_EQ(once.bytes, after.bytes);
}

// Golden frames: the exact bytes each scene changes are on file in
// tests/data/golden. REDEYE_UPDATE_GOLDEN=1 rewrites the files (look at the
// pictures before committing new ones).
namespace {

struct GoldenCase {
    const char* name;
    Scene scene;
};

uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    // Each byte is mixed in by xor and then spread by a multiplication that wraps modulo 2^64, so
    // the order of the bytes counts. Changing either constant changes the first line of the golden
    // files.
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

std::string Diff(const Nv12Frame& before, const Nv12Frame& after)
{
    std::ostringstream out;
    // The fingerprint of the input tells two causes apart: if this line differs, the drawn scene
    // has changed; if just later lines differ, the correction has.
    out << "input " << std::hex << Fnv1a(before.bytes) << std::dec << "\n";
    for (size_t i = 0; i < before.bytes.size(); ++i) {
        if (before.bytes[i] != after.bytes[i]) {
            // Offset and new value in decimal, so byte 5000 becoming 128 reads "5000 128". Without
            // the cast the byte would be written as a character.
            out << i << " " << static_cast<int>(after.bytes[i]) << "\n";
        }
    }
    return out.str();
}

class EndToEndGoldenTest : public EndToEndTest, public testing::WithParamInterface<GoldenCase> {};

}  // namespace

TEST_P(EndToEndGoldenTest, ChangedBytesMatchTheFile)
{
    const GoldenCase& c = GetParam();
    Nv12Frame before(c.scene.width, c.scene.height);
    Nv12Frame after(c.scene.width, c.scene.height);
    Run(c.scene, before, after);
    const std::string actual = Diff(before, after);
    const std::string path = std::string(REDEYE_SOURCE_DIR) + "/tests/data/golden/" + c.name + ".txt";
    // Any value counts, even "0" or an empty one, since only the presence of the variable is
    // tested. The test then ends as skipped, so a run that rewrites files cannot be mistaken for a
    // passed comparison.
    if (std::getenv("REDEYE_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path) << actual;
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream in(path);
    // Reports a missing file as such, instead of as a difference from an empty text.
    ASSERT_TRUE(in.good()) << "missing " << path << " (run with REDEYE_UPDATE_GOLDEN=1)";
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << c.name;
}

// Each name is both the test name and the name of the golden file, so renaming a case means
// renaming its file. The third scene puts the eye at an odd column and row, the last has two eyes
// without a flash spot.
INSTANTIATE_TEST_SUITE_P(
    EndToEndGolden, EndToEndGoldenTest,
    testing::Values(GoldenCase{"small_pupil", {160, 96, {{80, 48, 5}}}},
                    GoldenCase{"medium_pupil", {320, 160, {{160, 80, 10}}}},
                    GoldenCase{"large_pupil_odd_corner", {480, 320, {{241, 159, 18}}}},
                    GoldenCase{"two_eyes_no_flash", {320, 160, {{100, 80, 9, true, false}, {220, 80, 9, true, false}}}}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });
