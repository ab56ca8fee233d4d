#include "region/region_grow.h"

#include <cstddef>
#include <new>

#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "region/byte_scan.h"
#include "region/grow_points.h"

using namespace grow_points;

namespace {

// Largest patch the region tools accept, in pixels.
constexpr int64_t kMaxPixels = 65536;

// The hue sector around the +Cr axis: 3u + 2v > 0 and 3u < 2v with
// u = Cb - 128, v = Cr - 128.
bool InRedHueSector(int nCb, int nCr)
{
    return 15 * nCb - 1920 > 1280 - 10 * nCr && 15 * nCb - 640 < 10 * nCr;
}

}  // namespace

RegionGrow::RegionGrow(int nWidth, int nHeight) : m_nWidth(nWidth), m_nHeight(nHeight)
{
}

RegionGrow::~RegionGrow()
{
    m_pEyeMask = nullptr;
    m_pEyeYuv = nullptr;
    m_pEyeChroma = nullptr;
}

int RegionGrow::Init(unsigned char* pMask, unsigned char* pEyeYuv, unsigned char* pChroma)
{
    if (static_cast<int64_t>(m_nWidth) * m_nHeight > kMaxPixels) {
        REDEYE_LOGE(kRegionGrowRectError, m_nWidth, m_nHeight);
        return -1;
    }
    if (pMask == nullptr || pEyeYuv == nullptr || pChroma == nullptr) {
        REDEYE_LOGE(kNullPtr);
        return -1;
    }
    m_pEyeMask = pMask;
    m_pEyeYuv = pEyeYuv;
    m_pEyeChroma = pChroma;
    return 0;
}

void RegionGrow::ProcessGrowth(int nChromaThrd, int nYDiff, int nChromaDiff)
{
    const int64_t nPixels = static_cast<int64_t>(m_nWidth) * m_nHeight;
    if (nPixels <= 0) {
        REDEYE_LOGE(kSizeError);
        return;
    }
    int* hist1 = NewPointList(nPixels);
    if (hist1 == nullptr) {
        REDEYE_LOG_NULL("hist1");
        return;
    }

    // Seeds: region pixels with a zero side neighbour inside the patch, in
    // raster order.
    int n = 0;
    for (int y = 0; y < m_nHeight; ++y) {
        const uint8_t* pMaskRow = m_pEyeMask + static_cast<ptrdiff_t>(y) * m_nWidth;
        for (int x = byte_scan::NextNonZero(pMaskRow, 0, m_nWidth); x < m_nWidth;
             x = byte_scan::NextNonZero(pMaskRow, x + 1, m_nWidth)) {
            if (HasZeroSideNeighbour(m_pEyeMask, m_nWidth, m_nHeight, x, y)) {
                hist1[n] = PackPosition(x, y);
                ++n;
            }
        }
    }

    // Breadth-first steps until one takes nothing. The new points move from the
    // upper half to the front of the list; the destination is the lower half,
    // which ends where the source begins.
    const size_t nHalfBytes = static_cast<size_t>(nPixels) * sizeof(int);
    while (n > 0) {
        n = DoGrowth(hist1, n, nChromaThrd, nYDiff, nChromaDiff);
        if (n > 0) {
            REDEYE_MEMCPY_S(hist1, nHalfBytes, hist1 + nPixels, static_cast<size_t>(n) * sizeof(int));
        }
    }
    delete[] hist1;
}

int RegionGrow::DoGrowth(int* pPoints, int nPointNum, int nChromaThrd, int nYDiff, int nChromaDiff) const
{
    int nNewNum = 0;
    if (nPointNum < 1) {
        return 0;
    }
    for (int k = 0; k < nPointNum; ++k) {
        const int param[4] = {k, nChromaThrd, nYDiff, nChromaDiff};
        for (const auto& step : kNeighbourSteps) {
            DoCellGrowth(step[0], step[1], pPoints, param, nNewNum);
        }
    }
    return nNewNum;
}

void RegionGrow::DoCellGrowth(int nDx, int nDy, int* pPoints, const int (&param)[4], int& nNewNum) const
{
    const int nFrom = pPoints[param[0]];
    const int c = PositionColumn(nFrom);
    const int r = PositionRow(nFrom);
    const int nChromaThrd = param[1];
    const int nYDiff = param[2];
    const int nChromaDiff = param[3];

    // 1. The neighbour lies inside the patch (no crossing, no row wrap).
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
    // 3. Luma step.
    if (!InOpenInterval(pP[kY] - pN[kY], nYDiff)) {
        return;
    }
    // 4. Red enough.
    if (pN[kCr] <= 128) {
        return;
    }
    // 5. Red hue.
    if (!InRedHueSector(pN[kCb], pN[kCr])) {
        return;
    }
    // 6. Chroma step.
    if (!InOpenInterval(m_pEyeChroma[nPIndex] - m_pEyeChroma[nNIndex], nChromaDiff)) {
        return;
    }
    // 7. Chroma above the threshold.
    if (m_pEyeChroma[nNIndex] <= nChromaThrd) {
        return;
    }

    m_pEyeMask[nNIndex] = 255;
    pPoints[static_cast<int64_t>(m_nWidth) * m_nHeight + nNewNum] = MovePosition(nFrom, nDx, nDy);
    ++nNewNum;
}
