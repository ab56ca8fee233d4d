// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"

namespace {

// Runs the correction stage on tiny hand-made patches and compares the results with numbers that
// can be worked out by hand. Build has to come first, since it creates the detector and gives its
// planes known contents; CoverPatch then sets the circle, redness bounds and target, and the test
// fills in mask and redness. CorrectRedEye runs the whole stage, while CalcDampingCircle and
// DoBoundaryBlur are also called alone. The stage works in place: the mask plane comes back
// holding the weights, and the scratch area holds the damping rings followed by the curve.
const unsigned int kContourX[kContourPointNum] = {0, 0, 0, 0, 0, 0};
const unsigned int kContourY[kContourPointNum] = {0, 0, 0, 0, 0, 0};

// A closing window of 1 leaves the weight map and the scratch area alone.
constexpr int kNoClosing = 1;

// Held as int, so that a failed comparison prints plain numbers.
struct Chroma2 {
    int cb;
    int cr;
};

}  // namespace

class CorrectionTest : public ::testing::Test {
protected:
    // A W x H patch of (Cb 128, Cr 128, Y nY), chroma 0, mask 0. nCloseSelThrd
    // below 0 keeps the default closing window.
    void Build(int nWidth, int nHeight, int nCloseSelThrd = -1, unsigned char nY = 90)
    {
        // Works on a copy, so a changed closing window does not reach m_cal.
        m_param = m_cal.GetParam();
        if (nCloseSelThrd >= 0) {
            m_param.closeSelThrd = nCloseSelThrd;
        }
        m_detect = std::make_unique<RedeyeDetect>(nWidth, nHeight, kContourX, kContourY, m_param);
        // On failure this leaves Build before the loop writes to the planes.
        ASSERT_EQ(m_detect->Init(), 0);
        for (int i = 0; i < nWidth * nHeight; ++i) {
            m_detect->m_pEyeYuv[3 * i] = 128;
            m_detect->m_pEyeYuv[3 * i + 1] = 128;
            m_detect->m_pEyeYuv[3 * i + 2] = nY;
            m_detect->m_pEyeChroma[i] = 0;
            m_detect->m_pEyeMask[i] = 0;
        }
    }

    // A pupil circle that covers the whole patch with full damping (255).
    void CoverPatch(int nInChroma, int nOutChroma, int nTargetCb, int nTargetCr)
    {
        m_detect->m_nCenterX = m_detect->m_nWidth / 2;
        m_detect->m_nCenterY = m_detect->m_nHeight / 2;
        // Far enough for the patches used here: in a 9 x 9 patch the corners are less than 6
        // pixels from the centre. A patch reaching beyond 20 pixels would need a larger radius to
        // keep the damping at 255.
        m_detect->m_nRadius = 20;
        m_detect->m_nInChroma = nInChroma;
        m_detect->m_nOutChroma = nOutChroma;
        m_detect->m_nTargetCb = nTargetCb;
        m_detect->m_nTargetCr = nTargetCr;
    }

    int Index(int x, int y) const { return y * m_detect->m_nWidth + x; }
    // A pixel is three bytes in the order Cb, Cr, Y, so index 2 is the luma.
    unsigned char* Pixel(int x, int y) { return m_detect->m_pEyeYuv + 3 * Index(x, y); }
    Chroma2 ChromaAt(int x, int y) { return {Pixel(x, y)[0], Pixel(x, y)[1]}; }
    void SetChroma(int x, int y, int nCb, int nCr)
    {
        Pixel(x, y)[0] = static_cast<unsigned char>(nCb);
        Pixel(x, y)[1] = static_cast<unsigned char>(nCr);
    }
    int PixelNum() const { return m_detect->m_nWidth * m_detect->m_nHeight; }
    // A copy, so that the luma from before the correction can be compared with the patch
    // afterwards.
    std::vector<unsigned char> Luma() const
    {
        std::vector<unsigned char> luma;
        for (int i = 0; i < PixelNum(); ++i) {
            luma.push_back(m_detect->m_pEyeYuv[3 * i + 2]);
        }
        return luma;
    }

    // Members are destroyed in reverse order, so the parameters declared here outlive the detector
    // built from them.
    CalibrationData m_cal;
    RedeyeCalibParam m_param{};
    std::unique_ptr<RedeyeDetect> m_detect;
};

// ---------------------------------------------------------------------------
// Redness curve (kept at scratch bytes [P, P + 256))

struct CurveCase {
    // lo is passed as m_nOutChroma and hi as m_nInChroma.
    int lo;
    int hi;
    std::vector<std::pair<int, int>> entries;  // (chroma, curve value)
};

class CorrectionCurveTest : public CorrectionTest, public ::testing::WithParamInterface<CurveCase> {};

TEST_P(CorrectionCurveTest, CurveRisesFromLoToHi)
{
    Build(8, 8, kNoClosing);
    CoverPatch(GetParam().hi, GetParam().lo, 0, 0);
    m_detect->CorrectRedEye();
    // The first P bytes, 64 for this patch, hold the damping rings; the curve begins right after
    // them.
    const unsigned char* pCurve = m_detect->m_pTempBuffer + PixelNum();
    for (const auto& [i, value] : GetParam().entries) {
        EXPECT_EQ(pCurve[i], value) << "L[" << i << "]";
    }
}

// The expected values fit 255 * (1 - (1 - t)^2), rounded down, with t = (i - lo) / (hi - lo). For
// 40 to 140, entry 90 has t = 0.5 and gives 191, and entry 41 has t = 0.01 and gives 5.
INSTANTIATE_TEST_SUITE_P(
    Correction, CorrectionCurveTest,
    ::testing::Values(CurveCase{40, 140, {{0, 0}, {39, 0}, {40, 0}, {41, 5}, {90, 191}, {139, 254}, {140, 255},
                                          {141, 255}, {255, 255}}},
                      // hi equal to lo: raised by one, so the curve jumps after lo.
                      CurveCase{90, 90, {{89, 0}, {90, 0}, {91, 255}, {255, 255}}},
                      // hi below lo: no entry in between, the curve jumps at lo.
                      CurveCase{100, 60, {{60, 0}, {61, 0}, {99, 0}, {100, 255}, {101, 255}}},
                      CurveCase{0, 255, {{0, 0}, {76, 129}, {255, 255}}}));

// ---------------------------------------------------------------------------
// Weights

TEST_F(CorrectionTest, FlashSpotBelowMiddleRednessGetsTheMiddleWeight)
{
    Build(6, 1, kNoClosing);
    CoverPatch(140, 40, 0, 0);  // mid = 90, L[89] = 188, L[90] = 191
    // Mask 128 marks the flash spot. Pixels 1 and 3 share the redness 89 and differ only in the
    // mask: pixel 1 is raised to the middle redness and gets (255 * 191) >> 8 = 190, pixel 3 keeps
    // L[89] and gets 187. Pixel 2 is above the middle already and stays at 254. Pixel 4 shows that
    // mask 0 does not suppress the weight.
    const unsigned char kMask[6] = {128, 128, 128, 255, 0, 255};
    const unsigned char kChroma[6] = {10, 89, 200, 89, 90, 200};
    const unsigned char kWeight[6] = {190, 190, 254, 187, 190, 254};  // (255 * L) >> 8
    for (int i = 0; i < 6; ++i) {
        m_detect->m_pEyeMask[i] = kMask[i];
        m_detect->m_pEyeChroma[i] = kChroma[i];
    }
    m_detect->CorrectRedEye();
    for (int i = 0; i < 6; ++i) {
        // The weights have replaced the mask values in the same plane.
        EXPECT_EQ(m_detect->m_pEyeMask[i], kWeight[i]) << "pixel " << i;
    }
}

TEST_F(CorrectionTest, DampingRingsStopAtFourRowsBeyondTheRadius)
{
    Build(41, 41);
    for (int i = 0; i < PixelNum(); ++i) {
        // Filled with a value that is not expected anywhere, so a pixel the method fails to write
        // shows up, even where 0 is expected.
        m_detect->m_pTempBuffer[i] = 0xAA;
    }
    m_detect->m_nCenterX = 20;
    m_detect->m_nCenterY = 20;
    m_detect->m_nRadius = 3;
    m_detect->CalcDampingCircle();

    // Offsets from the centre and the expected damping. (5, 7) is about 8.6 away and gets the same
    // 11 as (-8, 0). By distance alone (0, 8) would get 11 too, but it is 0, because rows more
    // than 3 + 4 = 7 from the centre receive nothing.
    const struct {
        int dx, dy, d;
    } kCases[] = {
        {0, 0, 255},  {3, 0, 255},  {2, 2, 255}, {4, 0, 225},  {5, 0, 154}, {6, 0, 82},  {7, 0, 34},
        {-8, 0, 11},  {9, 0, 2},    {10, 0, 0},  {0, 7, 34},   {0, 8, 0},   {0, -8, 0},  {5, 7, 11},
        {-5, -7, 11}, {20, 20, 0},  {0, 12, 0},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(m_detect->m_pTempBuffer[Index(20 + c.dx, 20 + c.dy)], c.d) << "(" << c.dx << ", " << c.dy << ")";
    }
}

TEST_F(CorrectionTest, ClosingFillsAHoleInTheWeights)
{
    Build(9, 9);
    CoverPatch(255, 0, -6, 9);
    for (int i = 0; i < PixelNum(); ++i) {
        m_detect->m_pEyeMask[i] = 255;
        m_detect->m_pEyeChroma[i] = 255;  // weight 254
        m_detect->m_pEyeYuv[3 * i] = 100;
        m_detect->m_pEyeYuv[3 * i + 1] = 200;
    }
    // Redness 0 gives curve value 0, so only the closing can lift this pixel to the 254 around it.
    // Without that it would keep (100, 200) and fail the check below, which covers the whole
    // patch.
    m_detect->m_pEyeChroma[Index(4, 4)] = 0;  // weight 0 until the closing
    m_detect->CorrectRedEye();
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(ChromaAt(x, y).cb, 124) << "(" << x << ", " << y << ")";
            EXPECT_EQ(ChromaAt(x, y).cr, 134) << "(" << x << ", " << y << ")";
        }
    }
}

// ---------------------------------------------------------------------------
// Recolouring of a uniform patch (the blur keeps a flat patch as it is).

struct RecolourCase {
    unsigned char chroma;  // with lo 0 and hi 255: 255 gives weight 254, 76 gives 128, 0 gives 0
    // Offsets from the neutral 128, while the chroma values below are stored bytes.
    int targetCb, targetCr;
    int cb, cr;
    int expectCb, expectCr;
};

class CorrectionRecolourTest : public CorrectionTest, public ::testing::WithParamInterface<RecolourCase> {};

TEST_P(CorrectionRecolourTest, ChromaMovesTowardsTheTarget)
{
    const RecolourCase& c = GetParam();
    Build(8, 8);
    CoverPatch(255, 0, c.targetCb, c.targetCr);
    for (int i = 0; i < PixelNum(); ++i) {
        m_detect->m_pEyeMask[i] = 255;
        m_detect->m_pEyeChroma[i] = c.chroma;
        m_detect->m_pEyeYuv[3 * i] = static_cast<unsigned char>(c.cb);
        m_detect->m_pEyeYuv[3 * i + 1] = static_cast<unsigned char>(c.cr);
    }
    const std::vector<unsigned char> luma = Luma();
    m_detect->CorrectRedEye();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(ChromaAt(x, y).cb, c.expectCb) << "(" << x << ", " << y << ")";
            EXPECT_EQ(ChromaAt(x, y).cr, c.expectCr) << "(" << x << ", " << y << ")";
        }
    }
    // The correction may change only Cb and Cr.
    EXPECT_EQ(Luma(), luma);
}

// The expected values fit 128 + (w * t + (256 - w) * c) / 256, cut towards zero, where w is the
// weight, c the pixel's offset from 128 and t two thirds of the target. For the first case Cb is
// (254 * -4 + 2 * -28) / 256 = -4, which gives 124. With weight 128 it is (128 * -4 + 128 * -28) /
// 256 = -16, which gives 112.
INSTANTIATE_TEST_SUITE_P(Correction, CorrectionRecolourTest,
                         ::testing::Values(RecolourCase{255, -6, 9, 100, 200, 124, 134},
                                           RecolourCase{76, -6, 9, 100, 200, 112, 167},
                                           // Neutral surroundings: -28 * 2 / 256 truncates to 0.
                                           RecolourCase{255, 0, 0, 100, 200, 128, 128},
                                           // Offsets clamp to -128..127.
                                           RecolourCase{255, 1000, -1000, 100, 200, 255, 0},
                                           // Weight 0: unchanged.
                                           RecolourCase{0, -6, 9, 100, 200, 100, 200}));

// A checkerboard of (Cb 100, Cr 200) and (Cb 200, Cr 100) under weight 128 and
// target (-6, 9) recolours to (112, 167) and (162, 117); with Y = 0 the blur
// would then mix them.
struct ShapeCase {
    int width;
    int height;
};

class CorrectionShapeTest : public CorrectionTest, public ::testing::WithParamInterface<ShapeCase> {
protected:
    void RunCheckerboard()
    {
        Build(GetParam().width, GetParam().height, -1, 0);
        CoverPatch(255, 0, -6, 9);
        for (int y = 0; y < GetParam().height; ++y) {
            for (int x = 0; x < GetParam().width; ++x) {
                m_detect->m_pEyeMask[Index(x, y)] = 255;
                m_detect->m_pEyeChroma[Index(x, y)] = 76;
                if (IsEven(x, y)) {
                    SetChroma(x, y, 100, 200);
                } else {
                    SetChroma(x, y, 200, 100);
                }
            }
        }
        m_luma = Luma();
        m_detect->CorrectRedEye();
    }

    static bool IsEven(int x, int y) { return (x + y) % 2 == 0; }
    // At weight 128 the pixel's offset and the target part are averaged: Cb 200 has offset 72, and
    // (72 - 4) / 2 = 34 gives 162.
    static Chroma2 Recoloured(int x, int y) { return IsEven(x, y) ? Chroma2{112, 167} : Chroma2{162, 117}; }
    std::vector<unsigned char> m_luma;
};

TEST_P(CorrectionShapeTest, BorderIsRecolouredButNeverBlurred)
{
    RunCheckerboard();
    const int nWidth = GetParam().width;
    const int nHeight = GetParam().height;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            // In the 2 x 6 and 6 x 2 patches this holds for the whole patch, so there the blur
            // must change nothing; only 5 x 5 has an interior.
            const bool bBorder = x == 0 || y == 0 || x == nWidth - 1 || y == nHeight - 1;
            if (bBorder) {
                EXPECT_EQ(ChromaAt(x, y).cb, Recoloured(x, y).cb) << "(" << x << ", " << y << ")";
                EXPECT_EQ(ChromaAt(x, y).cr, Recoloured(x, y).cr) << "(" << x << ", " << y << ")";
            } else {
                EXPECT_NE(ChromaAt(x, y).cb, Recoloured(x, y).cb) << "(" << x << ", " << y << ")";
            }
        }
    }
    // The neighbours above and to the left of (1, 1) are border pixels, so all its inputs still
    // hold recoloured values. With 4 for the centre, 2 for a side and 1 for a corner, Cb is (4 *
    // 112 + 8 * 162 + 4 * 112 + 8) >> 4 = 137.
    if (nWidth >= 3 && nHeight >= 3) {
        // The first blurred pixel: centre 112, side neighbours 162, corners 112.
        EXPECT_EQ(ChromaAt(1, 1).cb, 137);
        EXPECT_EQ(ChromaAt(1, 1).cr, 142);
    }
    EXPECT_EQ(Luma(), m_luma);
}

INSTANTIATE_TEST_SUITE_P(Correction, CorrectionShapeTest,
                         ::testing::Values(ShapeCase{2, 6}, ShapeCase{6, 2}, ShapeCase{5, 5}));

// ---------------------------------------------------------------------------
// Boundary blur on hand-built weights

struct BlurCase {
    // Sets how much of the blur is taken: the results fit ((256 - y) * blur + y * old) / 256. With
    // y = 128, Cb is (128 * 36 + 128 * 64) / 256 = 50.
    unsigned char y;
    unsigned char weight;
    bool flat;
    int expectCb, expectCr;
};

class CorrectionBlurTest : public CorrectionTest, public ::testing::WithParamInterface<BlurCase> {};

TEST_P(CorrectionBlurTest, DarkPixelsTakeTheBlur)
{
    const BlurCase& c = GetParam();
    Build(3, 3, -1, c.y);
    // Cb: corners 16, sides 32, centre 64 (blur 36); Cr: 160 in the centre only (blur 40).
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            const bool bCorner = x != 1 && y != 1;
            const bool bCentre = x == 1 && y == 1;
            if (c.flat) {
                SetChroma(x, y, 77, 200);
            } else {
                SetChroma(x, y, bCentre ? 64 : (bCorner ? 16 : 32), bCentre ? 160 : 0);
            }
        }
    }
    // The neighbours keep the weight 0 from Build and still feed the blur. The weight only decides
    // whether a pixel is changed, and 1 is enough for that.
    m_detect->m_pEyeMask[Index(1, 1)] = c.weight;
    m_detect->DoBoundaryBlur();
    EXPECT_EQ(ChromaAt(1, 1).cb, c.expectCb);
    EXPECT_EQ(ChromaAt(1, 1).cr, c.expectCr);
    EXPECT_EQ(Pixel(1, 1)[2], c.y);
}

INSTANTIATE_TEST_SUITE_P(Correction, CorrectionBlurTest,
                         ::testing::Values(BlurCase{0, 1, false, 36, 40},      // black: the full blur
                                           BlurCase{255, 1, false, 63, 159},   // (b + 255 c) / 256
                                           BlurCase{128, 200, false, 50, 100},
                                           BlurCase{0, 0, false, 64, 160},     // weight 0: untouched
                                           BlurCase{100, 255, true, 77, 200}));  // flat: unchanged

TEST_F(CorrectionTest, BlurSeesItsLeftAndUpperNeighboursAlreadyBlurred)
{
    // A 4 x 3 patch has just two interior pixels, (1, 1) and (2, 1), and luma 0 makes them take
    // the full blur.
    Build(4, 3, -1, 0);
    for (int i = 0; i < PixelNum(); ++i) {
        m_detect->m_pEyeMask[i] = 255;
        m_detect->m_pEyeYuv[3 * i] = 0;
    }
    Pixel(1, 0)[0] = 160;
    m_detect->DoBoundaryBlur();
    EXPECT_EQ(ChromaAt(1, 1).cb, 20);  // (2 * 160 + 8) >> 4
    // Uses the 20 just written to (1, 1). Reading the old 0 there would give (160 + 8) >> 4 = 10,
    // so a blur that works from an untouched copy of the patch does not match.
    EXPECT_EQ(ChromaAt(2, 1).cb, 13);  // (160 + 2 * 20 + 8) >> 4
    EXPECT_EQ(ChromaAt(1, 0).cb, 160);
}
