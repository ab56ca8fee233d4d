// Stage 4: finds the pupil disc (centre from the red and flash pixels, radius
// from the strongest circular chroma edge), grows the pupil inside it, measures
// it and accepts it when red and flash pixels fill the disc well enough. Its
// kernels are in pupil_ball_kernels.h.
//
// Fast forms and the plain forms they match (reference/pupil_ball.cpp),
// checked by tests/detect/pupil_ball_equivalence_test.cpp:
//   GetPupilBallGravity (eight mask bytes at a time)  plain::GetPupilBallGravity
//   GetRedEdgeImage (strips of sixteen columns; narrower rectangles take the
//   plain form)                                       plain::GetRedEdgeImage
//   CalcPupilBallData (the window of the disc, runs of eight; windows whose
//   squared distances leave an int take the plain form)
//                                                     plain::CalcPupilBallData
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/byte_scan.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "detect/pupil_ball_kernels.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"
#include "region/region_grow.h"

int RedeyeDetect::DetectPupilBall(int nPupilBallThrd)
{
    unsigned short nCenterX = 0;
    unsigned short nCenterY = 0;
    GetPupilBallGravity(m_pEyeMask, nCenterX, nCenterY);

    const int nRadius = GetPupilBallRadius(nCenterX, nCenterY);
    if (nRadius <= 0) {
        m_nRedEyeFlag = 0;
        return 0;
    }
    m_nRadius = nRadius;
    m_nCenterX = nCenterX;
    m_nCenterY = nCenterY;

    // Let the red and then the flash pixels grow inside the pupil circle. When
    // the circle does not fit the patch the pupil is measured as it is.
    RegionGrow regionGrow(m_nWidth, m_nHeight);
    const int nInitRet = regionGrow.Init(m_pEyeMask, m_pEyeYuv, m_pEyeChroma);
    const int nRangeRet = regionGrow.SetGrowthRange(m_nCenterX, m_nCenterY, m_nRadius);
    if (nInitRet == 0 && nRangeRet == 0) {
        regionGrow.ProcessGrowthYUV(kRedPixel, kRedGrowYDiff, kRedGrowCbCrDiff);
        regionGrow.ProcessGrowthYUV(kFlashPixel, kFlashGrowYDiff, kFlashGrowCbCrDiff);
    }

    CalcPupilBallData(nCenterX, nCenterY, nRadius);

    if (static_cast<int32_t>(m_nPupilRatio) > nPupilBallThrd) {
        return 1;
    }
    m_nRedEyeFlag = 0;
    return 0;
}

void RedeyeDetect::GetPupilBallGravity(const unsigned char* pMask, unsigned short& nCenterX,
                                       unsigned short& nCenterY) const
{
    if (kPlainKernels) {
        plain::GetPupilBallGravity(*this, pMask, nCenterX, nCenterY);
        return;
    }
    if (pMask == nullptr) {
        REDEYE_LOG_NULL("pMask");
        nCenterX = 0;
        nCenterY = 0;
        return;
    }
    // Without any red or flash pixel the centre of the red box stands in.
    unsigned int nX = static_cast<unsigned int>((m_nLeft + m_nRight) / 2);
    unsigned int nY = static_cast<unsigned int>((m_nTop + m_nBottom) / 2);

    // The sums wrap modulo 2^32 as unsigned int does, so the order in which
    // they are formed does not matter.
    unsigned int nSumX = 0;
    unsigned int nSumY = 0;
    unsigned int nCount = 0;
    for (int y = 0; y < m_nHeight; ++y) {
        const unsigned char* pRow = pMask + y * m_nWidth;
        unsigned int nRowSumX = 0;
        unsigned int nRowCount = 0;
        int x = 0;
        for (; x + kMaskBlock <= m_nWidth; x += kMaskBlock) {
            CountPupilBlock(pRow + x, static_cast<unsigned int>(x), nRowSumX, nRowCount);
        }
        for (; x < m_nWidth; ++x) {
            if (pRow[x] == kRedPixel || pRow[x] == kFlashPixel) {
                nRowSumX += static_cast<unsigned int>(x);
                ++nRowCount;
            }
        }
        nSumX += nRowSumX;
        nSumY += static_cast<unsigned int>(y) * nRowCount;
        nCount += nRowCount;
    }
    if (nCount > 0) {
        nX = nSumX / nCount;
        nY = nSumY / nCount;
    }
    nCenterX = static_cast<unsigned short>(nX);
    nCenterY = static_cast<unsigned short>(nY);
}

int RedeyeDetect::GetPupilBallRadius(int nCenterX, int nCenterY)
{
    // Half sizes of the search: one and a half times the red box.
    const int nBoxWidth = m_nRight - m_nLeft;
    const int nBoxHeight = m_nBottom - m_nTop;
    const int nHalfWidth = (3 * nBoxWidth + 3) / 2;
    const int nHalfHeight = (3 * nBoxHeight + 3) / 2;

    // The search rectangle keeps one pixel away from every border, so that
    // each of its pixels has all eight neighbours.
    const int nRect[4] = {
        std::max(nCenterX - nHalfWidth, 1),
        std::max(nCenterY - nHalfHeight, 1),
        std::min(nCenterX + nHalfWidth, m_nWidth - 2),
        std::min(nCenterY + nHalfHeight, m_nHeight - 2),
    };

    // maxR bounds the distance of every rectangle pixel from the centre.
    const int64_t nDx = std::max(nCenterX - nRect[0], nRect[2] - nCenterX);
    const int64_t nDy = std::max(nCenterY - nRect[1], nRect[3] - nCenterY);
    const int nMaxR = static_cast<int>(std::sqrt(static_cast<float>(nDx * nDx + nDy * nDy)));
    if (nMaxR < 0) {
        REDEYE_LOGE(kMaxRError);
        return 0;
    }

    const int nHistNum = nMaxR + 2;
    int* hist = new (std::nothrow) int[nHistNum];
    if (hist == nullptr) {
        REDEYE_LOG_NULL("hist");
        return 0;
    }
    const size_t nHistBytes = static_cast<size_t>(nHistNum) * sizeof(int);
    REDEYE_MEMSET_S(hist, nHistBytes, 0, nHistBytes);

    (void)GetRedEdgeImage(hist, nMaxR + 1, nCenterX, nCenterY, nRect);

    // Normalise each ring's edge sum by its circumference.
    for (int i = 1; i < nMaxR; ++i) {
        hist[i] = hist[i] * kCircleNorm / i;
    }

    // Admissible radii, from the size of the red box.
    const int nSize = nHalfWidth + nHalfHeight;
    const int nLow = nSize / 8;
    int nHigh = ((nSize / 4) * 12) / 10;
    if (nHigh > nMaxR + 1) {
        nHigh = nMaxR + 2;
    }

    // The strongest ring wins; of equal rings the smallest.
    int nBest = 0;
    int nRadius = 0;
    for (int i = nLow; i < nHigh; ++i) {
        if (hist[i] > nBest) {
            nBest = hist[i];
            nRadius = i;
        }
    }

    delete[] hist;
    return nRadius;
}

int RedeyeDetect::GetRedEdgeImage(int* pHist, int nMaxIndex, int nCenterX, int nCenterY, const int (&nRect)[4])
{
    const unsigned char* pRedImage = m_pEyeChroma;
    if (pRedImage == nullptr) {
        REDEYE_LOG_NULL("pRedImage");
        return -1;
    }
    const int nLeft = nRect[0];
    const int nTop = nRect[1];
    const int nRight = nRect[2];
    const int nBottom = nRect[3];
    if (nTop > nBottom) {
        return 0;
    }

    // Rectangles narrower than a strip take the plain form.
    if (kPlainKernels || nRight - nLeft + 1 < kGradientPixels) {
        return plain::GetRedEdgeImage(*this, pHist, nMaxIndex, nCenterX, nCenterY, nRect);
    }
    // Strips of sixteen columns, each top to bottom; a rest narrower than
    // sixteen columns is done by the last sixteen columns, of which those
    // already done are skipped.
    RadialEdges edges(pHist, nMaxIndex, nCenterX, nCenterY);
    int x = nLeft;
    for (; x + kGradientPixels - 1 <= nRight; x += kGradientPixels) {
        AddStripEdges(edges, pRedImage, m_nWidth, x, nTop, nBottom, 0);
    }
    if (x <= nRight) {
        const int xLast = nRight - (kGradientPixels - 1);
        AddStripEdges(edges, pRedImage, m_nWidth, xLast, nTop, nBottom, x - xLast);
    }
    return edges.Total();
}

void RedeyeDetect::CalcPupilBallData(int nCenterX, int nCenterY, int nRadius)
{
    // The five members serve as sums until the means are taken.
    m_nPixelNum = 0;
    m_nInChroma = 0;
    m_nOutChroma = 0;
    m_nTargetCr = 0;
    m_nTargetCb = 0;
    int nOutsideCount = 0;
    int nDiscCount = 0;
    int nSurroundCount = 0;

    // Only pixels within two radii of the centre contribute; they all lie in
    // the square of half side 2 |radius| around it, so only its rows and
    // columns are visited (in the same raster order). A window whose squared
    // distances do not all fit an int takes the plain form.
    const uint64_t nLimit = 4 * static_cast<uint64_t>(static_cast<int64_t>(nRadius) * nRadius);
    const int64_t nReach = 2 * ((nRadius < 0) ? -static_cast<int64_t>(nRadius) : static_cast<int64_t>(nRadius));
    const int nFirstRow = static_cast<int>(std::max<int64_t>(0, nCenterY - nReach));
    const int nLastRow = static_cast<int>(std::min<int64_t>(m_nHeight - 1, nCenterY + nReach));
    const int nFirstCol = static_cast<int>(std::max<int64_t>(0, nCenterX - nReach));
    const int nLastCol = static_cast<int>(std::min<int64_t>(m_nWidth - 1, nCenterX + nReach));
    const PupilWindow window{nCenterX, nCenterY, nFirstRow, nLastRow, nFirstCol, nLastCol};
    if (!kPlainKernels && !window.IsEmpty() && window.DistancesFitInt()) {
        PupilSums sums;
        const PupilRowSums rows(window, nLimit, static_cast<int64_t>(m_nRadius) * m_nRadius);
        rows.Sum(m_pEyeYuv, m_pEyeChroma, m_pEyeMask, m_nWidth, sums);
        m_nPixelNum = sums.nPixelNum;
        m_nInChroma = sums.nInChroma;
        m_nOutChroma = sums.nOutChroma;
        m_nTargetCr = sums.nTargetCr;
        m_nTargetCb = sums.nTargetCb;
        nOutsideCount = sums.nOutsideCount;
        nDiscCount = sums.nDiscCount;
        nSurroundCount = sums.nSurroundCount;
    } else {
        plain::CalcPupilBallData(*this, nCenterX, nCenterY, nRadius);
        return;
    }

    if (m_nPixelNum != 0) {
        m_nInChroma = m_nInChroma / m_nPixelNum;
    }
    if (nOutsideCount != 0) {
        m_nOutChroma = m_nOutChroma / nOutsideCount;
    }
    m_nInChroma = ClampChroma(m_nInChroma);
    m_nOutChroma = ClampChroma(m_nOutChroma);

    if (nSurroundCount == 0) {
        m_nTargetCr = 0;
        m_nTargetCb = 0;
    } else {
        m_nTargetCr = m_nTargetCr / nSurroundCount - kNeutralChroma;
        m_nTargetCb = m_nTargetCb / nSurroundCount - kNeutralChroma;
    }

    // Share of the disc (pi taken as 22 / 7) covered by red or flash pixels,
    // in units of 1/1024.
    const uint32_t nRadius2 = static_cast<uint32_t>(m_nRadius) * static_cast<uint32_t>(m_nRadius);
    const uint64_t nDisc = static_cast<uint64_t>(std::max(nDiscCount, 0));
    m_nPupilRatio = nDisc * kFillScoreNum / (kFillScoreDen * static_cast<uint64_t>(nRadius2));
}
