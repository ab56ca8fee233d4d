// Plain form of region/region_grow.cpp, the chroma growth: every pixel tested
// for a seed, then breadth-first steps (DoGrowth) that test the eight
// neighbours of each frontier point (DoCellGrowth), each step's new points
// copied to the front of the list. The steps' frame, shared with the growth
// in YCbCr, is in region/grow_points.h.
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

// The hue sector around the +Cr axis: 3u + 2v > 0 and 3u < 2v for
// u = Cb - 128, v = Cr - 128.
bool InRedSector(int nCb, int nCr)
{
    const int u = nCb - 128;
    const int v = nCr - 128;
    return 3 * u + 2 * v > 0 && 3 * u < 2 * v;
}

// The growth test of the neighbour (c + nDx, r + nDy) of the frontier point
// pPoints[param[0]], param = {k, nChromaThrd, nYDiff, nChromaDiff}.
void DoCellGrowth(const RegionGrow& g, int nDx, int nDy, int* pPoints, const int (&param)[4], int& nNewNum)
{
    const int nChromaThrd = param[1];
    const int nYDiff = param[2];
    const int nChromaDiff = param[3];
    // 1. Inside the patch; 2. not in any region.
    GrowthCell cell;
    if (!OpenGrowthCell(pPoints[param[0]], nDx, nDy, g.m_nWidth, g.m_nHeight, g.m_pEyeYuv, g.m_pEyeMask, cell)) {
        return;
    }
    // 3. A small luma step; 4. red enough; 5. red hue; 6. a small chroma
    // step; 7. chroma above the threshold.
    const uint8_t* pP = cell.pP;
    const uint8_t* pN = cell.pN;
    if (!InOpenInterval(pP[kY] - pN[kY], nYDiff) || pN[kCr] <= 128 || !InRedSector(pN[kCb], pN[kCr]) ||
        !InOpenInterval(g.m_pEyeChroma[cell.nPIndex] - g.m_pEyeChroma[cell.nNIndex], nChromaDiff) ||
        g.m_pEyeChroma[cell.nNIndex] <= nChromaThrd) {
        return;
    }
    TakeGrowthCell(cell, nDx, nDy, kRedPixel, g.m_pEyeMask, pPoints, static_cast<int64_t>(g.m_nWidth) * g.m_nHeight,
                   nNewNum);
}

}  // namespace

namespace plain {

void ProcessGrowth(const RegionGrow& g, int nChromaThrd, int nYDiff, int nChromaDiff)
{
    const int64_t nPixels = static_cast<int64_t>(g.m_nWidth) * g.m_nHeight;
    if (nPixels <= 0) {
        REDEYE_LOGE(kSizeError);
        return;
    }
    int* hist1 = NewPointList(nPixels);
    if (hist1 == nullptr) {
        REDEYE_LOG_NULL("hist1");
        return;
    }
    // Seeds: region pixels with a zero side neighbour, in raster order.
    int n = 0;
    for (int y = 0; y < g.m_nHeight; ++y) {
        for (int x = 0; x < g.m_nWidth; ++x) {
            if (g.m_pEyeMask[static_cast<ptrdiff_t>(y) * g.m_nWidth + x] != 0 &&
                HasZeroSideNeighbour(g.m_pEyeMask, g.m_nWidth, g.m_nHeight, x, y)) {
                hist1[n++] = PackPosition(x, y);
            }
        }
    }
    // Breadth-first steps until one takes nothing, each step's new points
    // moved from the upper half to the front of the list. The destination is
    // the lower half, which ends where they begin: a destination reaching
    // into them counts as an overlap to memcpy_s.
    const size_t nHalfBytes = static_cast<size_t>(nPixels) * sizeof(int);
    while (n > 0) {
        n = DoGrowth(g, hist1, n, nChromaThrd, nYDiff, nChromaDiff);
        if (n > 0) {
            REDEYE_MEMCPY_S(hist1, nHalfBytes, hist1 + nPixels, static_cast<size_t>(n) * sizeof(int));
        }
    }
    delete[] hist1;
}

int DoGrowth(const RegionGrow& g, int* pPoints, int nPointNum, int nChromaThrd, int nYDiff, int nChromaDiff)
{
    return PlainGrowthStep(nPointNum, nChromaThrd, nYDiff, nChromaDiff,
                           [&](int nDx, int nDy, const int (&param)[4], int& nNewNum) {
                               DoCellGrowth(g, nDx, nDy, pPoints, param, nNewNum);
                           });
}

}  // namespace plain
