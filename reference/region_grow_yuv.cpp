// Plain form of region/region_grow_yuv.cpp, the growth in YCbCr: the sums and
// seeds by a scan of every pixel, the statistics, then breadth-first steps
// (DoGrowthYUV) that test the eight neighbours of each frontier point, each
// step's new points copied to the front of the list.
#include <cstddef>
#include <cstdint>

#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"
#include "region/grow_points.h"
#include "region/region_grow.h"

using namespace grow_points;

namespace {

// The growth test of the neighbour (c + nDx, r + nDy) of the frontier point
// pPoints[param[0]], param = {k, nValue, nYDiff, nCbCrDiff}.
void DoCellGrowthYUV(const RegionGrow& g, int nDx, int nDy, int* pPoints, const int (&param)[4], int& nNewNum)
{
    const int nValue = param[1];
    const int nYDiff = param[2];
    const int nCbCrDiff = param[3];
    // 1. Inside the patch; 2. not in any region.
    GrowthCell cell;
    if (!OpenGrowthCell(pPoints[param[0]], nDx, nDy, g.m_nWidth, g.m_nHeight, g.m_pEyeYuv, g.m_pEyeMask, cell)) {
        return;
    }
    // 3. The frontier point within the growth circle.
    if (!InGrowthCircle(cell.c, cell.r, g.m_nCenterX, g.m_nCenterY, g.m_nRadius)) {
        return;
    }
    // 4. The colour within the value's statistics; 5. small steps.
    const uint8_t* pP = cell.pP;
    const uint8_t* pN = cell.pN;
    if (!InBand(256 * static_cast<int64_t>(pN[kY]), g.m_nMean[kY], g.m_nSpread[kY]) ||
        !InBand(256 * static_cast<int64_t>(pN[kCr] - 128), g.m_nMean[kCr], g.m_nSpread[kCr]) ||
        !InBand(256 * static_cast<int64_t>(pN[kCb] - 128), g.m_nMean[kCb], g.m_nSpread[kCb]) ||
        !InOpenInterval(pP[kY] - pN[kY], nYDiff) || !InOpenInterval(pP[kCr] - pN[kCr], nCbCrDiff) ||
        !InOpenInterval(pP[kCb] - pN[kCb], nCbCrDiff)) {
        return;
    }
    TakeGrowthCell(cell, nDx, nDy, static_cast<uint8_t>(nValue), g.m_pEyeMask, pPoints,
                   static_cast<int64_t>(g.m_nWidth) * g.m_nHeight, nNewNum);
}

}  // namespace

namespace plain {

void ProcessGrowthYUV(RegionGrow& g, int nValue, int nYDiff, int nCbCrDiff)
{
    const int64_t nPixels = static_cast<int64_t>(g.m_nWidth) * g.m_nHeight;
    if (nPixels < 1 || g.m_nCenterX == 0 || g.m_nCenterY == 0 || g.m_nRadius == 0) {
        REDEYE_LOGE(kSizeError);
        return;
    }
    int* hist1 = NewPointList(nPixels);
    if (hist1 == nullptr) {
        REDEYE_LOG_NULL("hist1");
        return;
    }
    int n = 0;
    for (int c = 0; c < kPatchPixelBytes; ++c) {
        g.m_nMean[c] = 0;
        g.m_nSpread[c] = 0;
    }
    const int nCount = CalcYCbCrSum(g, nValue, hist1, n);
    if (nCount == 0) {
        delete[] hist1;
        return;
    }
    for (int c = 0; c < kPatchPixelBytes; ++c) {
        SumsToStatistics(g.m_nMean[c], g.m_nSpread[c], nCount);
    }
    // Each step's new points moved to the front, into the lower half.
    const size_t nHalfBytes = static_cast<size_t>(nPixels) * sizeof(int);
    while (n > 0) {
        n = DoGrowthYUV(g, hist1, n, nValue, nYDiff, nCbCrDiff);
        if (n > 0) {
            REDEYE_MEMCPY_S(hist1, nHalfBytes, hist1 + nPixels, static_cast<size_t>(n) * sizeof(int));
        }
    }
    delete[] hist1;
}

int CalcYCbCrSum(RegionGrow& g, int nValue, int* pPoints, int& nPointNum)
{
    int count = 0;
    for (int y = 0; y < g.m_nHeight; ++y) {
        for (int x = 0; x < g.m_nWidth; ++x) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(y) * g.m_nWidth + x;
            if (g.m_pEyeMask[i] != nValue) {
                continue;
            }
            ++count;
            // The channel offsets are the channel numbers of the sums.
            const uint8_t* pPixel = g.m_pEyeYuv + kPatchPixelBytes * i;
            int64_t sample[kPatchPixelBytes];
            sample[kCb] = pPixel[kCb] - 128;
            sample[kCr] = pPixel[kCr] - 128;
            sample[kY] = pPixel[kY];
            for (int c = 0; c < kPatchPixelBytes; ++c) {
                g.m_nMean[c] += sample[c];
                g.m_nSpread[c] += sample[c] * sample[c];
            }
            if (HasZeroSideNeighbour(g.m_pEyeMask, g.m_nWidth, g.m_nHeight, x, y)) {
                pPoints[nPointNum++] = PackPosition(x, y);
            }
        }
    }
    return count;
}

int DoGrowthYUV(const RegionGrow& g, int* pPoints, int nPointNum, int nValue, int nYDiff, int nCbCrDiff)
{
    return PlainGrowthStep(nPointNum, nValue, nYDiff, nCbCrDiff,
                           [&](int nDx, int nDy, const int (&param)[4], int& nNewNum) {
                               DoCellGrowthYUV(g, nDx, nDy, pPoints, param, nNewNum);
                           });
}

}  // namespace plain
