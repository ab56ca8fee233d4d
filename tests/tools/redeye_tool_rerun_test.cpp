// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Re-runs: `redeye fix` over its own output leaves the eyes it corrected as
// they are (the note the file carries, correction_note.h), while a partly
// corrected one goes through again and is said so.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstring>

#include "photo/exif_fixtures.h"
#include "photo/correct/correction_note.h"
#include "photo/view/portrait.h"
#include "tools/tool_test_util.h"

namespace redeye_tool {
namespace {

using ::testing::HasSubstr;

std::string NoteOf(const SEyeBox& box, const char* what)
{
    return std::string(kCorrectionNotePrefix) + std::to_string(box.left) + "," + std::to_string(box.top) + "," +
           std::to_string(box.right) + "," + std::to_string(box.bottom) + " " + what;
}

// The portrait in a file, corrected into another. (--reencode encodes the
// whole picture anew on every run, by design: not a way to re-run.)
struct RerunCase {
    const char* name;
    const char* input;
    const char* output;
    std::vector<std::string> options;
};

class RedeyeToolRerunTest : public ::testing::TestWithParam<RerunCase> {};

RgbImage Decoded(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return LooksLikePng(bytes) ? DecodePng(bytes) : DecodeJpeg(bytes);
}

TEST_P(RedeyeToolRerunTest, ASecondRunLeavesTheCorrectedEyesAsTheyAre)
{
    const RerunCase& c = GetParam();
    const Portrait portrait = DrawPortrait();
    ScratchDir dir;
    dir.Write(c.input, std::string(c.input).find(".png") != std::string::npos ? EncodePng(portrait.image)
                                                                                : EncodeJpeg(portrait.image, 95));
    dir.Write("eyes.json", EyesJsonOf(portrait.eyes));
    std::vector<std::string> first = {"fix", dir / c.input, "--eyes", dir / "eyes.json", "-o", dir / c.output};
    first.insert(first.end(), c.options.begin(), c.options.end());
    const ToolRun run1 = RunTool(first);
    ASSERT_EQ(run1.exitCode, 0) << run1.err;
    ASSERT_THAT(run1.out, HasSubstr("2 eyes: 2 corrected")) << run1.out;
    std::vector<std::string> second = {"fix", dir / c.output, "--eyes", dir / "eyes.json", "-o", dir / "again/",
                                       "--report", dir / "again.json"};
    second.insert(second.end(), c.options.begin(), c.options.end());
    const ToolRun run2 = RunTool(second);
    ASSERT_EQ(run2.exitCode, 0) << run2.err;
    EXPECT_THAT(run2.out, HasSubstr("eye 1 [" + std::to_string(portrait.eyes[0].left)));
    EXPECT_THAT(run2.out, HasSubstr(": already corrected (the file's note says so), left as it is\n"));
    EXPECT_THAT(run2.out, HasSubstr("2 already corrected, left as they are"));
    EXPECT_EQ(Decoded(dir / (std::string("again/") + c.output)).rgb, Decoded(dir / c.output).rgb);
    const nlohmann::json report = nlohmann::json::parse(ReadFileBytes(dir / "again.json"));
    EXPECT_EQ(report["summary"]["outcomes"], nlohmann::json({{"already corrected", 2}}));
    EXPECT_EQ(report["images"][0]["way"], "copy");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RedeyeToolRerunTest,
    ::testing::Values(RerunCase{"PNG rewritten", "in.png", "out.png", {}},
                      RerunCase{"JPEG block by block", "in.jpg", "out.jpg", {}},
                      RerunCase{"PNG to JPEG, and the comment carried back", "in.png", "out.jpg", {}}),
    [](const ::testing::TestParamInfo<RerunCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(RedeyeToolRerunTest, APartlyCorrectedEyeGoesThroughAgainAndTheReportSaysSo)
{
    const Portrait portrait = DrawPortrait();
    ScratchDir dir;
    // As an earlier run would have left it: the first eye noted as partly corrected, the second as corrected.
    const std::string note =
        NoteOf(portrait.eyes[0], "partly") + "; " +
        NoteOf(portrait.eyes[1], "corrected").substr(std::strlen(kCorrectionNotePrefix));
    dir.Write("in.png", WithCorrectionNote(EncodePng(portrait.image), note));
    dir.Write("eyes.json", EyesJsonOf(portrait.eyes));
    const ToolRun run =
        RunTool({"fix", dir / "in.png", "--eyes", dir / "eyes.json", "-o", dir / "out.png", "--report", dir / "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::ContainsRegex("eye 1 [^\n]*: corrected[^\n]*, partly corrected before\n"));
    EXPECT_THAT(run.out, ::testing::ContainsRegex("eye 2 [^\n]*: already corrected"));
    EXPECT_THAT(run.out, HasSubstr("; 1 partly corrected before went through again"));
    const nlohmann::json report = nlohmann::json::parse(ReadFileBytes(dir / "r.json"));
    const nlohmann::json& eyes = report["images"][0]["eyes"];
    EXPECT_EQ(eyes[0]["partly_corrected_before"], true);
    EXPECT_EQ(eyes[1]["outcome"], "already corrected");
    // Only the first eye changed; the new note lists it beside the old one.
    const RgbImage before = portrait.image;
    const RgbImage after = DecodePng(ReadFileBytes(dir / "out.png"));
    int changedFirst = 0;
    int changedSecond = 0;
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            if (!std::equal(before.At(x, y), before.At(x, y) + 3, after.At(x, y))) {
                (static_cast<uint32_t>(x) <= portrait.eyes[0].right ? changedFirst : changedSecond) += 1;
            }
        }
    }
    EXPECT_GT(changedFirst, 50);
    EXPECT_EQ(changedSecond, 0);
    const std::vector<NotedEye> noted = ReadCorrectionNotes(ReadFileBytes(dir / "out.png"));
    ASSERT_EQ(noted.size(), 3u);
    EXPECT_FALSE(noted[2].partly) << "corrected now";
}

}  // namespace
}  // namespace redeye_tool

#endif
