// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What `redeye fix` does to the files it writes: all outputs of an input or
// none, an overwritten file keeps its mode, a symbolic link keeps pointing to
// the file written, an output that cannot be written fails its input only, and
// the side-by-side picture is deflated fast while the user's picture is not.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "photo/png_test_util.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

namespace fs = std::filesystem;

using ::testing::HasSubstr;

// Not a PNG, so a file that still holds these bytes was not rewritten.
const std::vector<uint8_t> kOld = {'o', 'l', 'd'};

// The FLEVEL field of the zlib stream in the IDAT chunks (0 for deflate's
// fastest level, 2 for its default level), and the filter type of each row
// of an 8-bit RGB picture (2: against the row above).
struct Deflated {
    int level = -1;
    std::set<int> rowFilters;
};

Deflated DeflateOf(const std::vector<uint8_t>& png)
{
    Deflated d;
    std::vector<uint8_t> stream;
    uint32_t width = 0;
    uint32_t height = 0;
    for (const TestChunk& chunk : ChunkList(png)) {
        if (chunk.type == "IHDR") {
            width = static_cast<uint32_t>(chunk.data[0]) << 24 | chunk.data[1] << 16 | chunk.data[2] << 8 | chunk.data[3];
            height = static_cast<uint32_t>(chunk.data[4]) << 24 | chunk.data[5] << 16 | chunk.data[6] << 8 | chunk.data[7];
        } else if (chunk.type == "IDAT") {
            stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
        }
    }
    if (stream.size() < 2) {
        return d;
    }
    d.level = stream[1] >> 6;
    const size_t rowBytes = 1 + size_t{width} * 3;
    std::vector<uint8_t> rows(rowBytes * height);
    uLongf size = static_cast<uLongf>(rows.size());
    if (uncompress(rows.data(), &size, stream.data(), static_cast<uLong>(stream.size())) == Z_OK &&
        size == rows.size()) {
        for (uint32_t y = 0; y < height; ++y) {
            d.rowFilters.insert(rows[y * rowBytes]);
        }
    }
    return d;
}

TEST(RedeyeToolOutputsTest, AnOutputThatCannotBeWrittenLeavesEveryOtherAsItWas)
{
    ScratchDir dir;
    dir.Write("in.png", EncodePng(NoiseImage(32, 24)));
    dir.Write("out.png", kOld);
    // The side-by-side picture's name is taken by a directory, so only it fails.
    fs::create_directories(dir / "sbs/in.png_side_by_side.png");
    const std::set<std::string> entries = dir.Entries();
    const ToolRun run =
        RunTool({"fix", dir / "in.png", "--eye", kTinyEye, "-o", dir / "out.png", "--side-by-side", dir / "sbs/"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("error: " + dir / "in.png" + ": " + dir / "sbs/in.png_side_by_side.png" +
                                   ": cannot write: Is a directory\n"));
    EXPECT_EQ(ReadFileBytes(dir / "out.png"), kOld);
    EXPECT_EQ(dir.Entries(), entries);
    EXPECT_TRUE(fs::is_empty(dir / "sbs/in.png_side_by_side.png"));
    EXPECT_EQ(fs::directory_iterator(dir / "sbs")->path().filename(), "in.png_side_by_side.png");
}

TEST(RedeyeToolOutputsTest, TheSideBySidePictureIsDeflatedFastAndTheOutputAtTheDefaultLevel)
{
    ScratchDir dir;
    dir.Write("in.jpg", EncodeJpeg(NoiseImage(64, 48), 90));
    const ToolRun run =
        RunTool({"fix", dir / "in.jpg", "--eye", kTinyEye, "-o", dir / "out.png", "--side-by-side", dir / "sbs.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Deflated output = DeflateOf(ReadFileBytes(dir / "out.png"));
    const Deflated review = DeflateOf(ReadFileBytes(dir / "sbs.png"));
    EXPECT_EQ(output.level, 2);
    EXPECT_EQ(review.level, 0);
    EXPECT_EQ(review.rowFilters, std::set<int>{2});
    EXPECT_NE(output.rowFilters, std::set<int>{2});  // libpng picks a filter for each row
}

TEST(RedeyeToolOutputsTest, OnlyARegularFileIsReplaced)
{
    ScratchDir dir;
    dir.Write("in.png", EncodePng(NoiseImage(32, 24)));
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    const ToolRun run = RunTool({"fix", dir / "in.png", "--eye", kTinyEye, "-o", dir / "fifo.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("error: " + dir / "in.png" + ": " + dir / "fifo.png" +
                                   ": cannot write: not a regular file (a device, FIFO or socket), which an output "
                                   "never replaces\n"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.png"));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"fifo.png", "in.png"}));
}

TEST(RedeyeToolOutputsTest, AnOverwrittenOutputKeepsItsModeAndALinkKeepsPointingToIt)
{
    ScratchDir dir;
    dir.Write("in.png", EncodePng(NoiseImage(32, 24)));
    fs::create_directory(dir / "real");
    dir.Write("real/kept.png", kOld);
    ASSERT_EQ(::chmod((dir / "real/kept.png").c_str(), 0640), 0);
    fs::create_symlink("real/kept.png", dir / "link.png");
    fs::create_symlink("real/new.png", dir / "dangling.png");
    for (const char* output : {"link.png", "dangling.png"}) {
        const ToolRun run = RunTool({"fix", dir / "in.png", "--eye", kTinyEye, "-o", dir / output});
        ASSERT_EQ(run.exitCode, 0) << output << "\n" << run.err;
        EXPECT_TRUE(fs::is_symlink(dir / output)) << output;
    }
    const std::vector<uint8_t> written = ReadFileBytes(dir / "real/kept.png");
    EXPECT_EQ(DecodePng(written).width, 32);
    EXPECT_EQ(ReadFileBytes(dir / "real/new.png"), written);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "real/kept.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"dangling.png", "in.png", "link.png", "real"}));
}

TEST(RedeyeToolOutputsTest, ARelativeOutputInADeletedWorkingDirectoryFailsItsInput)
{
    ScratchDir dir;
    dir.Write("in.png", EncodePng(NoiseImage(32, 24)));
    const fs::path previous = fs::current_path();
    fs::create_directory(dir / "gone");
    fs::current_path(dir / "gone");
    fs::remove(dir / "gone");
    const ToolRun run = RunTool({"fix", dir / "in.png", "--eye", kTinyEye, "-o", "out.png"});
    fs::current_path(previous);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("error: " + dir / "in.png" + ": out.png: cannot write: No such file or directory\n"));
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"in.png"});
}

}  // namespace

#endif
