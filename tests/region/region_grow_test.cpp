// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "region/region_grow.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

struct Colour {
    int cb;
    int cr;
    int y;
    int chroma;
};

// Red enough, inside the hue sector, and above the default chroma threshold.
constexpr Colour kRed = {128, 200, 100, 150};
// The same, but not red: Cr is 128.
constexpr Colour kGrey = {128, 128, 100, 150};
// Red, but a luma step of 100 away from kRed.
constexpr Colour kBright = {128, 200, 200, 150};

constexpr int kChromaThrd = 100;
constexpr int kYDiff = 8;
constexpr int kChromaDiff = 16;

// A mask, an eye patch and a red chroma image of one size, each with a guard
// band of more than one row before and after it. The guard pixels are 0 in
// the mask and carry a colour that could be taken, so a step out of the
// patch shows up as a changed guard byte.
class Patch {
public:
    Patch(int nWidth, int nHeight, Colour fill)
        : m_nWidth(nWidth), m_nHeight(nHeight), m_nGuard(nWidth + 1),
          m_mask(static_cast<size_t>(nWidth) * nHeight + 2 * m_nGuard, 0),
          m_yuv(3 * m_mask.size()), m_chroma(m_mask.size())
    {
        for (size_t i = 0; i < m_mask.size(); ++i) {
            SetAt(i, fill);
        }
    }

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    unsigned char* Mask() { return m_mask.data() + m_nGuard; }
    unsigned char* Yuv() { return m_yuv.data() + 3 * m_nGuard; }
    unsigned char* Chroma() { return m_chroma.data() + m_nGuard; }

    void SetColour(int x, int y, Colour colour) { SetAt(Index(x, y), colour); }
    void SetMaskAt(int x, int y, unsigned char value) { m_mask[Index(x, y)] = value; }
    unsigned char MaskAt(int x, int y) const { return m_mask[Index(x, y)]; }

    // Rows of characters: '#' = 255, '.' = 0, '1'..'9' = 1..9.
    void SetMaskRows(const std::vector<std::string>& rows)
    {
        for (int y = 0; y < m_nHeight; ++y) {
            for (int x = 0; x < m_nWidth; ++x) {
                const char c = rows[y][x];
                SetMaskAt(x, y, c == '#' ? 255 : (c == '.' ? 0 : static_cast<unsigned char>(c - '0')));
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
                row += v == 255 ? '#' : (v == 0 ? '.' : (v <= 9 ? static_cast<char>('0' + v) : '?'));
            }
            rows.push_back(row);
        }
        return rows;
    }
    // Rows of colour letters, looked up in the legend.
    void SetColourRows(const std::vector<std::string>& rows, const std::map<char, Colour>& legend)
    {
        for (int y = 0; y < m_nHeight; ++y) {
            for (int x = 0; x < m_nWidth; ++x) {
                SetColour(x, y, legend.at(rows[y][x]));
            }
        }
    }

    bool GuardsUntouched() const
    {
        for (size_t i = 0; i < m_nGuard; ++i) {
            if (m_mask[i] != 0 || m_mask[m_mask.size() - 1 - i] != 0) {
                return false;
            }
        }
        return true;
    }

private:
    size_t Index(int x, int y) const { return m_nGuard + static_cast<size_t>(y) * m_nWidth + x; }
    void SetAt(size_t i, Colour colour)
    {
        m_yuv[3 * i] = static_cast<unsigned char>(colour.cb);
        m_yuv[3 * i + 1] = static_cast<unsigned char>(colour.cr);
        m_yuv[3 * i + 2] = static_cast<unsigned char>(colour.y);
        m_chroma[i] = static_cast<unsigned char>(colour.chroma);
    }

    int m_nWidth;
    int m_nHeight;
    size_t m_nGuard;
    std::vector<unsigned char> m_mask;
    std::vector<unsigned char> m_yuv;
    std::vector<unsigned char> m_chroma;
};

void Grow(Patch& patch, int nChromaThrd = kChromaThrd, int nYDiff = kYDiff, int nChromaDiff = kChromaDiff)
{
    RegionGrow grow(patch.Width(), patch.Height());
    ASSERT_EQ(grow.Init(patch.Mask(), patch.Yuv(), patch.Chroma()), 0);
    grow.ProcessGrowth(nChromaThrd, nYDiff, nChromaDiff);
}

const std::map<char, Colour> kLegend = {{'r', kRed}, {'g', kGrey}, {'b', kBright}};

}  // namespace

// ---- Init ----

struct InitSizeCase {
    int nWidth;
    int nHeight;
    int nResult;
    const char* message;  // nullptr: no Error line
};

class RegionGrowInitSizeTest : public ::testing::TestWithParam<InitSizeCase> {};

TEST_P(RegionGrowInitSizeTest, AcceptsAtMost65536Pixels)
{
    const InitSizeCase& c = GetParam();
    unsigned char mask = 0, yuv = 0, chroma = 0;
    LogCapture log;
    RegionGrow grow(c.nWidth, c.nHeight);
    EXPECT_EQ(grow.Init(&mask, &yuv, &chroma), c.nResult);
    if (c.message == nullptr) {
        EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
        EXPECT_EQ(grow.m_pEyeMask, &mask);
        EXPECT_EQ(grow.m_pEyeYuv, &yuv);
        EXPECT_EQ(grow.m_pEyeChroma, &chroma);
    } else {
        EXPECT_TRUE(log.Has(LogLevel::Error, c.message)) << log.Dump();
        EXPECT_EQ(grow.m_pEyeMask, nullptr);
        EXPECT_EQ(grow.m_pEyeYuv, nullptr);
        EXPECT_EQ(grow.m_pEyeChroma, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(RegionGrowSizes, RegionGrowInitSizeTest,
                         ::testing::Values(InitSizeCase{65536, 1, 0, nullptr}, InitSizeCase{256, 256, 0, nullptr},
                                           InitSizeCase{65537, 1, -1, "RegionGrow rect[65537, 1] error!"},
                                           InitSizeCase{1, 65537, -1, "RegionGrow rect[1, 65537] error!"},
                                           // 2^32 pixels: wraps to 0 in 32-bit arithmetic.
                                           InitSizeCase{65536, 65536, -1, "RegionGrow rect[65536, 65536] error!"}));

TEST(RegionGrowInitTest, RefusesEachNullImage)
{
    unsigned char buffer[3] = {};
    for (int nNull = 0; nNull < 3; ++nNull) {
        unsigned char* p[3] = {&buffer[0], &buffer[1], &buffer[2]};
        p[nNull] = nullptr;
        LogCapture log;
        RegionGrow grow(4, 4);
        EXPECT_EQ(grow.Init(p[0], p[1], p[2]), -1) << nNull;
        EXPECT_EQ(log.Count(LogLevel::Error, "null ptr"), 1) << log.Dump();
        EXPECT_EQ(grow.m_pEyeMask, nullptr);
        EXPECT_EQ(grow.m_pEyeYuv, nullptr);
        EXPECT_EQ(grow.m_pEyeChroma, nullptr);
    }
}

TEST(RegionGrowTest, EmptySizeLogsAndGrowsNothing)
{
    const int kSizes[][2] = {{0, 5}, {5, 0}, {-1, 5}};
    for (const auto& size : kSizes) {
        unsigned char buffer = 0;
        RegionGrow grow(size[0], size[1]);
        ASSERT_EQ(grow.Init(&buffer, &buffer, &buffer), 0);
        LogCapture log;
        grow.ProcessGrowth(kChromaThrd, kYDiff, kChromaDiff);
        EXPECT_EQ(log.Count(LogLevel::Error, "m_nWidth m_nHeight error\n"), 1) << log.Dump();
    }
}

// ---- Seeds and borders ----

TEST(RegionGrowTest, MaskWithoutSeedStaysUnchanged)
{
    const std::vector<std::vector<std::string>> kMasks = {
        {"....", "....", "...."},  // no region pixel
        {"1111", "1#71", "1111"},  // no zero pixel
    };
    for (const std::vector<std::string>& rows : kMasks) {
        Patch patch(4, 3, kRed);
        patch.SetMaskRows(rows);
        LogCapture log;
        Grow(patch);
        EXPECT_EQ(patch.MaskRows(), rows);
        EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
    }
}

struct BorderCase {
    const char* name;
    std::vector<std::string> mask;
    std::vector<std::string> colours;
};

class RegionGrowBorderTest : public ::testing::TestWithParam<BorderCase> {};

// The region lies along one edge and the line next to it cannot be taken, so
// only a step across the edge (or a wrap into the next row) could take
// anything.
TEST_P(RegionGrowBorderTest, NeverCrossesOrWraps)
{
    const BorderCase& c = GetParam();
    Patch patch(static_cast<int>(c.mask[0].size()), static_cast<int>(c.mask.size()), kRed);
    patch.SetMaskRows(c.mask);
    patch.SetColourRows(c.colours, kLegend);
    Grow(patch);
    EXPECT_EQ(patch.MaskRows(), c.mask);
    EXPECT_TRUE(patch.GuardsUntouched());
}

INSTANTIATE_TEST_SUITE_P(
    RegionGrowEdges, RegionGrowBorderTest,
    ::testing::Values(BorderCase{"Right", {"...#", "...#", "...#"}, {"rrgr", "rrgr", "rrgr"}},
                      BorderCase{"Left", {"#...", "#...", "#..."}, {"rgrr", "rgrr", "rgrr"}},
                      BorderCase{"Top", {"####", "....", "...."}, {"rrrr", "gggg", "rrrr"}},
                      BorderCase{"Bottom", {"....", "....", "####"}, {"rrrr", "gggg", "rrrr"}}),
    [](const ::testing::TestParamInfo<BorderCase>& info) { return std::string(info.param.name); });

// The corner pixel's inside side neighbours are region pixels, so it is no
// seed although it would take the zero pixel at its corner; the two seeds
// next to that pixel are too bright to take it.
TEST(RegionGrowTest, BorderPixelWithRegionSideNeighboursIsNoSeed)
{
    Patch patch(2, 2, kRed);
    patch.SetMaskRows({"##", "#."});
    patch.SetColourRows({"rb", "br"}, kLegend);
    Grow(patch);
    EXPECT_EQ(patch.MaskRows(), (std::vector<std::string>{"##", "#."}));
}

TEST(RegionGrowTest, TakesDiagonalNeighbours)
{
    Patch patch(3, 3, kRed);
    patch.SetMaskRows({"...", ".#.", "..."});
    patch.SetColourRows({"rgr", "grg", "rgr"}, kLegend);
    Grow(patch);
    EXPECT_EQ(patch.MaskRows(), (std::vector<std::string>{"#.#", ".#.", "#.#"}));
}

// ---- The growth test of one pair ----

struct PairCase {
    const char* name;
    Colour neighbour;  // the frontier pixel has kRed
    int nChromaThrd;
    int nYDiff;
    int nChromaDiff;
    bool bTaken;
};

class RegionGrowPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(RegionGrowPairTest, TakesOnlyWhenEveryTestPasses)
{
    const PairCase& c = GetParam();
    Patch patch(2, 1, kRed);
    patch.SetMaskAt(0, 0, 255);
    patch.SetColour(1, 0, c.neighbour);
    Grow(patch, c.nChromaThrd, c.nYDiff, c.nChromaDiff);
    EXPECT_EQ(patch.MaskAt(1, 0), c.bTaken ? 255 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    RegionGrowPairs, RegionGrowPairTest,
    ::testing::Values(
        PairCase{"SameColour", kRed, kChromaThrd, kYDiff, kChromaDiff, true},
        PairCase{"WideBounds", kRed, INT_MIN, INT_MAX, INT_MAX, true},
        // Red enough: Cr above 128.
        PairCase{"Cr128", {128, 128, 100, 150}, kChromaThrd, kYDiff, kChromaDiff, false},
        PairCase{"Cr129", {128, 129, 100, 150}, kChromaThrd, kYDiff, kChromaDiff, true},
        PairCase{"Cr60", {128, 60, 100, 150}, kChromaThrd, kYDiff, kChromaDiff, false},
        // Hue sector: 3u < 2v and 3u + 2v > 0, u = Cb - 128, v = Cr - 128 = 30.
        PairCase{"HueEdgeAboveCr", {148, 158, 100, 150}, kChromaThrd, kYDiff, kChromaDiff, false},
        PairCase{"HueInsideAboveCr", {147, 158, 100, 150}, kChromaThrd, kYDiff, kChromaDiff, true},
        PairCase{"HueEdgeBelowCr", {108, 158, 100, 150}, kChromaThrd, kYDiff, kChromaDiff, false},
        PairCase{"HueInsideBelowCr", {109, 158, 100, 150}, kChromaThrd, kYDiff, kChromaDiff, true},
        // Luma step, exclusive on both sides.
        PairCase{"LumaUpAtBound", {128, 200, 108, 150}, kChromaThrd, kYDiff, kChromaDiff, false},
        PairCase{"LumaUpInside", {128, 200, 107, 150}, kChromaThrd, kYDiff, kChromaDiff, true},
        PairCase{"LumaDownAtBound", {128, 200, 92, 150}, kChromaThrd, kYDiff, kChromaDiff, false},
        PairCase{"LumaDownInside", {128, 200, 93, 150}, kChromaThrd, kYDiff, kChromaDiff, true},
        // Chroma step, exclusive on both sides.
        PairCase{"ChromaUpAtBound", {128, 200, 100, 166}, kChromaThrd, kYDiff, kChromaDiff, false},
        PairCase{"ChromaUpInside", {128, 200, 100, 165}, kChromaThrd, kYDiff, kChromaDiff, true},
        PairCase{"ChromaDownAtBound", {128, 200, 100, 134}, kChromaThrd, kYDiff, kChromaDiff, false},
        PairCase{"ChromaDownInside", {128, 200, 100, 135}, kChromaThrd, kYDiff, kChromaDiff, true},
        // Chroma threshold, strict.
        PairCase{"ChromaAtThreshold", kRed, 150, kYDiff, kChromaDiff, false},
        PairCase{"ChromaAboveThreshold", kRed, 149, kYDiff, kChromaDiff, true},
        PairCase{"Threshold255", {128, 200, 100, 255}, 255, kYDiff, INT_MAX, false},
        // Non-positive step bounds leave empty intervals.
        PairCase{"ZeroYDiff", kRed, kChromaThrd, 0, kChromaDiff, false},
        PairCase{"NegativeYDiff", kRed, kChromaThrd, -3, kChromaDiff, false},
        PairCase{"MinYDiff", kRed, kChromaThrd, INT_MIN, kChromaDiff, false},
        PairCase{"ZeroChromaDiff", kRed, kChromaThrd, kYDiff, 0, false},
        PairCase{"MinChromaDiff", kRed, kChromaThrd, kYDiff, INT_MIN, false}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// ---- Whole growths ----

// Each pixel of the strip is 7 brighter than the last, so every pair passes
// although the strip spans 70 luma levels; the final step of 8 does not.
TEST(RegionGrowTest, MultiStepGrowthReachesTheWholeChain)
{
    const int kLength = 12;
    Patch patch(kLength, 1, kRed);
    for (int x = 0; x < kLength; ++x) {
        patch.SetColour(x, 0, {128, 200, 100 + 7 * x + (x == kLength - 1 ? 1 : 0), 150});
    }
    patch.SetMaskRows({"5..........."});
    LogCapture log;
    Grow(patch);
    EXPECT_EQ(patch.MaskRows(), (std::vector<std::string>{"5##########."}));
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
}

// Packed positions of rows from 32768 on do not fit a signed 16-bit row.
TEST(RegionGrowTest, GrowsAcrossPatchesOf65536Pixels)
{
    const int kSizes[][2] = {{1, 65536}, {65536, 1}};
    for (const auto& size : kSizes) {
        Patch patch(size[0], size[1], kRed);
        patch.SetMaskAt(0, 0, 255);
        LogCapture log;
        Grow(patch);
        EXPECT_EQ(patch.MaskAt(size[0] - 1, size[1] - 1), 255) << size[0] << "x" << size[1];
        EXPECT_EQ(patch.MaskAt(size[0] / 2, size[1] / 2), 255);
        EXPECT_TRUE(patch.GuardsUntouched());
        EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
    }
}

// A growth ends only when a step takes nothing, so repeating it on its own
// result takes nothing more.
TEST(RegionGrowTest, SecondGrowthTakesNothing)
{
    const int kSize = 24;
    Patch patch(kSize, kSize, kRed);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> cb(110, 150), cr(140, 220), luma(90, 110), chroma(90, 200);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            patch.SetColour(x, y, {cb(random), cr(random), luma(random), chroma(random)});
        }
    }
    for (int y = 10; y < 13; ++y) {
        for (int x = 10; x < 13; ++x) {
            patch.SetMaskAt(x, y, 255);
        }
    }
    const std::vector<std::string> before = patch.MaskRows();
    Grow(patch);
    const std::vector<std::string> once = patch.MaskRows();
    ASSERT_NE(once, before);
    Grow(patch);
    EXPECT_EQ(patch.MaskRows(), once);
}
