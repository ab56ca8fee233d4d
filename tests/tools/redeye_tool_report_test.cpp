// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// `redeye fix --report`: how each output was made, the eyes' outcomes and
// circles, failed inputs in their place, and the file written only whole.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "photo/exif_fixtures.h"
#include "photo/view/portrait.h"
#include "tools/tool_test_util.h"

namespace redeye_tool {
namespace {

using nlohmann::json;

// json::parse throws on empty, cut-off or malformed text, so a report that was only partly written
// fails the calling test instead of yielding a partial value.
json ReadReport(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return json::parse(bytes.begin(), bytes.end());
}

TEST(RedeyeToolReportTest, EachImageSaysHowItsOutputWasMade)
{
    const Portrait portrait = DrawPortrait();
    ScratchDir dir;
    dir.Write("in.png", EncodePng(portrait.image));
    dir.Write("in.jpg", EncodeJpeg(portrait.image, 95));
    dir.Write("eyes.json", EyesJsonOf(portrait.eyes));
    dir.Write("none.json", std::string("{\"eyes\": []}"));
    struct Case {
        const char* input;
        const char* output;
        // Added to the command line after the common arguments; the first one also labels the case
        // in failure messages.
        std::vector<std::string> options;
        const char* way;
    };
    // The way depends on both formats and on the work to do: JPEG to JPEG gives "block rewrite" by
    // default, "re-encode" with --reencode, and "copy" when the eye list is empty.
    const Case cases[] = {
        {"in.png", "out.png", {}, "PNG rewrite"},
        {"in.jpg", "out.jpg", {}, "block rewrite"},
        {"in.jpg", "out.jpg", {"--reencode"}, "re-encode"},
        {"in.png", "out.jpg", {}, "re-encode"},
        {"in.jpg", "out.png", {}, "PNG encode"},
        {"in.png", "out.nv12", {}, "raw frame"},
        {"in.jpg", "out.jpg", {"--eyes", "none.json"}, "copy"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.input) + " -> " + c.output + (c.options.empty() ? "" : " " + c.options[0]);
        std::vector<std::string> args = {"fix", dir / c.input, "-o", dir / c.output, "--report", dir / "r.json"};
        // A case that brings its own --eyes must not get the default one too, so the command line
        // holds a single eye list.
        if (c.options.empty() || c.options[0] != "--eyes") {
            args.insert(args.end(), {"--eyes", dir / "eyes.json"});
        }
        for (const std::string& option : c.options) {
            // Options naming a .json file need the scratch directory in front, while flags pass
            // unchanged: {"--eyes", "none.json"} becomes --eyes and the full path of none.json.
            args.push_back(option.find(".json") != std::string::npos ? dir / option : option);
        }
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << name << run.err;
        // Copied, not bound by reference: the parsed report is a temporary that is gone after this
        // statement.
        const json image = ReadReport(dir / "r.json")["images"][0];
        EXPECT_EQ(image["way"], c.way) << name;
        EXPECT_EQ(image["output"], dir / c.output) << name;
        EXPECT_EQ(image["width"], portrait.image.width) << name;
        EXPECT_EQ(image["orientation"], 1) << name;
    }
}

// b.png is never created, so the middle input fails while its neighbours succeed. Its entry must
// stay at index 1, even with -j 2.
TEST(RedeyeToolReportTest, EyesCarryTheirOutcomeCircleAndSourceAndFailedInputsKeepTheirPlace)
{
    const Portrait portrait = DrawPortrait();
    ScratchDir dir;
    dir.Write("a.png", EncodePng(portrait.image));
    dir.Write("c.png", EncodePng(portrait.image));
    dir.Write("eyes.json", EyesJsonOf(portrait.eyes));
    const ToolRun run = RunTool({"fix", dir / "a.png", dir / "b.png", dir / "c.png", "--eyes", dir / "eyes.json", "-o",
                                 dir / "out/", "--report", dir / "r.json", "-j", "2"});
    // One failed input sets the exit code, yet the report is still written and covers all three.
    ASSERT_EQ(run.exitCode, kExitInputFailed) << run.err;
    const json report = ReadReport(dir / "r.json");
    EXPECT_EQ(report["version"], 1);
    EXPECT_EQ(report["command"], "fix");
    // Indexing a const json array past its end is undefined, so the size is asserted before any
    // element is read.
    ASSERT_EQ(report["images"].size(), 3u);
    EXPECT_EQ(report["images"][1]["input"], dir / "b.png");
    EXPECT_EQ(report["images"][1]["status"], "failed");
    EXPECT_THAT(report["images"][1]["error"].get<std::string>(), ::testing::HasSubstr("b.png"));
    EXPECT_EQ(report["summary"]["images"], 3);
    EXPECT_EQ(report["summary"]["failed"], 1);
    // Two finished pictures with two eyes each give 4. Comparing the whole object also rules out
    // any other outcome.
    EXPECT_EQ(report["summary"]["outcomes"], json({{"corrected", 4}}));
    for (size_t i : {0u, 2u}) {
        const json& image = report["images"][i];
        EXPECT_EQ(image["status"], "done");
        EXPECT_EQ(image["calibration"].get<std::string>().find("redeye_calib_photo.xml") != std::string::npos, true);
        ASSERT_EQ(image["eyes"].size(), 2u);
        for (size_t e = 0; e < 2; ++e) {
            const json& eye = image["eyes"][e];
            const SEyeBox& box = portrait.eyes[e];
            EXPECT_EQ(eye["box"], json::array({box.left, box.top, box.right, box.bottom}));
            // Point 3 stands in for the contour: x comes first, and both coordinates use the same
            // index.
            EXPECT_EQ(eye["contour"][3], json::array({box.eyePositionX[3], box.eyePositionY[3]}));
            EXPECT_EQ(eye["source"], json({{"kind", "given"}, {"from", dir / "eyes.json"}}));
            EXPECT_EQ(eye["outcome"], "corrected");
            EXPECT_EQ(eye["way"], "in frame");
            EXPECT_GT(eye["red_before"].get<long>(), 100);
            // The pupil circle lies inside the eye box.
            const int x = eye["pupil"]["x"];
            const int y = eye["pupil"]["y"];
            EXPECT_GT(eye["pupil"]["radius"].get<int>(), 2);
            EXPECT_TRUE(x > static_cast<int>(box.left) && x < static_cast<int>(box.right) &&
                        y > static_cast<int>(box.top) && y < static_cast<int>(box.bottom))
                << x << "," << y;
        }
    }
}

// A directory occupies the report's path, so the report cannot be written there. The corrected
// picture is kept all the same.
TEST(RedeyeToolReportTest, AReportThatCannotBeWrittenFailsTheRunAndLeavesNoPart)
{
    const Portrait portrait = DrawPortrait();
    ScratchDir dir;
    dir.Write("a.png", EncodePng(portrait.image));
    dir.Write("eyes.json", EyesJsonOf(portrait.eyes));
    std::filesystem::create_directory(dir / "taken");
    const ToolRun run = RunTool({"fix", dir / "a.png", "--eyes", dir / "eyes.json", "-o", dir / "out.png",
                                 "--report", dir / "taken"});
    EXPECT_EQ(run.exitCode, kExitInputFailed);
    EXPECT_THAT(run.err, ::testing::HasSubstr("taken"));
    // The exact set of names shows that out.png was written and that no temporary report file
    // stayed beside it.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"a.png", "eyes.json", "out.png", "taken"}));
}

}  // namespace
}  // namespace redeye_tool

#endif
