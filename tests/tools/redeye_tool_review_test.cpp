// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// `redeye review`: the page and the close-ups made from a real report (the
// browser test, tests/review/, clicks through the page).
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "photo/correct/outcome.h"
#include "photo/exif_fixtures.h"
#include "photo/view/eye_close_up.h"
#include "photo/view/portrait.h"
#include "tools/tool_test_util.h"

namespace redeye_tool {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

// The red of a close-up: its strongly red pixels (outcome.h).
long StrongRed(const RgbImage& image)
{
    long n = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            n += IsStronglyRed(image.At(x, y)) ? 1 : 0;
        }
    }
    return n;
}

json PageData(const std::string& index)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(index);
    const std::string page(bytes.begin(), bytes.end());
    const std::string open = "<script id=\"data\" type=\"application/json\">";
    const size_t start = page.find(open);
    const size_t end = page.find("</script>", start);
    EXPECT_NE(start, std::string::npos);
    return json::parse(page.substr(start + open.size(), end - start - open.size()));
}

TEST(RedeyeToolReviewTest, ThePageHoldsEveryEyeWithItsCloseUpsAndTheRecordToGiveAgain)
{
    const Portrait portrait = DrawPortrait();
    ScratchDir dir;
    dir.Write("a.png", EncodePng(portrait.image));
    dir.Write(std::string("b-\xff.png"), EncodePng(portrait.image));
    dir.Write("eyes.json", EyesJsonOf(portrait.eyes));
    const ToolRun fix = RunTool({"fix", dir / "a.png", dir / "b-\xff.png", "--eyes", dir / "eyes.json", "-o",
                                 dir / "out/", "--report", dir / "run.json"});
    ASSERT_EQ(fix.exitCode, 0) << fix.err;
    const ToolRun review = RunTool({"review", dir / "run.json", "-o", dir / "review"});
    ASSERT_EQ(review.exitCode, 0) << review.err;
    EXPECT_THAT(review.out, HasSubstr("index.html: 4 eyes of 2 pictures\n"));
    const json data = PageData(dir / "review/index.html");
    ASSERT_EQ(data["eyes"].size(), 4u);
    EXPECT_EQ(data["images"][0], json({{"name", "a.png"}, {"input", dir / "a.png"}, {"listable", true}}));
    EXPECT_EQ(data["images"][1]["listable"], false) << "an eyes file cannot list a name that is not UTF-8";
    EXPECT_EQ(data["command"], json({"redeye", "fix", "--eyes", "KEPT_EYES", "-o", dir / "out/"}));
    for (size_t k = 0; k < 4; ++k) {
        const json& eye = data["eyes"][k];
        const SEyeBox& box = portrait.eyes[k % 2];
        EXPECT_EQ(eye["image"], k / 2);
        EXPECT_EQ(eye["number"], k % 2 + 1);
        EXPECT_EQ(eye["outcome"], "corrected");
        EXPECT_EQ(eye["box"], json({box.left, box.top, box.right, box.bottom}));
        EXPECT_EQ(eye["contour"][5], json({box.eyePositionX[5], box.eyePositionY[5]}));
        const RgbImage before = DecodeJpeg(ReadFileBytes(dir / ("review/" + eye["before"].get<std::string>())));
        const RgbImage after = DecodeJpeg(ReadFileBytes(dir / ("review/" + eye["after"].get<std::string>())));
        const CloseUpRegion region = CloseUpOf(box, portrait.image.width, portrait.image.height);
        EXPECT_EQ(before.width, region.width * region.zoom);
        EXPECT_EQ(after.height, before.height);
        // The portrait's lips and cheeks are strongly red too: the pupil's red, enlarged, is what goes.
        EXPECT_GT(StrongRed(before) - StrongRed(after), 300 * region.zoom * region.zoom) << "the red pupil, corrected";
    }
}

TEST(RedeyeToolReviewTest, WhatIsNoReportOfFixIsRefusedAndMissingPicturesAreSaid)
{
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"not JSON", "{", "not a report of `redeye fix --report`"},
        {"an eyes file", "{\"eyes\": []}", "not a report of `redeye fix --report`"},
        {"a later version", "{\"version\": 9, \"command\": \"fix\", \"images\": []}", "a report of version 9"},
    };
    for (const Case& c : cases) {
        dir.Write("r.json", c.text);
        const ToolRun run = RunTool({"review", dir / "r.json", "-o", dir / "page"});
        EXPECT_EQ(run.exitCode, kExitInputFailed) << c.name;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.name;
    }
    const Portrait portrait = DrawPortrait();
    dir.Write("a.png", EncodePng(portrait.image));
    dir.Write("eyes.json", EyesJsonOf(portrait.eyes));
    ASSERT_EQ(RunTool({"fix", dir / "a.png", "--eyes", dir / "eyes.json", "-o", dir / "out/", "--report",
                       dir / "run.json"}).exitCode, 0);
    std::filesystem::remove(dir / "out/a.png");
    const ToolRun run = RunTool({"review", dir / "run.json", "-o", dir / "page"});
    EXPECT_EQ(run.exitCode, kExitInputFailed);
    EXPECT_THAT(run.err, HasSubstr("a.png: its eyes are shown without close-ups"));
    EXPECT_EQ(PageData(dir / "page/index.html")["eyes"].size(), 2u) << "the page is written all the same";
}

}  // namespace
}  // namespace redeye_tool

#endif
