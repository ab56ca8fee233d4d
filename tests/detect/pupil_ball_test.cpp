// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "support/log_capture.h"

namespace {

const unsigned int kContourX[kContourPointNum] = {0, 0, 0, 0, 0, 0};
const unsigned int kContourY[kContourPointNum] = {0, 0, 0, 0, 0, 0};

// Background colour of a test patch, and the colour given to pupil pixels.
constexpr unsigned char kBackCb = 128, kBackCr = 128, kBackY = 200;
constexpr unsigned char kPupilCb = 120, kPupilCr = 180, kPupilY = 60;

struct Point {
    int x;
    int y;
};

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

class PupilBallTest : public ::testing::Test {
protected:
    // A W x H patch of background colour, chroma 0 and an empty mask.
    void Build(int nWidth, int nHeight)
    {
        m_detect = std::make_unique<RedeyeDetect>(nWidth, nHeight, kContourX, kContourY, m_cal.GetParam());
        ASSERT_EQ(m_detect->Init(), 0);
        for (int i = 0; i < nWidth * nHeight; ++i) {
            SetYuv(i, kBackCb, kBackCr, kBackY);
            m_detect->m_pEyeChroma[i] = 0;
            m_detect->m_pEyeMask[i] = 0;
        }
    }

    void SetBox(int nLeft, int nTop, int nRight, int nBottom)
    {
        m_detect->m_nLeft = nLeft;
        m_detect->m_nTop = nTop;
        m_detect->m_nRight = nRight;
        m_detect->m_nBottom = nBottom;
    }

    // A red box of nBoxWidth x nBoxWidth pixels around (cx, cy).
    void SetBoxAround(int nCenterX, int nCenterY, int nBoxWidth)
    {
        SetBox(nCenterX - nBoxWidth / 2, nCenterY - nBoxWidth / 2, nCenterX - nBoxWidth / 2 + nBoxWidth - 1,
               nCenterY - nBoxWidth / 2 + nBoxWidth - 1);
    }

    int Index(int x, int y) const { return y * m_detect->m_nWidth + x; }
    unsigned char& Mask(int x, int y) { return m_detect->m_pEyeMask[Index(x, y)]; }
    unsigned char& Chroma(int x, int y) { return m_detect->m_pEyeChroma[Index(x, y)]; }
    void SetYuv(int nIndex, unsigned char nCb, unsigned char nCr, unsigned char nY)
    {
        m_detect->m_pEyeYuv[3 * nIndex] = nCb;
        m_detect->m_pEyeYuv[3 * nIndex + 1] = nCr;
        m_detect->m_pEyeYuv[3 * nIndex + 2] = nY;
    }

    // Gives every pixel within nRadius of the centre the pupil colour.
    void PaintPupil(int nCenterX, int nCenterY, int nRadius)
    {
        for (const Point& p : DiscPixels(nCenterX, nCenterY, nRadius)) {
            SetYuv(Index(p.x, p.y), kPupilCb, kPupilCr, kPupilY);
        }
    }

    // Marks nPairs mirror pairs of disc pixels around the centre (the first
    // pairs in raster order, alternately 255 and nOddValue), and the centre
    // pixel (255) when asked. The centroid of the marked pixels is exactly the
    // centre. Returns the number of marked pixels.
    int MarkDisc(int nCenterX, int nCenterY, int nRadius, int nPairs, bool bCentre, unsigned char nOddValue = 128)
    {
        int nMarked = 0;
        for (const Point& p : DiscPixels(nCenterX, nCenterY, nRadius)) {
            if (nMarked / 2 >= nPairs) {
                break;
            }
            const bool bFirstHalf = p.y < nCenterY || (p.y == nCenterY && p.x < nCenterX);
            const int nMirrorX = 2 * nCenterX - p.x;
            const int nMirrorY = 2 * nCenterY - p.y;
            if (!bFirstHalf || nMirrorX < 0 || nMirrorX >= m_detect->m_nWidth || nMirrorY >= m_detect->m_nHeight) {
                continue;
            }
            const unsigned char nValue = ((nMarked / 2) % 2 == 0) ? 255 : nOddValue;
            Mask(p.x, p.y) = nValue;
            Mask(nMirrorX, nMirrorY) = nValue;
            nMarked += 2;
        }
        if (bCentre) {
            Mask(nCenterX, nCenterY) = 255;
            ++nMarked;
        }
        return nMarked;
    }

    std::vector<Point> DiscPixels(int nCenterX, int nCenterY, int nRadius) const
    {
        std::vector<Point> points;
        for (int y = 0; y < m_detect->m_nHeight; ++y) {
            for (int x = 0; x < m_detect->m_nWidth; ++x) {
                const int dx = x - nCenterX;
                const int dy = y - nCenterY;
                if (dx * dx + dy * dy <= nRadius * nRadius) {
                    points.push_back({x, y});
                }
            }
        }
        return points;
    }

    CalibrationData m_cal;
    std::unique_ptr<RedeyeDetect> m_detect;
};

// ---------------------------------------------------------------------------
// Centre of the pupil

TEST_F(PupilBallTest, CentreWithoutRedOrFlashPixelIsTheBoxCentre)
{
    Build(20, 20);
    SetBox(3, 4, 10, 13);
    Mask(5, 5) = 1;  // neither red nor flash
    Mask(6, 6) = 254;
    unsigned short nX = 99;
    unsigned short nY = 99;
    m_detect->GetPupilBallGravity(m_detect->m_pEyeMask, nX, nY);
    EXPECT_EQ(nX, 6);
    EXPECT_EQ(nY, 8);
}

TEST_F(PupilBallTest, CentreIsTheTruncatedCentroidOfRedAndFlashPixels)
{
    Build(20, 20);
    SetBox(0, 0, 19, 19);
    Mask(1, 1) = 255;
    Mask(2, 1) = 128;
    Mask(4, 6) = 255;
    Mask(9, 9) = 7;  // ignored
    unsigned short nX = 0;
    unsigned short nY = 0;
    m_detect->GetPupilBallGravity(m_detect->m_pEyeMask, nX, nY);
    EXPECT_EQ(nX, 2);  // 7 / 3
    EXPECT_EQ(nY, 2);  // 8 / 3
}

TEST_F(PupilBallTest, CentreOfMissingMaskIsOriginWithError)
{
    Build(20, 20);
    SetBox(3, 4, 10, 13);
    LogCapture log;
    unsigned short nX = 99;
    unsigned short nY = 99;
    m_detect->GetPupilBallGravity(nullptr, nX, nY);
    EXPECT_EQ(nX, 0);
    EXPECT_EQ(nY, 0);
    const std::vector<std::string> lines = log.WithPrefix("GetPupilBallGravity(");
    ASSERT_EQ(lines.size(), 1u) << log.Dump();
    EXPECT_TRUE(EndsWith(lines[0], "), 'pMask' is null pointer!")) << lines[0];
}

// ---------------------------------------------------------------------------
// Circular edge histogram. A single bright chroma pixel Q at distance R on the
// row of the centre makes radial edges exactly at R - 1 and R + 1 (its left
// and right neighbours), each adding (2 * value) / 4.

class PupilBallEdgeTest : public PupilBallTest {
protected:
    static constexpr int kCx = 20;
    static constexpr int kCy = 20;
    static constexpr int kMaxIndex = 30;

    void SetUp() override { Build(41, 41); }

    int Run(int nMaxIndex = kMaxIndex, const int (&nRect)[4] = kFullRect)
    {
        m_hist.assign(static_cast<size_t>(nMaxIndex) + 1, 0);
        return m_detect->GetRedEdgeImage(m_hist.data(), nMaxIndex, kCx, kCy, nRect);
    }

    static constexpr int kFullRect[4] = {1, 1, 39, 39};
    std::vector<int> m_hist;
};

TEST_F(PupilBallEdgeTest, StrengthOf36IsAnEdgeAnd34IsNot)
{
    Chroma(kCx + 5, kCy) = 18;  // |gx| = 36
    EXPECT_EQ(Run(), 18);
    EXPECT_EQ(m_hist[4], 9);
    EXPECT_EQ(m_hist[6], 9);

    Chroma(kCx + 5, kCy) = 17;  // |gx| = 34
    EXPECT_EQ(Run(), 0);
}

TEST_F(PupilBallEdgeTest, GradientAtExactlyTheAngleLimitIsNoEdge)
{
    // Q at (+3, +1): its left neighbour (+2, +1) has a horizontal gradient with
    // cos^2 exactly 0.8 and is no edge; (+4, +1) and (+4, +2) are edges at 4.
    Chroma(kCx + 3, kCy + 1) = 200;
    EXPECT_EQ(Run(), 200);
    EXPECT_EQ(m_hist[2], 0);
    EXPECT_EQ(m_hist[4], 200);
}

TEST_F(PupilBallEdgeTest, EdgesBeyondTheLastIndexGoToIt)
{
    Chroma(kCx + 5, kCy) = 200;  // edges at 4 and 6
    EXPECT_EQ(Run(3), 200);
    EXPECT_EQ(m_hist[3], 200);
}

TEST_F(PupilBallEdgeTest, OnlyTheRectangleIsSearched)
{
    Chroma(kCx + 5, kCy) = 200;  // edges at columns +4 and +6
    const int nRight[4] = {kCx + 5, 1, 39, 39};
    EXPECT_EQ(Run(kMaxIndex, nRight), 100);
    EXPECT_EQ(m_hist[6], 100);
    const int nEmptyRows[4] = {1, 21, 39, 19};
    EXPECT_EQ(Run(kMaxIndex, nEmptyRows), 0);
    const int nEmptyColumns[4] = {30, 1, 29, 39};
    EXPECT_EQ(Run(kMaxIndex, nEmptyColumns), 0);
}

TEST_F(PupilBallEdgeTest, MissingChromaImageFailsWithError)
{
    LogCapture log;
    unsigned char* pChroma = m_detect->m_pEyeChroma;
    m_detect->m_pEyeChroma = nullptr;
    EXPECT_EQ(Run(), -1);
    m_detect->m_pEyeChroma = pChroma;
    const std::vector<std::string> lines = log.WithPrefix("GetRedEdgeImage(");
    ASSERT_EQ(lines.size(), 1u) << log.Dump();
    EXPECT_TRUE(EndsWith(lines[0], "), 'pRedImage' is null pointer!")) << lines[0];
}

// ---------------------------------------------------------------------------
// Radius search. A 10 x 10 red box admits the radii 3 to 7.

struct RadiusCase {
    int nBrightAt;  // distance of the bright chroma pixel right of the centre
    int nRadius;    // expected radius
};

class PupilBallRadiusTest : public PupilBallTest, public ::testing::WithParamInterface<RadiusCase> {};

TEST_P(PupilBallRadiusTest, TenPixelBoxAdmitsRadiiThreeToSeven)
{
    Build(48, 48);
    SetBox(10, 10, 19, 19);
    Chroma(20 + GetParam().nBrightAt, 20) = 200;
    EXPECT_EQ(m_detect->GetPupilBallRadius(20, 20), GetParam().nRadius);
}

INSTANTIATE_TEST_SUITE_P(PupilBall, PupilBallRadiusTest,
                         ::testing::Values(RadiusCase{1, 0},   // edges at 2 only: below the range
                                           RadiusCase{2, 3},   // edges at 1 and 3
                                           RadiusCase{5, 4},   // edges at 4 and 6: the inner one is denser
                                           RadiusCase{8, 7},   // edges at 7 and 9
                                           RadiusCase{9, 0}));  // edges at 8 and 10: above the range

TEST_F(PupilBallTest, EqualPeaksChooseTheSmallerRadius)
{
    Build(48, 48);
    SetBox(10, 10, 19, 19);
    Chroma(25, 20) = 200;  // adds 100 at 4 and at 6
    Chroma(13, 20) = 100;  // adds 50 at 6 and at 8
    // Normalised: 100 * 100 / 4 = 150 * 100 / 6 = 2500.
    EXPECT_EQ(m_detect->GetPupilBallRadius(20, 20), 4);
}

TEST_F(PupilBallTest, RingAtTheBoundKeepsItsRawSum)
{
    // 9 x 9 patch, centre (4, 4): the search rectangle is 1..7, maxR = 4, and
    // the whole-patch box admits 3 up to maxR + 1.
    Build(9, 9);
    SetBox(0, 0, 8, 8);
    Chroma(8, 8) = 200;  // edge at (7, 7), distance 4 = maxR: raw 100
    Chroma(0, 4) = 36;   // edge at (1, 4), distance 3: 18 * 100 / 3 = 600
    EXPECT_EQ(m_detect->GetPupilBallRadius(4, 4), 3);
}

TEST_F(PupilBallTest, SinglePixelBoxIsRejected)
{
    Build(48, 48);
    SetBox(20, 20, 20, 20);
    Chroma(22, 20) = 200;  // edges at 1 and 3
    Mask(20, 20) = 255;
    EXPECT_EQ(m_detect->GetPupilBallRadius(20, 20), 0);

    m_detect->m_nRedEyeFlag = 1;
    EXPECT_EQ(m_detect->DetectPupilBall(500), 0);
    EXPECT_EQ(m_detect->m_nRedEyeFlag, 0);
    EXPECT_EQ(m_detect->m_nRadius, 0);
}

struct NarrowCase {
    int nWidth;
    int nHeight;
};

class PupilBallNarrowTest : public PupilBallTest, public ::testing::WithParamInterface<NarrowCase> {};

TEST_P(PupilBallNarrowTest, PatchNarrowerThanThreeIsRejected)
{
    const int nWidth = GetParam().nWidth;
    const int nHeight = GetParam().nHeight;
    Build(nWidth, nHeight);
    SetBox(0, 0, nWidth - 1, nHeight - 1);
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            Chroma(x, y) = ((x + y) % 2 == 0) ? 255 : 0;
        }
    }
    Mask(nWidth / 2, nHeight / 2) = 255;
    m_detect->m_nRedEyeFlag = 1;
    EXPECT_EQ(m_detect->DetectPupilBall(0), 0);
    EXPECT_EQ(m_detect->m_nRedEyeFlag, 0);
    EXPECT_EQ(m_detect->m_nRadius, 0);
}

INSTANTIATE_TEST_SUITE_P(PupilBall, PupilBallNarrowTest,
                         ::testing::Values(NarrowCase{2, 30}, NarrowCase{30, 2}, NarrowCase{2, 2}));

// ---------------------------------------------------------------------------
// Statistics and fill score

TEST_F(PupilBallTest, StatisticsTakeEachPixelAtItsDistance)
{
    Build(21, 21);
    for (int i = 0; i < 21 * 21; ++i) {
        SetYuv(i, 100, 150, 90);
        m_detect->m_pEyeChroma[i] = 50;
    }
    const int kCx = 10, kCy = 10;  // radius 3: r2 = 9, 2 r2 = 18, 4 r2 = 36
    const struct {
        int dx, dy;
        unsigned char mask, chroma, cb, cr;
    } kPixels[] = {
        {0, 0, 255, 200, 0, 255},   // red, in the disc
        {1, 0, 255, 100, 0, 255},   // red, in the disc
        {0, 6, 255, 60, 0, 255},    // red at exactly two radii: counted
        {0, 7, 255, 0, 0, 255},     // red beyond two radii: ignored
        {0, 3, 128, 250, 0, 255},   // flash at exactly the radius: in the disc
        {0, 4, 128, 250, 0, 255},   // flash outside the disc
        {3, 0, 0, 250, 100, 150},   // unmasked at the radius: surround, not outside
        {6, 1, 0, 250, 0, 255},     // unmasked beyond two radii: ignored
        {3, 3, 0, 50, 0, 255},      // unmasked at sqrt(2) radii: outside, not surround
    };
    for (const auto& p : kPixels) {
        const int nIndex = Index(kCx + p.dx, kCy + p.dy);
        m_detect->m_pEyeMask[nIndex] = p.mask;
        m_detect->m_pEyeChroma[nIndex] = p.chroma;
        SetYuv(nIndex, p.cb, p.cr, 90);
    }
    m_detect->m_nRadius = 3;
    m_detect->CalcPupilBallData(kCx, kCy, 3);

    EXPECT_EQ(m_detect->m_nPixelNum, 3);
    EXPECT_EQ(m_detect->m_nInChroma, 120);  // (200 + 100 + 60) / 3
    EXPECT_EQ(m_detect->m_nOutChroma, 50);
    EXPECT_EQ(m_detect->m_nTargetCb, -28);
    EXPECT_EQ(m_detect->m_nTargetCr, 22);
    EXPECT_EQ(m_detect->m_nPupilRatio, 108u);  // 3 * 14336 / (44 * 9)
}

TEST_F(PupilBallTest, StatisticsWithoutUnmaskedPixels)
{
    Build(7, 7);
    for (int i = 0; i < 49; ++i) {
        m_detect->m_pEyeMask[i] = 255;
        m_detect->m_pEyeChroma[i] = 77;
    }
    m_detect->m_nRadius = 1;
    m_detect->CalcPupilBallData(3, 3, 1);
    EXPECT_EQ(m_detect->m_nPixelNum, 13);
    EXPECT_EQ(m_detect->m_nInChroma, 77);
    EXPECT_EQ(m_detect->m_nOutChroma, 0);
    EXPECT_EQ(m_detect->m_nTargetCb, 0);
    EXPECT_EQ(m_detect->m_nTargetCr, 0);
    EXPECT_EQ(m_detect->m_nPupilRatio, 1629u);  // 5 pixels in a disc of radius 1
}

// A pupil of radius 10 at (32, 32) in a 64 x 64 patch: a bright chroma pixel
// at distance 11 puts edges at 10 and 12, and a 16 x 16 red box admits 6..13.
class PupilBallFillTest : public PupilBallTest {
protected:
    static constexpr int kRadius = 10;

    void BuildPupil(int nCenterX, int nCenterY)
    {
        Build(64, 64);
        SetBoxAround(32, 32, 16);
        Chroma(nCenterX + kRadius + 1, nCenterY) = 200;
        m_detect->m_nRedEyeFlag = 1;
    }
};

struct FillCase {
    int nPairs;
    bool bCentre;
    int nThrd;
    int nResult;
    uint64_t nRatio;
};

class PupilBallFillScoreTest : public PupilBallFillTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(PupilBallFillScoreTest, ScoreMustExceedTheThreshold)
{
    const FillCase& c = GetParam();
    BuildPupil(32, 32);
    const int nMarked = MarkDisc(32, 32, kRadius, c.nPairs, c.bCentre);
    // Only the marked pixels have the pupil colour, so nothing grows.
    for (int i = 0; i < 64 * 64; ++i) {
        if (m_detect->m_pEyeMask[i] != 0) {
            SetYuv(i, kPupilCb, kPupilCr, kPupilY);
        }
    }
    ASSERT_EQ(nMarked, 2 * c.nPairs + (c.bCentre ? 1 : 0));

    EXPECT_EQ(m_detect->DetectPupilBall(c.nThrd), c.nResult);
    EXPECT_EQ(m_detect->m_nRedEyeFlag, c.nResult);
    EXPECT_EQ(m_detect->m_nRadius, kRadius);
    EXPECT_EQ(m_detect->m_nCenterX, 32);
    EXPECT_EQ(m_detect->m_nCenterY, 32);
    EXPECT_EQ(m_detect->m_nPupilRatio, c.nRatio);
}

INSTANTIATE_TEST_SUITE_P(PupilBall, PupilBallFillScoreTest,
                         ::testing::Values(FillCase{76, true, 500, 0, 498},    // 153 pixels
                                           FillCase{77, false, 500, 1, 501},   // 154 pixels
                                           FillCase{77, false, 501, 0, 501}));  // equal to the threshold

TEST_F(PupilBallFillTest, RedPixelsGrowOverThePupil)
{
    BuildPupil(32, 32);
    PaintPupil(32, 32, kRadius);  // every disc pixel has the colour of the red ones
    const int nMarked = MarkDisc(32, 32, kRadius, 50, false, 255);
    ASSERT_EQ(nMarked, 100);  // 100 * 14336 / 4400 = 325 without growth

    EXPECT_EQ(m_detect->DetectPupilBall(500), 1);
    for (const Point& p : DiscPixels(32, 32, kRadius)) {
        EXPECT_EQ(Mask(p.x, p.y), 255) << "(" << p.x << ", " << p.y << ")";
    }
    EXPECT_EQ(m_detect->m_nPupilRatio, 1032u);  // all 317 disc pixels
}

TEST_F(PupilBallFillTest, DiscOutsideThePatchIsMeasuredWithoutGrowth)
{
    BuildPupil(8, 32);
    PaintPupil(8, 32, kRadius);
    const int nMarked = MarkDisc(8, 32, kRadius, 80, true);
    ASSERT_EQ(nMarked, 161);
    std::vector<unsigned char> maskBefore(m_detect->m_pEyeMask, m_detect->m_pEyeMask + 64 * 64);

    LogCapture log;
    EXPECT_EQ(m_detect->DetectPupilBall(500), 1);
    EXPECT_EQ(m_detect->m_nRadius, kRadius);
    EXPECT_EQ(m_detect->m_nCenterX, 8);
    EXPECT_EQ(m_detect->m_nPupilRatio, 524u);  // 161 * 14336 / 4400
    EXPECT_TRUE(log.Has(LogLevel::Error, "Out of range, center(8, 32), radius=10")) << log.Dump();
    EXPECT_FALSE(log.Has(LogLevel::Error, "m_nWidth m_nHeight error\n")) << log.Dump();
    EXPECT_EQ(std::vector<unsigned char>(m_detect->m_pEyeMask, m_detect->m_pEyeMask + 64 * 64), maskBefore);
}
