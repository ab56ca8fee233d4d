// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "region/region_grow.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

struct Yuv {
    int cb;
    int cr;
    int y;
};

constexpr Yuv kPupil = {120, 170, 90};
// Far from every statistic used below.
constexpr Yuv kFar = {128, 128, 250};

// A mask, an eye patch and a (unused) red chroma image of one size.
class YuvPatch {
public:
    YuvPatch(int nWidth, int nHeight, Yuv fill)
        : m_nWidth(nWidth), m_nHeight(nHeight), m_mask(static_cast<size_t>(nWidth) * nHeight, 0),
          m_yuv(3 * m_mask.size()), m_chroma(m_mask.size(), 0)
    {
        for (int y = 0; y < nHeight; ++y) {
            for (int x = 0; x < nWidth; ++x) {
                SetColour(x, y, fill);
            }
        }
    }

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

    void SetColour(int x, int y, Yuv colour)
    {
        unsigned char* p = &m_yuv[3 * Index(x, y)];
        p[0] = static_cast<unsigned char>(colour.cb);
        p[1] = static_cast<unsigned char>(colour.cr);
        p[2] = static_cast<unsigned char>(colour.y);
    }
    void SetMaskAt(int x, int y, unsigned char value) { m_mask[Index(x, y)] = value; }
    unsigned char MaskAt(int x, int y) const { return m_mask[Index(x, y)]; }

    // Rows of characters: '#' = 255, 'o' = 128, '.' = 0.
    void SetMaskRows(const std::vector<std::string>& rows)
    {
        for (int y = 0; y < m_nHeight; ++y) {
            for (int x = 0; x < m_nWidth; ++x) {
                const char c = rows[y][x];
                SetMaskAt(x, y, c == '#' ? 255 : (c == 'o' ? 128 : 0));
            }
        }
    }
    std::vector<std::string> MaskRows() const
    {
        std::vector<std::string> rows;
        for (int y = 0; y < m_nHeight; ++y) {
            std::string row;
            for (int x = 0; x < m_nWidth; ++x) {
                const unsigned char v = MaskAt(x, y);
                row += v == 255 ? '#' : (v == 128 ? 'o' : (v == 0 ? '.' : '?'));
            }
            rows.push_back(row);
        }
        return rows;
    }
    void SetColourRows(const std::vector<std::string>& rows, const std::map<char, Yuv>& legend)
    {
        for (int y = 0; y < m_nHeight; ++y) {
            for (int x = 0; x < m_nWidth; ++x) {
                SetColour(x, y, legend.at(rows[y][x]));
            }
        }
    }

    // Binds a RegionGrow to the patch; the caller checks the result.
    int Bind(RegionGrow& grow) { return grow.Init(m_mask.data(), m_yuv.data(), m_chroma.data()); }

private:
    size_t Index(int x, int y) const { return static_cast<size_t>(y) * m_nWidth + x; }

    int m_nWidth;
    int m_nHeight;
    std::vector<unsigned char> m_mask;
    std::vector<unsigned char> m_yuv;
    std::vector<unsigned char> m_chroma;
};

// Binds, sets the circle and runs one growth.
void GrowYuv(YuvPatch& patch, RegionGrow& grow, const int (&circle)[3], int nValue, int nYDiff, int nCbCrDiff)
{
    ASSERT_EQ(patch.Bind(grow), 0);
    ASSERT_EQ(grow.SetGrowthRange(circle[0], circle[1], circle[2]), 0);
    grow.ProcessGrowthYUV(nValue, nYDiff, nCbCrDiff);
}

}  // namespace

// ---- Growth circle ----

struct RangeCase {
    int nCenterX;
    int nCenterY;
    int nRadius;
    bool bAccepted;
    const char* message;  // for refused cases
};

class RegionGrowRangeTest : public ::testing::TestWithParam<RangeCase> {};

// On a 20 x 10 patch the circle must satisfy radius <= centre and
// centre + radius <= size - 1 in both directions.
TEST_P(RegionGrowRangeTest, AcceptsOnlyCirclesInsideThePatch)
{
    const RangeCase& c = GetParam();
    RegionGrow grow(20, 10);
    ASSERT_EQ(grow.SetGrowthRange(5, 5, 2), 0);
    LogCapture log;
    const int nResult = grow.SetGrowthRange(c.nCenterX, c.nCenterY, c.nRadius);
    if (c.bAccepted) {
        EXPECT_EQ(nResult, 0);
        EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
        EXPECT_EQ(grow.m_nCenterX, c.nCenterX);
        EXPECT_EQ(grow.m_nCenterY, c.nCenterY);
        EXPECT_EQ(grow.m_nRadius, c.nRadius);
    } else {
        EXPECT_EQ(nResult, -1);
        EXPECT_TRUE(log.Has(LogLevel::Error, c.message)) << log.Dump();
        EXPECT_EQ(grow.m_nCenterX, 5);
        EXPECT_EQ(grow.m_nCenterY, 5);
        EXPECT_EQ(grow.m_nRadius, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RegionGrowLimits, RegionGrowRangeTest,
    ::testing::Values(RangeCase{3, 3, 3, true, nullptr},
                      RangeCase{2, 3, 3, false, "Out of range, center(2, 3), radius=3"},
                      RangeCase{3, 2, 3, false, "Out of range, center(3, 2), radius=3"},
                      RangeCase{16, 3, 3, true, nullptr},
                      RangeCase{17, 3, 3, false, "Out of range, center(17, 3), radius=3"},
                      RangeCase{3, 6, 3, true, nullptr},
                      RangeCase{3, 7, 3, false, "Out of range, center(3, 7), radius=3"},
                      // centre + radius would wrap to a negative 32-bit value.
                      RangeCase{INT_MAX, 5, 1, false, "Out of range, center(2147483647, 5), radius=1"},
                      RangeCase{5, INT_MAX, 1, false, "Out of range, center(5, 2147483647), radius=1"}));

TEST(RegionGrowYuvTest, WithoutCircleLogsAndChangesNothing)
{
    struct CircleCase {
        bool bSet;
        int circle[3];
    };
    // No call, or an accepted circle with a zero centre or radius.
    const CircleCase kCases[] = {{false, {0, 0, 0}}, {true, {2, 2, 0}}, {true, {0, 0, 0}}};
    for (const CircleCase& c : kCases) {
        YuvPatch patch(5, 5, kPupil);
        patch.SetMaskAt(2, 2, 255);
        RegionGrow grow(5, 5);
        ASSERT_EQ(patch.Bind(grow), 0);
        if (c.bSet) {
            ASSERT_EQ(grow.SetGrowthRange(c.circle[0], c.circle[1], c.circle[2]), 0);
        }
        grow.m_nMean[2] = 7;
        LogCapture log;
        grow.ProcessGrowthYUV(255, 8, 8);
        EXPECT_EQ(log.Count(LogLevel::Error, "m_nWidth m_nHeight error\n"), 1) << log.Dump();
        EXPECT_EQ(patch.MaskRows(), (std::vector<std::string>{".....", ".....", "..#..", ".....", "....."}));
        EXPECT_EQ(grow.m_nMean[2], 7);
    }
}

// ---- Statistics ----

TEST(RegionGrowYuvTest, NoPixelOfTheValueGrowsNothingAndClearsTheStatistics)
{
    YuvPatch patch(5, 5, kPupil);
    patch.SetMaskAt(2, 2, 128);
    RegionGrow grow(5, 5);
    grow.m_nMean[0] = 3;
    grow.m_nSpread[1] = 4;
    LogCapture log;
    GrowYuv(patch, grow, {2, 2, 2}, 255, 8, 8);
    EXPECT_EQ(patch.MaskRows(), (std::vector<std::string>{".....", ".....", "..o..", ".....", "....."}));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(grow.m_nMean[c], 0) << c;
        EXPECT_EQ(grow.m_nSpread[c], 0) << c;
    }
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
}

struct StatsCase {
    const char* name;
    int nChannel;  // 0 Cb, 1 Cr, 2 Y
    std::vector<int> samples;
    int64_t nMean;
    int64_t nSpread;
};

class RegionGrowYuvStatsTest : public ::testing::TestWithParam<StatsCase> {};

// Means in 1/256 units, truncated towards zero; spreads 2 x floor(16 x sqrt(var)).
TEST_P(RegionGrowYuvStatsTest, MeanAndSpreadOfTheValuesPixels)
{
    const StatsCase& c = GetParam();
    YuvPatch patch(3, 3, {128, 128, 128});
    for (size_t i = 0; i < c.samples.size(); ++i) {
        const int x = static_cast<int>(i % 3);
        const int y = static_cast<int>(i / 3);
        Yuv colour = {128, 128, 128};
        int* pChannel[3] = {&colour.cb, &colour.cr, &colour.y};
        *pChannel[c.nChannel] = c.samples[i];
        patch.SetColour(x, y, colour);
        patch.SetMaskAt(x, y, 255);
    }
    RegionGrow grow(3, 3);
    GrowYuv(patch, grow, {1, 1, 1}, 255, 0, 0);
    EXPECT_EQ(grow.m_nMean[c.nChannel], c.nMean);
    EXPECT_EQ(grow.m_nSpread[c.nChannel], c.nSpread);
}

INSTANTIATE_TEST_SUITE_P(
    RegionGrowSamples, RegionGrowYuvStatsTest,
    ::testing::Values(StatsCase{"TwoLumas", 2, {100, 110}, 26880, 2560},
                      StatsCase{"HalfLevelDeviation", 2, {100, 101}, 25728, 256},
                      StatsCase{"TruncatedRoot", 2, {100, 100, 101}, 25685, 356},
                      StatsCase{"FullRange", 2, {0, 255}, 32640, 65280},
                      StatsCase{"NegativeCb", 0, {100, 110}, -5888, 2560},
                      StatsCase{"MeanTruncatedTowardsZero", 0, {127, 127, 128}, -170, 242},
                      StatsCase{"SingleCr", 1, {200}, 18432, 0}),
    [](const ::testing::TestParamInfo<StatsCase>& info) { return std::string(info.param.name); });

// One pixel of the value: every spread is 0, so only exact colour matches
// are taken.
TEST(RegionGrowYuvTest, SinglePixelTakesOnlyItsExactColour)
{
    YuvPatch patch(5, 5, kFar);
    patch.SetMaskAt(2, 2, 255);
    patch.SetColour(2, 2, kPupil);
    patch.SetColour(1, 2, kPupil);
    patch.SetColour(3, 2, {kPupil.cb, kPupil.cr, kPupil.y + 1});
    patch.SetColour(2, 1, {kPupil.cb + 1, kPupil.cr, kPupil.y});
    patch.SetColour(2, 3, {kPupil.cb, kPupil.cr - 1, kPupil.y});
    RegionGrow grow(5, 5);
    GrowYuv(patch, grow, {2, 2, 2}, 255, 8, 8);
    EXPECT_EQ(patch.MaskRows(), (std::vector<std::string>{".....", ".....", ".##..", ".....", "....."}));
    EXPECT_EQ(grow.m_nMean[0], -8 * 256);
    EXPECT_EQ(grow.m_nMean[1], 42 * 256);
    EXPECT_EQ(grow.m_nMean[2], 90 * 256);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(grow.m_nSpread[c], 0) << c;
    }
}

// ---- Band and step bounds ----

struct BoundsCase {
    int nYDiff;
    int nCbCrDiff;
    bool bTaken;
};

class RegionGrowYuvBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

// Two pixels of Y 100 and 110 give the Y band 26880 +- 2560 (Y 95 to 115,
// inclusive). The pixel of Y 115 above the Y 110 pixel is in the band, the
// pixel of Y 116 left of it is not; Cb and Cr match exactly.
TEST_P(RegionGrowYuvBoundsTest, BandIsInclusiveAndStepsAreExclusive)
{
    const BoundsCase& c = GetParam();
    const std::map<char, Yuv> kLegend = {
        {'a', {128, 180, 100}}, {'b', {128, 180, 110}}, {'p', {128, 180, 115}}, {'q', {128, 180, 116}},
        {'f', {128, 180, 200}}};
    YuvPatch patch(5, 3, kFar);
    patch.SetColourRows({"fpfff", "qbaff", "fffff"}, kLegend);
    patch.SetMaskRows({".....", ".##..", "....."});
    RegionGrow grow(5, 3);
    GrowYuv(patch, grow, {2, 1, 1}, 255, c.nYDiff, c.nCbCrDiff);
    EXPECT_EQ(grow.m_nMean[2], 26880);
    EXPECT_EQ(grow.m_nSpread[2], 2560);
    EXPECT_EQ(grow.m_nSpread[0], 0);
    EXPECT_EQ(grow.m_nSpread[1], 0);
    const std::vector<std::string> taken = {".#...", ".##..", "....."};
    const std::vector<std::string> untaken = {".....", ".##..", "....."};
    EXPECT_EQ(patch.MaskRows(), c.bTaken ? taken : untaken);
}

INSTANTIATE_TEST_SUITE_P(RegionGrowBounds, RegionGrowYuvBoundsTest,
                         ::testing::Values(BoundsCase{8, 8, true}, BoundsCase{INT_MAX, INT_MAX, true},
                                           BoundsCase{6, 1, true},  // Y step 5, Cb/Cr steps 0
                                           BoundsCase{5, 8, false}, BoundsCase{0, 8, false},
                                           BoundsCase{8, 0, false}, BoundsCase{-1, 8, false},
                                           BoundsCase{8, -1, false}, BoundsCase{INT_MIN, 8, false},
                                           BoundsCase{8, INT_MIN, false}));

// ---- Growth circle during growth ----

struct SeedCase {
    int x;
    int y;
    bool bTakes;
};

class RegionGrowYuvSeedTest : public ::testing::TestWithParam<SeedCase> {};

// Circle (5, 5) radius 2: a frontier point takes only when its squared
// distance from the centre is below (2 + 2)^2 = 16.
TEST_P(RegionGrowYuvSeedTest, SeedTakesOnlyInsideRadiusPlusTwo)
{
    const SeedCase& c = GetParam();
    YuvPatch patch(12, 12, kPupil);
    patch.SetMaskAt(c.x, c.y, 255);
    RegionGrow grow(12, 12);
    GrowYuv(patch, grow, {5, 5, 2}, 255, 8, 8);
    int nCount = 0;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            nCount += patch.MaskAt(x, y) == 255 ? 1 : 0;
        }
    }
    EXPECT_EQ(nCount > 1, c.bTakes) << nCount;
}

INSTANTIATE_TEST_SUITE_P(RegionGrowSeeds, RegionGrowYuvSeedTest,
                         ::testing::Values(SeedCase{9, 5, false}, SeedCase{5, 1, false}, SeedCase{8, 8, false},
                                           SeedCase{8, 5, true}, SeedCase{8, 7, true}, SeedCase{2, 5, true}));

// Pixels taken just outside the circle join the frontier but take nothing:
// the region ends one step beyond the points closer than radius + 2.
TEST(RegionGrowYuvTest, GrowthEndsOneStepOutsideTheCircle)
{
    const int kSize = 12;
    const int kCentre = 5;
    YuvPatch patch(kSize, kSize, kPupil);
    patch.SetMaskAt(kCentre, kCentre, 255);
    RegionGrow grow(kSize, kSize);
    GrowYuv(patch, grow, {kCentre, kCentre, 2}, 255, 8, 8);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            bool bNearCircle = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int ex = x + dx - kCentre;
                    const int ey = y + dy - kCentre;
                    bNearCircle = bNearCircle || ex * ex + ey * ey < 16;
                }
            }
            EXPECT_EQ(patch.MaskAt(x, y), bNearCircle ? 255 : 0) << x << "," << y;
        }
    }
}

// ---- Two values on one mask ----

// The pupil growth takes the 'a' pixel next to it; the flash growth (band
// Y 40..120 from its two pixels) then takes the 'a' pixel that only it
// touches, and leaves the pupil's pixels alone although they match.
TEST(RegionGrowYuvTest, FlashGrowthTakesOnlyZeroPixels)
{
    const std::map<char, Yuv> kLegend = {
        {'a', {128, 160, 80}}, {'l', {128, 160, 60}}, {'h', {128, 160, 100}}, {'f', kFar}};
    YuvPatch patch(9, 5, kFar);
    patch.SetColourRows({"fffffffff", "fffffffff", "faaalhaff", "fffffffff", "fffffffff"}, kLegend);
    patch.SetMaskRows({".........", ".........", ".#..oo...", ".........", "........."});
    RegionGrow grow(9, 5);
    GrowYuv(patch, grow, {4, 2, 2}, 255, 8, 8);
    EXPECT_EQ(patch.MaskRows(),
              (std::vector<std::string>{".........", ".........", ".###oo...", ".........", "........."}));
    grow.ProcessGrowthYUV(128, 32, 16);
    EXPECT_EQ(grow.m_nMean[2], 80 * 256);
    EXPECT_EQ(grow.m_nSpread[2], 40 * 256);
    EXPECT_EQ(patch.MaskRows(),
              (std::vector<std::string>{".........", ".........", ".###ooo..", ".........", "........."}));
}

// A value pixel whose side neighbours all carry another non-zero value is no
// seed, so the matching zero pixel at its corner stays.
TEST(RegionGrowYuvTest, PixelBorderedByOtherValuesIsNoSeed)
{
    const std::vector<std::string> rows = {".......", ".......", "...#...", "..#o#..",
                                           "...#...", ".......", "......."};
    YuvPatch patch(7, 7, kPupil);
    patch.SetMaskRows(rows);
    RegionGrow grow(7, 7);
    GrowYuv(patch, grow, {3, 3, 3}, 128, 32, 16);
    EXPECT_EQ(patch.MaskRows(), rows);
}
