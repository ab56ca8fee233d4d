// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "support/log_capture.h"

namespace {

const unsigned int kNoPoints[6] = {0, 0, 0, 0, 0, 0};

struct ThresholdCase {
    const char* name;
    std::vector<std::pair<int, int>> levels;  // (pixel count, value); the rest of the image is 0
    int expected;
    std::vector<std::string> debugLines;      // in order; empty: no Debug line at all
};

// An image of 100 x 10 pixels (room for every case) holding the given levels.
std::vector<unsigned char> MakeImage(const std::vector<std::pair<int, int>>& levels)
{
    std::vector<unsigned char> image(1000, 0);
    size_t next = 0;
    for (const auto& level : levels) {
        for (int i = 0; i < level.first; ++i) {
            // Spread the pixels so that the order in memory does not matter.
            image[(next * 7) % image.size()] = static_cast<unsigned char>(level.second);
            ++next;
        }
    }
    return image;
}

const ThresholdCase kCases[] = {
    {"SmallUpperClassBlendsTowardsMean",
     {{90, 10}, {10, 200}},
     19,
     {"otsuThrd=10, max_dist=324900, targetCnt=10", "mint=10, maxt=200, avgThrd=29, count=100, bestt=19"}},
    {"EvenSplitKeepsOtsuLevel",
     {{50, 50}, {50, 150}},
     50,
     {"otsuThrd=50, max_dist=250000, targetCnt=50", "mint=50, maxt=150, avgThrd=100, count=100, bestt=50"}},
    {"TinyUpperClassStaysNearMean",
     {{99, 10}, {1, 200}},
     11,
     {"otsuThrd=10, max_dist=35739, targetCnt=1", "mint=10, maxt=200, avgThrd=11, count=100, bestt=11"}},
    {"AllZeroGivesMidLevelSilently", {}, 127, {}},
    {"SingleLevelGivesThatLevel",
     {{30, 77}},
     77,
     {"otsuThrd=77, max_dist=-1, targetCnt=0", "mint=77, maxt=77, avgThrd=77, count=30, bestt=77"}},
    {"SinglePixelAtTop",
     {{1, 255}},
     255,
     {"otsuThrd=255, max_dist=-1, targetCnt=0", "mint=255, maxt=255, avgThrd=255, count=1, bestt=255"}},
    // The blend lands next to a whole number here: only the exact mix of single
    // and double precision steps gives these results.
    {"BlendPrecisionNearWholeNumber",
     {{7, 17}, {1, 97}},
     20,
     {"otsuThrd=17, max_dist=5600, targetCnt=1", "mint=17, maxt=97, avgThrd=27, count=8, bestt=20"}},
    {"BlendPrecisionOfWeight",
     {{7, 1}, {1, 81}},
     5,
     {"otsuThrd=1, max_dist=5600, targetCnt=1", "mint=1, maxt=81, avgThrd=11, count=8, bestt=5"}},
    // Each of these depends on one step of the weight being single precision:
    // the subtraction, the division, the multiplication, the addition.
    {"BlendPrecisionOfOffsetStep",
     {{53, 1}, {7, 79}},
     5,
     {"otsuThrd=1, max_dist=37619, targetCnt=7", "mint=1, maxt=79, avgThrd=10, count=60, bestt=5"}},
    {"BlendPrecisionOfSpanStep",
     {{17, 1}, {3, 101}},
     5,
     {"otsuThrd=1, max_dist=25500, targetCnt=3", "mint=1, maxt=101, avgThrd=16, count=20, bestt=5"}},
    {"BlendPrecisionOfScaleStep",
     {{45, 1}, {11, 154}},
     2,
     {"otsuThrd=1, max_dist=206919, targetCnt=11", "mint=1, maxt=154, avgThrd=31, count=56, bestt=2"}},
    {"BlendPrecisionOfBaseStep",
     {{37, 1}, {3, 81}},
     4,
     {"otsuThrd=1, max_dist=17760, targetCnt=3", "mint=1, maxt=81, avgThrd=7, count=40, bestt=4"}},
};

class ThresholdTest : public ::testing::TestWithParam<ThresholdCase> {
protected:
    CalibrationData m_cal;
    RedeyeDetect m_detect{100, 10, kNoPoints, kNoPoints, m_cal.GetParam()};
};

TEST_P(ThresholdTest, BestThresholdAndDebugLines)
{
    const ThresholdCase& c = GetParam();
    const std::vector<unsigned char> image = MakeImage(c.levels);
    LogCapture log;
    EXPECT_EQ(m_detect.GetBestThreshold(image.data(), 100, 10), c.expected);

    std::vector<std::string> debug;
    for (const LogLine& line : log.Lines()) {
        if (line.level == LogLevel::Debug) {
            debug.push_back(line.text);
        }
    }
    EXPECT_EQ(debug, c.debugLines) << log.Dump();
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, ThresholdTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ThresholdCase>& info) { return info.param.name; });

// Outside 1..65536 pixels nothing is counted, whatever the image holds.
TEST(ThresholdSizeTest, OutOfRangeSizeGivesMidLevel)
{
    CalibrationData cal;
    RedeyeDetect detect(1, 1, kNoPoints, kNoPoints, cal.GetParam());
    std::vector<unsigned char> image(65537 + 16, 200);
    image[0] = 10;
    const std::pair<int, int> kSizes[] = {{0, 10}, {10, 0}, {-4, 3}, {65537, 1}, {257, 256}, {65536, 65536}};
    for (const auto& size : kSizes) {
        LogCapture log;
        EXPECT_EQ(detect.GetBestThreshold(image.data(), size.first, size.second), 127)
            << size.first << " x " << size.second;
        EXPECT_TRUE(log.Lines().empty()) << log.Dump();
    }
    // 65536 pixels are still counted.
    LogCapture log;
    EXPECT_EQ(detect.GetBestThreshold(image.data(), 65536, 1), 10);
    EXPECT_TRUE(log.Has(LogLevel::Debug, "mint=10, maxt=200, avgThrd=199, count=65536, bestt=10")) << log.Dump();
}

// The lowest level wins among equal distances; a level of the histogram that
// lies outside [mint, maxt] is not looked at.
TEST(ThresholdOtsuTest, SearchesOnlyBetweenBounds)
{
    CalibrationData cal;
    RedeyeDetect detect(1, 1, kNoPoints, kNoPoints, cal.GetParam());
    unsigned int hist[256] = {0};
    hist[20] = 10;
    hist[60] = 10;
    hist[200] = 1000;
    int otsuThrd = -7;
    LogCapture log;
    // Between 20 and 60 every level gives 10 * 10 / 20 * 40 * 40 = 8000.
    EXPECT_EQ(detect.CalOtsuThrd(20, 60, hist, otsuThrd), 10);
    EXPECT_EQ(otsuThrd, 20);
    EXPECT_TRUE(log.Has(LogLevel::Debug, "otsuThrd=20, max_dist=8000, targetCnt=10")) << log.Dump();

    // No level to search: the caller's value stays.
    otsuThrd = 42;
    EXPECT_EQ(detect.CalOtsuThrd(60, 60, hist, otsuThrd), 0);
    EXPECT_EQ(otsuThrd, 42);
    EXPECT_TRUE(log.Has(LogLevel::Debug, "otsuThrd=42, max_dist=-1, targetCnt=0")) << log.Dump();
}

// The class means are truncated integers: the split 1,2 | 4 beats 1 | 2,4.
TEST(ThresholdOtsuTest, UsesTruncatedClassMeans)
{
    CalibrationData cal;
    RedeyeDetect detect(1, 1, kNoPoints, kNoPoints, cal.GetParam());
    unsigned int hist[256] = {0};
    hist[1] = 1;
    hist[2] = 1;
    hist[4] = 1;
    int otsuThrd = 0;
    LogCapture log;
    // t = 1: 1 * 2 / 3 * (1 - 3)^2 = 2.67 -> 3; t = 2, 3: 2 * 1 / 3 * (1 - 4)^2 = 6.
    EXPECT_EQ(detect.CalOtsuThrd(1, 4, hist, otsuThrd), 1);
    EXPECT_EQ(otsuThrd, 2);
    EXPECT_TRUE(log.Has(LogLevel::Debug, "otsuThrd=2, max_dist=6, targetCnt=1")) << log.Dump();
}

}  // namespace
