// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The side-by-side picture: within a screen's width, with each eye enlarged
// in a labelled cell, in pages of a bounded size however many eyes there are.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "photo/picture/footprint.h"
#include "photo/picture/memory_budget.h"

#include "photo/view/render.h"
#include "photo/base/file_io.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

EyeResult CorrectedEye(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
{
    EyeResult eye;
    eye.box.box.left = left;
    eye.box.box.top = top;
    eye.box.box.right = right;
    eye.box.box.bottom = bottom;
    for (int k = 0; k < 6; ++k) {
        eye.box.box.eyePositionX[k] = (left + right) / 2;
        eye.box.box.eyePositionY[k] = (top + bottom) / 2;
    }
    eye.outcome = EyeOutcome::Corrected;
    return eye;
}

bool IsColour(const RgbImage& image, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t* p = image.At(x, y);
    return p[0] == r && p[1] == g && p[2] == b;
}

TEST(RedeyeToolRenderTest, ALargePictureIsReducedToAScreenAndItsEyeEnlarged)
{
    const RgbImage picture = GradientImage(3000, 600);
    // A 20 x 12 box: its crop is 40 x 32 picture pixels, shown 300 x 240.
    const RgbImage sbs = SideBySide(picture, picture, {CorrectedEye(100, 100, 119, 111)});
    EXPECT_EQ(sbs.width, kMaxSideBySideWidth);
    // Below the overview, the eye's cell: its label (20 pixels), then the crops.
    EXPECT_EQ(sbs.height, 600 * 956 / 3000 + 8 + 20 + 240);
    const int cropTop = 600 * 956 / 3000 + 8 + 20;
    // The box's left side (picture column 100) starts at crop column 75; its outline lies just outside.
    const int y = cropTop + (105 - 90) * 240 / 32;
    EXPECT_TRUE(IsColour(sbs, 73, y, 40, 220, 60));
    EXPECT_TRUE(IsColour(sbs, 74, y, 40, 220, 60));
    EXPECT_FALSE(IsColour(sbs, 76, y, 40, 220, 60));
    // The same on the after side.
    EXPECT_TRUE(IsColour(sbs, 300 + 8 + 73, y, 40, 220, 60));
}

TEST(RedeyeToolRenderTest, ASmallPictureKeepsItsPixels)
{
    const RgbImage picture = NoiseImage(64, 48);
    const RgbImage sbs = SideBySide(picture, picture, {});
    ASSERT_EQ(sbs.width, 2 * 64 + 8);
    ASSERT_EQ(sbs.height, 48);
    for (int y = 0; y < 48; ++y) {
        EXPECT_EQ(std::memcmp(sbs.At(0, y), picture.At(0, y), 64 * 3), 0) << y;
        EXPECT_EQ(std::memcmp(sbs.At(64 + 8, y), picture.At(0, y), 64 * 3), 0) << y;
    }
}


// Whether any pixel of the rectangle differs from the canvas background.
bool AnyDrawn(const RgbImage& image, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!IsColour(image, x, y, 48, 48, 48)) {
                return true;
            }
        }
    }
    return false;
}

TEST(RedeyeToolRenderTest, EachEyeCellIsLabelledWithItsNumberAndOutcome)
{
    EyeResult partly = CorrectedEye(60, 40, 79, 51);
    partly.redBefore = 100;
    partly.redAfter = 37;
    partly.natural = partly.finished = partly.darkened = true;
    EyeResult rejected = CorrectedEye(120, 40, 139, 51);
    rejected.outcome = EyeOutcome::StoppedAtStage;
    EyeResult darkened = CorrectedEye(60, 100, 79, 111);
    darkened.natural = darkened.darkened = true;
    EyeResult mostLeft = CorrectedEye(120, 100, 139, 111);
    mostLeft.redBefore = 100;
    mostLeft.redAfter = 92;
    const std::vector<EyeResult> eyes = {CorrectedEye(10, 40, 29, 51), partly, rejected, darkened, mostLeft};
    const struct {
        size_t eye;
        const char* label;
        uint8_t colour[3];  // the outline's, and the label's
    } kCases[] = {{0, "1 corrected", {40, 220, 60}},
                  {1, "2 partly 37%, finished, darkened", {255, 240, 0}},
                  {2, "3 rejected", {255, 120, 0}},
                  {3, "4 corrected, darkened", {40, 220, 60}},
                  // Corrected, but most of the red is left: neither green nor the partly corrected yellow.
                  {4, "5 red left 92%", {255, 60, 200}}};
    const RgbImage picture = GradientImage(200, 150);
    const SideBySidePages pages(200, 150, eyes);
    ASSERT_EQ(pages.Count(), 1u);
    const RgbImage page = pages.Page(0, picture, picture, eyes);
    for (const auto& c : kCases) {
        EXPECT_EQ(EyeLabel(static_cast<int>(c.eye) + 1, eyes[c.eye]), c.label);
        const SideBySidePages::Cell& cell = pages.Cells()[c.eye];
        // The label is drawn in the strip above the crops, in the outline's colour ...
        EXPECT_TRUE(AnyDrawn(page, cell.x, cell.y, cell.x + cell.width, cell.y + 20)) << c.label;
        bool inColour = false;
        for (int y = cell.y; y < cell.y + 20 && !inColour; ++y) {
            for (int x = cell.x; x < cell.x + cell.width && !inColour; ++x) {
                inColour = IsColour(page, x, y, c.colour[0], c.colour[1], c.colour[2]);
            }
        }
        EXPECT_TRUE(inColour) << c.label;
        // ... and ends where its text does.
        const int textEnd = cell.x + 3 + static_cast<int>(std::string(c.label).size()) * 12;
        EXPECT_FALSE(AnyDrawn(page, textEnd, cell.y, std::min(cell.x + cell.width, page.width), cell.y + 20))
            << c.label;
    }
    // Cells sit side by side across the width: three of these a row.
    EXPECT_EQ(pages.Cells()[1].y, pages.Cells()[0].y);
    EXPECT_EQ(pages.Cells()[2].y, pages.Cells()[0].y);
    EXPECT_GT(pages.Cells()[3].y, pages.Cells()[0].y);
    EXPECT_GT(pages.Cells()[1].x, pages.Cells()[0].x);
}

TEST(RedeyeToolRenderTest, CloseUpsAreEnlargedNeverShrunk)
{
    const struct {
        const char* what;
        int width, height;
        uint32_t left, top, right, bottom;
        int cropWidth, cropHeight;
    } kCases[] = {
        // A 10 x 6 box: a 20 x 16 region, 8 times (the most).
        {"a small eye", 400, 300, 100, 100, 109, 105, 160, 128},
        // A 20 x 12 box: 40 x 32, enlarged to 240 high.
        {"a small eye in a large picture", 6000, 4000, 100, 100, 119, 111, 300, 240},
        // A 300 x 200 box (600 x 500 around it): shown 1:1, not shrunk to the cell.
        {"a close-up eye", 2000, 1500, 500, 500, 799, 699, 600, 500},
        // A 1600 x 800 box in a 2000 x 1000 picture (the whole picture around it): as large as half a page
        // holds, which is no less than the overview's scale.
        {"a macro", 2000, 1000, 200, 100, 1799, 899, 956, 478},
    };
    for (const auto& c : kCases) {
        const SideBySidePages pages(c.width, c.height, {CorrectedEye(c.left, c.top, c.right, c.bottom)});
        const SideBySidePages::Cell& cell = pages.Cells().at(0);
        EXPECT_EQ(cell.cropWidth, c.cropWidth) << c.what;
        EXPECT_EQ(cell.cropHeight, c.cropHeight) << c.what;
        EXPECT_GE(static_cast<int64_t>(cell.cropWidth) * c.width, std::min(c.width, 956) * cell.srcW) << c.what;
    }
}

TEST(RedeyeToolRenderTest, ManyEyesGoOnPagesOfABoundedSize)
{
    std::vector<EyeResult> eyes;
    for (uint32_t i = 0; i < 200; ++i) {
        eyes.push_back(CorrectedEye(20 + 30 * (i % 60), 20 + 30 * (i / 60), 39 + 30 * (i % 60), 31 + 30 * (i / 60)));
    }
    const RgbImage picture = GradientImage(1900, 200);
    const SideBySidePages pages(1900, 200, eyes);
    ASSERT_GT(pages.Count(), 1u);
    size_t cells = 0;
    for (size_t p = 0; p < pages.Count(); ++p) {
        const RgbImage page = pages.Page(p, picture, picture, eyes);
        EXPECT_LE(page.width, kMaxSideBySideWidth);
        EXPECT_LE(page.height, kMaxSideBySideHeight);
        EXPECT_LE(page.rgb.size(), kSideBySidePageBytes);
        for (const SideBySidePages::Cell& cell : pages.Cells()) {
            if (cell.page == p) {
                ++cells;
                EXPECT_LE(cell.x + cell.width, page.width);
                EXPECT_LE(cell.y + cell.height, page.height);
            }
        }
    }
    EXPECT_EQ(cells, eyes.size());
    EXPECT_EQ(SideBySidePageName("review/a.jpg_side_by_side.png", 0), "review/a.jpg_side_by_side.png");
    EXPECT_EQ(SideBySidePageName("review/a.jpg_side_by_side.png", 1), "review/a.jpg_side_by_side-2.png");
    EXPECT_EQ(SideBySidePageName("sbs.png", 11), "sbs-12.png");
}

// The pages' sizes from their IHDR.
void PngSize(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height)
{
    ASSERT_GE(png.size(), 24u);
    width = static_cast<uint32_t>(png[16]) << 24 | png[17] << 16 | png[18] << 8 | png[19];
    height = static_cast<uint32_t>(png[20]) << 24 | png[21] << 16 | png[22] << 8 | png[23];
}

TEST(RedeyeToolRenderTest, ThousandsOfEyesWriteBoundedPagesWithinTheBudget)
{
    // A picture holding a grid of small eyes, given in an eyes file.
    const int width = 2000;
    const int height = 1400;
    for (const int count : {1000, 5000}) {
        ScratchDir dir;
        dir.Write("in.png", EncodePng(GradientImage(width, height)));
        std::string json = "{\"eyes\": [";
        for (int i = 0; i < count; ++i) {
            const int x = 4 + 20 * (i % 99);
            const int y = 4 + 26 * (i / 99);
            json += std::string(i > 0 ? ", " : "") + "{\"box\": [" + std::to_string(x) + ", " + std::to_string(y) +
                    ", " + std::to_string(x + 15) + ", " + std::to_string(y + 9) + "], \"contour\": [[" +
                    std::to_string(x + 1) + ", " + std::to_string(y + 5) + "], [" + std::to_string(x + 5) + ", " +
                    std::to_string(y + 1) + "], [" + std::to_string(x + 10) + ", " + std::to_string(y + 1) + "], [" +
                    std::to_string(x + 14) + ", " + std::to_string(y + 5) + "], [" + std::to_string(x + 10) + ", " +
                    std::to_string(y + 8) + "], [" + std::to_string(x + 5) + ", " + std::to_string(y + 8) + "]]}";
        }
        dir.Write("eyes.json", json + "]}");
        const ToolRun run = RunTool({"fix", dir / "in.png", "--eyes", dir / "eyes.json", "--library", "-o",
                                     dir / "out.png", "--side-by-side", dir / "sbs.png", "--max-memory", "100M"});
        ASSERT_EQ(run.exitCode, 0) << count << run.err;
        // The estimate covers a page, and fits the budget the run was given.
        const std::vector<uint8_t> input = ReadFileBytes(dir / "in.png");
        PictureUse use;
        use.sideBySide = true;
        const uint64_t estimate = EstimateFootprint(ReadPictureHeader(dir / "in.png", input, {}), input.size(), use);
        EXPECT_GE(estimate, kSideBySidePageBytes);
        EXPECT_LE(estimate, ParseMemorySize("100M"));
        size_t pages = 0;
        size_t cells = 0;
        for (; std::filesystem::exists(dir / SideBySidePageName("sbs.png", pages)); ++pages) {
            uint32_t w = 0;
            uint32_t h = 0;
            PngSize(ReadFileBytes(dir / SideBySidePageName("sbs.png", pages)), w, h);
            EXPECT_LE(w, static_cast<uint32_t>(kMaxSideBySideWidth));
            EXPECT_LE(h, static_cast<uint32_t>(kMaxSideBySideHeight));
        }
        std::vector<EyeResult> eyes(static_cast<size_t>(count));
        cells = SideBySidePages(width, height, eyes).Cells().size();
        EXPECT_EQ(cells, static_cast<size_t>(count));
        EXPECT_GT(pages, 1u) << count;
        EXPECT_THAT(run.out, ::testing::HasSubstr("side by side: " + std::to_string(pages) + " pages"));
    }
}

}  // namespace

#endif
