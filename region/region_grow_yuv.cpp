#include "region/region_grow.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "region/byte_scan.h"
#include "region/grow_points.h"

using namespace grow_points;

namespace {

// Cb, Cr and Y: the statistics use the channel offsets as channel numbers.
constexpr int kChannelNum = 3;

// |nValue - nMean| <= nSpread, all in 1/256 units.
bool InBand(int64_t nValue, int64_t nMean, int64_t nSpread)
{
    const int64_t nDiff = nValue - nMean;
    return (nDiff < 0 ? -nDiff : nDiff) <= nSpread;
}

// floor(16 * sqrt(nVar)): the variance is scaled by 4 until it reaches 2^29,
// its double square root truncated, and the scaling undone by a shift that
// leaves four fractional bits.
int64_t SqrtTimes16(int64_t nVar)
{
    if (nVar <= 0) {
        return 0;
    }
    int k = 0;
    while (nVar < (int64_t{1} << 29)) {
        nVar *= 4;
        ++k;
    }
    const int64_t nRoot = static_cast<int64_t>(std::sqrt(static_cast<double>(nVar)));
    return (k >= 4) ? (nRoot >> (k - 4)) : (nRoot << (4 - k));
}

// Turns the sum S and the sum of squares Q of n samples into the mean and twice
// the standard deviation, both in 1/256 units.
void SumsToStatistics(int64_t& nMean, int64_t& nSpread, int64_t n)
{
    const int64_t nSum = nMean;
    const int64_t nSquareSum = nSpread;
    const int64_t nAverage = (nSum * 256) / n;
    const int64_t nSquareAverage = (nSquareSum / n) * 256 + ((nSquareSum % n) * 256) / n;
    int64_t nVar = nSquareAverage - (nAverage * nAverage) / 256;
    if (nVar < 0) {
        nVar = 0;
    }
    nMean = nAverage;
    nSpread = 2 * SqrtTimes16(nVar);
}

// (nX - nCenterX)^2 + (nY - nCenterY)^2 < (nRadius + 2)^2. Each square fits a
// signed 64-bit value; their sum is taken unsigned.
bool InGrowthCircle(int nX, int nY, int nCenterX, int nCenterY, int nRadius)
{
    const int64_t nDx = static_cast<int64_t>(nX) - nCenterX;
    const int64_t nDy = static_cast<int64_t>(nY) - nCenterY;
    const int64_t nReach = static_cast<int64_t>(nRadius) + 2;
    const uint64_t nDist2 = static_cast<uint64_t>(nDx * nDx) + static_cast<uint64_t>(nDy * nDy);
    return nDist2 < static_cast<uint64_t>(nReach * nReach);
}

}  // namespace

int RegionGrow::SetGrowthRange(int nCenterX, int nCenterY, int nRadius)
{
    if (nCenterX < nRadius || nCenterY < nRadius || static_cast<int64_t>(nCenterX) + nRadius >= m_nWidth ||
        static_cast<int64_t>(nCenterY) + nRadius >= m_nHeight) {
        REDEYE_LOGE(kOutOfRange, nCenterX, nCenterY, nRadius);
        return -1;
    }
    m_nCenterX = nCenterX;
    m_nCenterY = nCenterY;
    m_nRadius = nRadius;
    return 0;
}

void RegionGrow::ProcessGrowthYUV(int nValue, int nYDiff, int nCbCrDiff)
{
    const int64_t nPixels = static_cast<int64_t>(m_nWidth) * m_nHeight;
    if (nPixels < 1 || m_nCenterX == 0 || m_nCenterY == 0 || m_nRadius == 0) {
        REDEYE_LOGE(kSizeError);
        return;
    }
    int* hist1 = NewPointList(nPixels);
    if (hist1 == nullptr) {
        REDEYE_LOG_NULL("hist1");
        return;
    }

    int nSeedNum = 0;
    REDEYE_MEMSET_S(m_nMean, sizeof(m_nMean), 0, sizeof(m_nMean));
    REDEYE_MEMSET_S(m_nSpread, sizeof(m_nSpread), 0, sizeof(m_nSpread));
    const int nCount = CalcYCbCrSum(nValue, hist1, nSeedNum);
    if (nCount == 0) {
        delete[] hist1;
        return;
    }
    for (int c = 0; c < kChannelNum; ++c) {
        SumsToStatistics(m_nMean[c], m_nSpread[c], nCount);
    }

    // Breadth-first steps from the seeds until one takes nothing; the new
    // points move to the front, into the lower half that ends where they begin.
    const size_t nHalfBytes = static_cast<size_t>(nPixels) * sizeof(int);
    int n = nSeedNum;
    while (n > 0) {
        n = DoGrowthYUV(hist1, n, nValue, nYDiff, nCbCrDiff);
        if (n > 0) {
            REDEYE_MEMCPY_S(hist1, nHalfBytes, hist1 + nPixels, static_cast<size_t>(n) * sizeof(int));
        }
    }
    delete[] hist1;
}

int RegionGrow::CalcYCbCrSum(int nValue, int* pPoints, int& nPointNum)
{
    if (m_nHeight < 1) {
        return 0;
    }
    int nCount = 0;
    for (int y = 0; y < m_nHeight; ++y) {
        // Only the pixels of nValue, in raster order.
        const uint8_t* pMaskRow = m_pEyeMask + static_cast<ptrdiff_t>(y) * m_nWidth;
        for (int x = byte_scan::NextOf(pMaskRow, 0, m_nWidth, nValue); x < m_nWidth;
             x = byte_scan::NextOf(pMaskRow, x + 1, m_nWidth, nValue)) {
            const ptrdiff_t nIndex = static_cast<ptrdiff_t>(y) * m_nWidth + x;
            ++nCount;
            const uint8_t* pPixel = m_pEyeYuv + 3 * nIndex;
            const int64_t nSample[kChannelNum] = {pPixel[kCb] - 128, pPixel[kCr] - 128, pPixel[kY]};
            for (int c = 0; c < kChannelNum; ++c) {
                m_nMean[c] += nSample[c];
                m_nSpread[c] += nSample[c] * nSample[c];
            }
            if (HasZeroSideNeighbour(m_pEyeMask, m_nWidth, m_nHeight, x, y)) {
                pPoints[nPointNum] = PackPosition(x, y);
                ++nPointNum;
            }
        }
    }
    return nCount;
}

int RegionGrow::DoGrowthYUV(int* pPoints, int nPointNum, int nValue, int nYDiff, int nCbCrDiff) const
{
    int nNewNum = 0;
    if (nPointNum < 1) {
        return 0;
    }
    for (int k = 0; k < nPointNum; ++k) {
        const int param[4] = {k, nValue, nYDiff, nCbCrDiff};
        for (const auto& step : kNeighbourSteps) {
            DoCellGrowthYUV(step[0], step[1], pPoints, param, nNewNum);
        }
    }
    return nNewNum;
}

void RegionGrow::DoCellGrowthYUV(int nDx, int nDy, int* pPoints, const int (&param)[4], int& nNewNum) const
{
    const int nFrom = pPoints[param[0]];
    const int c = PositionColumn(nFrom);
    const int r = PositionRow(nFrom);
    const int nValue = param[1];
    const int nYDiff = param[2];
    const int nCbCrDiff = param[3];

    // 1. The neighbour lies inside the patch.
    const int64_t nx = static_cast<int64_t>(c) + nDx;
    const int64_t ny = static_cast<int64_t>(r) + nDy;
    if (nx < 0 || nx >= m_nWidth || ny < 0 || ny >= m_nHeight) {
        return;
    }
    const ptrdiff_t nPIndex = static_cast<ptrdiff_t>(r) * m_nWidth + c;
    const ptrdiff_t nNIndex = static_cast<ptrdiff_t>(ny) * m_nWidth + static_cast<ptrdiff_t>(nx);
    const uint8_t* pP = m_pEyeYuv + 3 * nPIndex;
    const uint8_t* pN = m_pEyeYuv + 3 * nNIndex;

    // 2. Not yet in any region.
    if (m_pEyeMask[nNIndex] != 0) {
        return;
    }
    // 3. The frontier point lies inside the growth circle.
    if (!InGrowthCircle(c, r, m_nCenterX, m_nCenterY, m_nRadius)) {
        return;
    }
    // 4. The neighbour's colour lies within the value's statistics.
    if (!InBand(256 * static_cast<int64_t>(pN[kY]), m_nMean[kY], m_nSpread[kY]) ||
        !InBand(256 * static_cast<int64_t>(pN[kCr] - 128), m_nMean[kCr], m_nSpread[kCr]) ||
        !InBand(256 * static_cast<int64_t>(pN[kCb] - 128), m_nMean[kCb], m_nSpread[kCb])) {
        return;
    }
    // 5. Small steps from the frontier point.
    if (!InOpenInterval(pP[kY] - pN[kY], nYDiff) || !InOpenInterval(pP[kCr] - pN[kCr], nCbCrDiff) ||
        !InOpenInterval(pP[kCb] - pN[kCb], nCbCrDiff)) {
        return;
    }

    m_pEyeMask[nNIndex] = static_cast<uint8_t>(nValue);
    pPoints[static_cast<int64_t>(m_nWidth) * m_nHeight + nNewNum] = MovePosition(nFrom, nDx, nDy);
    ++nNewNum;
}
