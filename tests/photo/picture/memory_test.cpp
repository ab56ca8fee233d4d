// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The memory budget: sizes on the command line, footprints from headers, a
// picture that waits for memory and one that can never fit, and how many
// workers the cores and the budget give.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "photo/picture/footprint.h"
#include "photo/picture/memory_budget.h"
#include "photo/base/tool_error.h"
#include "tools/redeye/worker_pool.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::HasSubstr;

TEST(RedeyeToolMemoryTest, SizesReadLikeTheSystemsTools)
{
    const struct {
        const char* text;
        uint64_t bytes;
    } kGood[] = {{"3G", uint64_t{3} << 30},       {"512M", uint64_t{512} << 20},   {"1.5G", uint64_t{3} << 29},
                 {"800000K", uint64_t{800000} << 10}, {"2gb", uint64_t{2} << 30},   {"1T", uint64_t{1} << 40},
                 {"2GiB", uint64_t{2} << 30},       {"512mib", uint64_t{512} << 20}, {"1024KiB", uint64_t{1} << 20},
                 {"1.5TB", uint64_t{3} << 39},      {"1M", uint64_t{1} << 20}};
    for (const auto& c : kGood) {
        EXPECT_EQ(ParseMemorySize(c.text), c.bytes) << c.text;
    }
    const std::string expected = "expected a size such as 3G, 512M or 1.5G";
    const struct {
        const char* text;
        std::string why;
    } kBad[] = {
        {"", expected},
        {"G", expected},
        {"3X", expected},
        {"0G", expected},
        {"1.2.3", expected},
        {"-1G", expected},
        {"3 G", expected},
        {"1e3", expected},
        {"99999999999T", expected},
        {"2Gi", expected},
        {"2GiBB", expected},
        {"2BG", expected},
        // A bare number would be bytes, which nobody means: 4000 bytes fail every picture.
        {"4000", "give a unit, as in 4000M or 4000G (K, M, G, T: powers of 1024)"},
        {"0", "give a unit, as in 0M or 0G (K, M, G, T: powers of 1024)"},
        {"4000000000", "give a unit, as in 4000000000M or 4000000000G (K, M, G, T: powers of 1024)"},
        {"400K",
         "less than 1.0 MB for all the pictures being processed together cannot be meant; give e.g. 512M or 3G"},
        {"0.5M",
         "less than 1.0 MB for all the pictures being processed together cannot be meant; give e.g. 512M or 3G"},
    };
    for (const auto& c : kBad) {
        try {
            ParseMemorySize(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), "--max-memory '" + std::string(c.text) + "': " + c.why);
        }
    }
    EXPECT_EQ(MemoryText(uint64_t{3} << 29), "1.5 GB");
    EXPECT_EQ(MemoryText(uint64_t{700} << 20), "700 MB");
    EXPECT_GT(DefaultMemoryBudget(), 0u);
}

TEST(RedeyeToolMemoryTest, TheDefaultWorkerCountIsACoreEachWithinTheBudget)
{
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    struct Case {
        unsigned cores;
        uint64_t budget;
        unsigned workers;
    };
    const Case kCases[] = {
        {15, 12 * kGiB, 15},            // the cores decide
        {2, 12 * kGiB, 2},              // two cores given by taskset
        {64, 4 * kGiB, 16},             // the budget decides: 256 MB a worker
        {15, 3 * kWorkerMemory - 1, 2}, // a part of a worker's memory is no worker
        {15, kWorkerMemory / 2, 1},     // too small a budget still has one worker
        {1, 12 * kGiB, 1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(DefaultWorkerCount(c.cores, c.budget), c.workers) << c.cores << " cores, " << c.budget << " bytes";
    }
    const unsigned cores = UsableCores();
    EXPECT_GE(cores, 1u);
    EXPECT_EQ(WorkerCount(0, 1000, 1000 * kWorkerMemory), cores);
    EXPECT_EQ(WorkerCount(0, 1, 1000 * kWorkerMemory), 1u);  // never more than the inputs
    EXPECT_EQ(WorkerCount(9, 100, kWorkerMemory), 9u);       // asked for: as asked
    EXPECT_EQ(WorkerCount(9, 2, 1000 * kWorkerMemory), 2u);
}

TEST(RedeyeToolMemoryTest, HeadersGiveTheSizeBeforeDecoding)
{
    RgbImage rgba = GradientImage(40, 30);
    rgba.alpha.assign(40 * 30, 200);
    RgbImage grey = GradientImage(48, 32);
    grey.jpeg = JpegInfo{};
    grey.jpeg->grayscale = true;
    RgbImage full = GradientImage(48, 32);
    full.jpeg = JpegInfo{};
    full.jpeg->sampH[0] = full.jpeg->sampV[0] = 1;
    // Stray bytes before a marker, which libjpeg skips (with a warning) and decodes past.
    std::vector<uint8_t> stray = EncodeJpeg(GradientImage(48, 32), 90);
    stray.insert(stray.begin() + 20, {0x00, 0x17, 0x00});  // after SOI and the 18 bytes of JFIF APP0
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t width, height;
        int channels, samplesSixteenths;
    } kCases[] = {
        {"in.png", EncodePng(GradientImage(40, 30)), 40, 30, 3, 48},
        {"in.png", EncodePng(rgba), 40, 30, 4, 48},
        {"in.jpg", EncodeJpeg(GradientImage(48, 32), 90), 48, 32, 3, 24},  // 4:2:0
        {"in.jpg", EncodeJpeg(full, 90), 48, 32, 3, 48},                   // 4:4:4
        {"in.jpg", EncodeJpeg(grey, 90), 48, 32, 3, 16},
        {"in.jpg", stray, 48, 32, 3, 24},
    };
    for (const auto& c : kCases) {
        const std::optional<PictureHeader> header = ReadPictureHeader(c.name, c.bytes, std::nullopt);
        ASSERT_TRUE(header.has_value()) << c.width << " " << c.channels;
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        EXPECT_EQ(header->channels, c.channels);
        if (header->format == ImageFormat::Jpeg) {
            EXPECT_EQ(header->samplesSixteenths, c.samplesSixteenths) << c.samplesSixteenths;
        }
    }
    // A raw frame takes its geometry from --nv12.
    const std::optional<PictureHeader> raw = ReadPictureHeader("in.nv12", {}, Nv12Geometry{64, 48, 64});
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->width * raw->height, 64u * 48u);
    // What the decoder will refuse gives no header (and so a footprint of the file's bytes).
    std::vector<uint8_t> huge = EncodePng(GradientImage(8, 8));
    huge[16] = huge[17] = 0xFF;  // a width of over four billion, in IHDR
    const std::vector<std::vector<uint8_t>> kRefused = {huge, {0xFF, 0xD8, 0xFF}, {'G', 'I', 'F'}, {}};
    for (const std::vector<uint8_t>& bytes : kRefused) {
        EXPECT_FALSE(ReadPictureHeader("in.png", bytes, std::nullopt).has_value()) << bytes.size();
        EXPECT_EQ(EstimateFootprint(std::nullopt, bytes.size(), PictureUse{}), 3 * bytes.size());
    }
}

TEST(RedeyeToolMemoryTest, APictureWaitsUntilItsFootprintFits)
{
    MemoryBudget budget(100);
    std::atomic<bool> started{false};
    std::atomic<bool> reserved{false};
    std::optional<MemoryReservation> first(std::in_place, budget, 60);
    std::thread second([&]() {
        started = true;
        const MemoryReservation mine(budget, 60);
        reserved = true;
    });
    while (!started) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(reserved);  // 60 + 60 do not fit in 100
    first.reset();
    second.join();
    EXPECT_TRUE(reserved);
    EXPECT_NO_THROW(MemoryReservation(budget, 100));
}

TEST(RedeyeToolMemoryTest, APictureTooLargeForTheBudgetFailsAndWritesNothing)
{
    ScratchDir dir;
    dir.Write("in.png", EncodePng(GradientImage(1000, 1000)));
    dir.Write("small.png", EncodePng(GradientImage(64, 48)));
    const std::string eye = "2,2,9,9:2,5,4,2,7,2,9,5,7,8,4,8";
    const ToolRun run = RunTool(
        {"fix", dir / "in.png", dir / "small.png", "--eye", eye, "-o", dir / "out/", "--max-memory", "2M"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("error: " + dir / "in.png" + ": needs about "));
    EXPECT_THAT(run.err, HasSubstr(" MB of memory, more than the budget of 2.0 MB (--max-memory)\n"));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.png", "out", "small.png"}));
    EXPECT_EQ(ScratchDir::Names(dir / "out"), std::set<std::string>{"small.png"});
    // Alone, it leaves no folder behind either.
    const ToolRun alone = RunTool({"fix", dir / "in.png", "--eye", eye, "-o", dir / "new/", "--max-memory", "2M"});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.png", "out", "small.png"}));
    const ToolRun usage = RunTool({"fix", dir / "in.png", "--eye", eye, "--max-memory", "lots"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_THAT(usage.err, HasSubstr("error: --max-memory 'lots': expected a size such as 3G, 512M or 1.5G\n"));
    // A size without a unit is a usage error, not a budget that fails every picture.
    const ToolRun bare = RunTool({"fix", dir / "in.png", "--eye", eye, "-o", dir / "bare/", "--max-memory", "4000"});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_THAT(bare.err, HasSubstr("error: --max-memory '4000': give a unit, as in 4000M or 4000G"));
    EXPECT_EQ(bare.out, "");
}

}  // namespace

#endif
