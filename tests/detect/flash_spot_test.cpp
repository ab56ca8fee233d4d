// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "region/region_mask.h"
#include "support/log_capture.h"

namespace {

using Point = std::pair<int, int>;  // (x, y)

// A detector over a W x H patch with working memory; luma 0, mask and chroma
// image 0, mean outside chroma 100 (so every pixel of chroma 0 may join a spot).
class FlashSpotTest : public testing::Test {
protected:
    // Each call replaces the detector, so a test can call this again to start from a fresh patch.
    // Box, mask and images set earlier are gone afterwards.
    void Make(int nWidth, int nHeight)
    {
        const unsigned int xs[kContourPointNum] = {0, 1, 2, 3, 4, 5};
        const unsigned int ys[kContourPointNum] = {0, 1, 2, 3, 4, 5};
        m_detect = std::make_unique<RedeyeDetect>(nWidth, nHeight, xs, ys, m_cal.GetParam());
        // The loop below writes to the working buffers, so Init must have succeeded; on failure
        // the ASSERT leaves Make before touching them.
        ASSERT_EQ(m_detect->Init(), 0);
        for (int i = 0; i < nWidth * nHeight; ++i) {
            m_detect->m_pEyeYuv[3 * i] = 128;
            m_detect->m_pEyeYuv[3 * i + 1] = 128;
            m_detect->m_pEyeYuv[3 * i + 2] = 0;
            m_detect->m_pEyeMask[i] = 0;
            m_detect->m_pEyeChroma[i] = 0;
        }
        m_detect->m_nOutChroma = 100;
        m_detect->m_nRedEyeFlag = 1;
    }
    int Width() const { return m_detect->m_nWidth; }
    int Height() const { return m_detect->m_nHeight; }
    // Row by row, without a range check: x = -1 would address the last pixel of the row above.
    int Index(int x, int y) const { return y * Width() + x; }
    // Returns a reference, so the tests use the same call to set a pixel and to check it.
    unsigned char& Mask(int x, int y) { return m_detect->m_pEyeMask[Index(x, y)]; }
    unsigned char& Luma(int x, int y) { return m_detect->m_pEyeYuv[3 * Index(x, y) + 2]; }
    unsigned char& Chroma(int x, int y) { return m_detect->m_pEyeChroma[Index(x, y)]; }
    // All four edges belong to the box. A right edge below the left one, or a bottom edge above
    // the top one, is passed on unchanged and makes an empty box.
    void SetBox(int nLeft, int nTop, int nRight, int nBottom)
    {
        m_detect->m_nLeft = nLeft;
        m_detect->m_nTop = nTop;
        m_detect->m_nRight = nRight;
        m_detect->m_nBottom = nBottom;
    }
    void FillLuma(unsigned char luma)
    {
        for (int i = 0; i < Width() * Height(); ++i) {
            m_detect->m_pEyeYuv[3 * i + 2] = luma;
        }
    }
    void FillChroma(unsigned char chroma)
    {
        for (int i = 0; i < Width() * Height(); ++i) {
            m_detect->m_pEyeChroma[i] = chroma;
        }
    }
    // Scans the whole patch, so comparing the result with an expected set also catches pixels that
    // were marked where none should be.
    std::set<Point> PixelsOf(unsigned char value)
    {
        std::set<Point> points;
        for (int y = 0; y < Height(); ++y) {
            for (int x = 0; x < Width(); ++x) {
                if (Mask(x, y) == value) {
                    points.insert({x, y});
                }
            }
        }
        return points;
    }

    // Declared before m_detect and therefore destroyed after it, as the detector is built from
    // this object's parameters.
    CalibrationData m_cal;
    std::unique_ptr<RedeyeDetect> m_detect;
};

}  // namespace

// ---------------------------------------------------------------------------
// CheckFlashSpot: candidates inside the red box (12 x 12 patch, box 2..9)

namespace {

struct Px {
    int x;
    int y;
    unsigned char luma;
    bool red;
};

struct CandidateCase {
    const char* name;
    unsigned char background;  // luma of every other pixel
    std::vector<Px> pixels;
    std::set<Point> marked;
};

// The threshold is the truncated mean of the maximum and the red mean, and a pixel must exceed it.
// In the second case (250 + 117) / 2 gives 183, so luma 183 stays unmarked and 184 is marked. With
// uniform luma, maximum, mean and threshold are all 100, and nothing exceeds it.
const CandidateCase kCandidateCases[] = {
    // No red pixel: mean 0, threshold 201 / 2 = 100. The bright pixel outside
    // the box neither becomes a candidate nor raises the maximum.
    {"WithoutRedThresholdIsHalfMax",
     0,
     {{3, 3, 201, false}, {4, 4, 100, false}, {5, 5, 101, false}, {2, 2, 150, false}, {9, 9, 150, false},
      {10, 9, 150, false}, {9, 10, 150, false}, {11, 11, 255, false}},
     {{3, 3}, {5, 5}, {2, 2}, {9, 9}}},
    // Red lumas 40, 61, 250 in the box: mean 117, max 250, threshold 183. The
    // red pixel outside the box is not part of the mean.
    {"ThresholdHalfwayBetweenMaxAndRedMean",
     0,
     {{4, 2, 40, true}, {5, 2, 61, true}, {6, 2, 250, true}, {11, 11, 0, true}, {6, 6, 183, false},
      {7, 7, 184, false}},
     {{7, 7}}},
    {"UniformLumaMarksNothing", 100, {{4, 4, 100, true}, {5, 5, 100, true}}, {}},
};

class FlashSpotCandidateTest : public FlashSpotTest, public testing::WithParamInterface<CandidateCase> {};

}  // namespace

TEST_P(FlashSpotCandidateTest, BrightUnmaskedPixelsInsideTheBoxBecomeCandidates)
{
    const CandidateCase& c = GetParam();
    Make(12, 12);
    // Must come before the loop, since it overwrites the luma of the whole patch.
    FillLuma(c.background);
    std::set<Point> red;
    for (const Px& p : c.pixels) {
        Luma(p.x, p.y) = p.luma;
        if (p.red) {
            Mask(p.x, p.y) = 255;
            red.insert({p.x, p.y});
        }
    }
    SetBox(2, 2, 9, 9);
    m_detect->CheckFlashSpot();
    EXPECT_EQ(PixelsOf(128), c.marked);
    // Red pixels keep their 255 however bright they are: in the second case the one with luma 250
    // lies above the threshold of 183 and still does not become a candidate.
    EXPECT_EQ(PixelsOf(255), red);
}

INSTANTIATE_TEST_SUITE_P(FlashSpotCandidate, FlashSpotCandidateTest, testing::ValuesIn(kCandidateCases),
                         [](const testing::TestParamInfo<CandidateCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// CalRegionItemHist on hand-built tables: region k lies on row k, with `in`
// pixels inside the box (columns 0..9) and `out` pixels outside it.

namespace {

struct HistRegion {
    // At most 10, and the same for `out`: a row has 20 columns, 10 on each side of the box edge,
    // and more would spill into the next region's pixels.
    int in;
    int out;
    int16_t label;  // as left by labelling (k), or a provisional link
};

struct HistCase {
    const char* name;
    std::vector<HistRegion> regions;
    std::vector<int16_t> labelsAfter;
    int index;
};

// A region with 60 % of its pixels in the box is rejected and one with 70 % is kept. On a tie the
// earlier region stays, so a later one must be strictly larger to win. A link of -2 still
// competes, and its 4 pixels beat 1; with a link of -1 the same 4 pixels are passed over and
// region 0 wins.
const HistCase kHistCases[] = {
    {"SixOfTenRejectedSevenOfTenKept", {{6, 4, 0}, {7, 3, 1}}, {-1, 1}, 1},
    {"EqualAreasLowestIndexWins", {{5, 0, 0}, {5, 0, 1}}, {0, 1}, 0},
    {"LargestKeptWins", {{2, 0, 0}, {3, 0, 1}, {1, 0, 2}}, {0, 1, 2}, 1},
    // Provisional records: only a link of exactly -1 counts as rejected.
    {"ProvisionalLinkOtherThanMinusOneCounts", {{1, 0, 0}, {4, 0, -2}}, {0, -2}, 1},
    {"ProvisionalLinkMinusOneIsSkipped", {{1, 0, 0}, {4, 0, -1}}, {0, -1}, 0},
    {"NothingKept", {{1, 9, 0}}, {-1}, -1},
};

class FlashSpotHistTest : public FlashSpotTest, public testing::WithParamInterface<HistCase> {};

}  // namespace

TEST_P(FlashSpotHistTest, CountsPixelsInsideTheBoxAndPicksTheLargestKept)
{
    const HistCase& c = GetParam();
    const int nRegions = static_cast<int>(c.regions.size());
    Make(20, nRegions);
    std::vector<RegionItem> items(c.regions.size());
    std::vector<unsigned short> labels(static_cast<size_t>(20 * nRegions), 0);
    for (int k = 0; k < nRegions; ++k) {
        const HistRegion& r = c.regions[static_cast<size_t>(k)];
        for (int i = 0; i < r.in; ++i) {
            // Labels are one higher than the region's index, as 0 is left for pixels outside every
            // region.
            labels[static_cast<size_t>(Index(i, k))] = static_cast<unsigned short>(k + 1);
        }
        for (int i = 0; i < r.out; ++i) {
            labels[static_cast<size_t>(Index(10 + i, k))] = static_cast<unsigned short>(k + 1);
        }
        // The count is the region's full size, inside and outside the box, because the share
        // inside is measured against it. The last four values span row k from column 0 to column
        // 19.
        items[static_cast<size_t>(k)] = {r.in + r.out, r.label, 0, static_cast<int16_t>(k), 19,
                                         static_cast<int16_t>(k)};
    }
    RegionMask regionMask;
    regionMask.m_pItems = items.data();
    regionMask.m_pLabelImage = labels.data();
    regionMask.m_nItemNum = nRegions;
    SetBox(0, 0, 9, nRegions - 1);

    std::vector<int> hist(c.regions.size(), 0);
    int index = 7;
    m_detect->CalRegionItemHist(regionMask, hist.data(), index);
    EXPECT_EQ(index, c.index);
    for (int k = 0; k < nRegions; ++k) {
        // Counts are expected for rejected and skipped regions too: the region with link -1 still
        // has its 4 pixels counted.
        EXPECT_EQ(hist[static_cast<size_t>(k)], c.regions[static_cast<size_t>(k)].in) << "region " << k;
        EXPECT_EQ(items[static_cast<size_t>(k)].nLabel, c.labelsAfter[static_cast<size_t>(k)]) << "region " << k;
    }
    // The vectors own this memory, so the pointers are taken back before regionMask is destroyed.
    // The checks above are EXPECTs, which do not leave the test early, so these lines are reached
    // even after a mismatch.
    regionMask.m_pItems = nullptr;
    regionMask.m_pLabelImage = nullptr;
}

INSTANTIATE_TEST_SUITE_P(FlashSpotHist, FlashSpotHistTest, testing::ValuesIn(kHistCases),
                         [](const testing::TestParamInfo<HistCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// CalFlashSpotMask: growth and compactness (12 x 12 patch)

TEST_F(FlashSpotTest, DiagonalLineIsAcceptedUpToTwoPixels)
{
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        Make(12, 12);
        m_detect->m_nOutChroma = 0;  // nothing can join by growth
        Mask(10, 1) = 255;
        std::set<Point> spot;
        for (int i = 0; i < k; ++i) {
            Mask(3 + i, 3 + i) = 128;
            spot.insert({3 + i, 3 + i});
        }
        int index = 5;
        m_detect->CalFlashSpotMask(3, 3, index);
        // A spot stays if 128 x pixels is at least 50 x the area of its bounding box. A diagonal
        // of k pixels spans k x k: for k = 2 that is 256 against 200, for k = 3 it is 384 against
        // 450, so the longer lines are cleared.
        const bool accepted = k <= 2;
        EXPECT_EQ(index, accepted ? 5 : -1);
        EXPECT_EQ(PixelsOf(128), accepted ? spot : std::set<Point>{});
        EXPECT_EQ(PixelsOf(255), (std::set<Point>{{10, 1}}));
    }
}

TEST_F(FlashSpotTest, SpotFillingExactly50Of128OfItsBoxIsAccepted)
{
    Make(12, 12);
    m_detect->m_nOutChroma = 0;  // nothing can join by growth
    // 25 pixels spanning an 8 x 8 box: 128 x 25 = 50 x 64.
    std::set<Point> spot;
    for (int x = 2; x <= 9; ++x) {
        spot.insert({x, 2});
        spot.insert({x, 9});
    }
    for (int y = 3; y <= 8; ++y) {
        spot.insert({2, y});
    }
    for (int y = 3; y <= 5; ++y) {
        spot.insert({9, y});
    }
    ASSERT_EQ(spot.size(), 25u);
    for (const Point& p : spot) {
        Mask(p.first, p.second) = 128;
    }
    int index = 2;
    // The centre (5, 5) is not a spot pixel itself, and with a chroma limit of 0 it is not added
    // either. Only the outline counts towards the 25 pixels.
    m_detect->CalFlashSpotMask(5, 5, index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(PixelsOf(128), spot);

    // One pixel fewer falls below the limit and the whole spot goes.
    Make(12, 12);
    m_detect->m_nOutChroma = 0;
    // The corners (9, 2) and (9, 9) remain, so the box is still 8 x 8 and only the count drops:
    // 128 x 24 = 3072 against 50 x 64 = 3200.
    spot.erase({9, 5});
    for (const Point& p : spot) {
        Mask(p.first, p.second) = 128;
    }
    m_detect->CalFlashSpotMask(5, 5, index);
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(PixelsOf(128).empty());
}

TEST_F(FlashSpotTest, GrowthReachesNoFartherThanTheNearestRedPixel)
{
    Make(12, 12);
    Mask(5, 5) = 128;
    Mask(8, 5) = 255;  // squared distance 9
    // This red pixel has a squared distance of 61, so it must not widen the reach set by the
    // nearer one.
    Mask(0, 11) = 255;
    int index = 0;
    m_detect->CalFlashSpotMask(5, 5, index);
    EXPECT_EQ(index, 0);  // 28 pixels in a 6 x 7 box
    std::set<Point> expected;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Pixels at exactly the squared distance 9, such as (2, 5), still join; the red pixel
            // at that distance keeps its 255.
            if ((x - 5) * (x - 5) + (y - 5) * (y - 5) <= 9 && !(x == 8 && y == 5)) {
                expected.insert({x, y});
            }
        }
    }
    EXPECT_EQ(PixelsOf(128), expected);
    EXPECT_EQ(PixelsOf(255), (std::set<Point>{{8, 5}, {0, 11}}));
}

TEST_F(FlashSpotTest, WithoutRedPixelsGrowthCoversThePatch)
{
    Make(12, 12);
    Mask(0, 0) = 128;
    int index = 0;
    m_detect->CalFlashSpotMask(0, 0, index);
    EXPECT_EQ(index, 0);
    // (11, 11) is 242 away (squared): beyond 12^2, within the reach 12^2 + 12^2.
    EXPECT_EQ(PixelsOf(128).size(), 144u);
}

TEST_F(FlashSpotTest, PixelAtHalfTheOutsideChromaIsNotAdded)
{
    Make(12, 12);
    m_detect->m_nOutChroma = 41;  // limit 20
    FillChroma(20);
    // Only a chroma strictly below the limit joins: 19 does, while 20 does not. The start pixel
    // (5, 5) has chroma 20 too but stays, because it was already part of the spot.
    Chroma(6, 5) = 19;
    Mask(5, 5) = 128;
    int index = 3;
    m_detect->CalFlashSpotMask(5, 5, index);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(PixelsOf(128), (std::set<Point>{{5, 5}, {6, 5}}));
}

// ---------------------------------------------------------------------------
// DetectFlashSpot end to end

TEST_F(FlashSpotTest, EmptyRedBoxFindsNothing)
{
    Make(16, 16);
    Luma(5, 5) = 250;
    // The bottom edge 4 lies above the top edge 5, so the box has no rows, and the bright pixel on
    // row 5 is never considered.
    SetBox(2, 5, 10, 4);
    LogCapture log;
    m_detect->DetectFlashSpot();
    EXPECT_EQ(log.Count(LogLevel::Info, "FlashSpot not found."), 1) << log.Dump();
    EXPECT_TRUE(PixelsOf(128).empty());
    // Finding no flash spot does not withdraw the red-eye result.
    EXPECT_EQ(m_detect->m_nRedEyeFlag, 1);
}

namespace {

struct SelectCase {
    const char* name;
    std::vector<Point> holes;  // bright holes in the red square
    std::set<Point> kept;
};

// Two adjacent holes form one region, which beats the single hole that comes earlier in raster
// order. With equal sizes the earlier one is kept.
const SelectCase kSelectCases[] = {
    {"EqualRegionsFirstInRasterOrderKept", {{7, 7}, {12, 12}}, {{7, 7}}},
    {"LargerLaterRegionKept", {{7, 7}, {11, 12}, {12, 12}}, {{11, 12}, {12, 12}}},
};

class FlashSpotSelectTest : public FlashSpotTest, public testing::WithParamInterface<SelectCase> {};

}  // namespace

TEST_P(FlashSpotSelectTest, OnlyTheLargestCandidateRegionStays)
{
    const SelectCase& c = GetParam();
    Make(20, 20);
    for (int y = 4; y <= 15; ++y) {
        for (int x = 4; x <= 15; ++x) {
            Mask(x, y) = 255;
            // Red luma 50 and hole luma 250 give a threshold of (250 + 50) / 2 = 150, so every
            // hole becomes a candidate.
            Luma(x, y) = 50;
        }
    }
    for (const Point& p : c.holes) {
        Mask(p.first, p.second) = 0;
        Luma(p.first, p.second) = 250;
    }
    SetBox(4, 4, 15, 15);
    LogCapture log;
    m_detect->DetectFlashSpot();
    // Growth adds nothing here: the nearest red pixel touches the centre, so the reach is a
    // squared distance of 1, and every pixel within it is either red or already in the spot.
    EXPECT_EQ(PixelsOf(128), c.kept);
    // The holes of a region that was not chosen go back to 0 and do not turn red, so the red count
    // falls short of 12 x 12 by all the holes.
    EXPECT_EQ(PixelsOf(255).size(), 144u - c.holes.size());
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(FlashSpotSelect, FlashSpotSelectTest, testing::ValuesIn(kSelectCases),
                         [](const testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

TEST_F(FlashSpotTest, SpotCentreIsTruncatedAndGrowthFollowsIt)
{
    Make(12, 12);
    FillLuma(50);
    Mask(3, 5) = 255;
    Mask(9, 5) = 255;
    Luma(5, 5) = 250;
    Luma(6, 5) = 250;
    SetBox(3, 3, 9, 7);
    m_detect->DetectFlashSpot();
    // Centre (11 / 2, 5) = (5, 5); the nearest red pixel (3, 5) gives a reach of 4.
    std::set<Point> expected;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            if ((x - 5) * (x - 5) + (y - 5) * (y - 5) <= 4 && !(x == 3 && y == 5)) {
                expected.insert({x, y});
            }
        }
    }
    EXPECT_EQ(PixelsOf(128), expected);
    // This pixel tells the two ways of rounding apart. From a centre of (6, 5) the nearest red
    // pixels would be at squared distance 9, and (8, 5), at 4, would have joined.
    EXPECT_EQ(Mask(8, 5), 0);
}

TEST_F(FlashSpotTest, ProvisionalTableWithoutKeptRegionClearsCandidates)
{
    // A comb of 2048 teeth joined by a spine, all merged into the first tooth,
    // then one isolated pixel that needs a 2049th label: the labelling stops
    // with its provisional table, whose only root is mostly labelled with
    // merged labels and fails the 70 % rule.
    Make(4096, 4);
    for (int x = 0; x < 4096; x += 2) {
        Luma(x, 0) = 200;
        Luma(x, 1) = 200;
    }
    for (int x = 0; x < 4095; ++x) {
        Luma(x, 2) = 200;
    }
    // This pixel meets the spine only at a corner, at (4094, 2). It counts as isolated only as
    // long as the labelling does not join diagonal neighbours.
    Luma(4095, 3) = 200;
    // The box is the whole patch and no pixel is red, so the threshold is 200 / 2 = 100 and all
    // the bright pixels become candidates.
    SetBox(0, 0, 4095, 3);
    LogCapture log;
    m_detect->DetectFlashSpot();
    EXPECT_TRUE(PixelsOf(128).empty());
    // Unlike with an empty box, candidates existed here, and they are cleared without the "not
    // found" message.
    EXPECT_EQ(log.Count(LogLevel::Info, "FlashSpot not found."), 0);
}
