// Growth by YCbCr statistics inside a circle (ProcessGrowthYUV), the pupil
// growth of stage 4: the statistics of the seed pixels give each channel a
// band, and a breadth-first queue takes the neighbours inside the bands and
// close to the pixel they grow from. Its kernels are in
// region_grow_yuv_kernels.h.
//
// Fast forms and the plain forms they match (reference/region_grow_yuv.cpp),
// checked by tests/region/region_grow_yuv_equivalence_test.cpp:
//   ProcessGrowthYUV (one queue, the tests of a frontier point hoisted out
//   of its neighbours; growing value 0 runs the plain form)
//                                                     plain::ProcessGrowthYUV
//   CalcYCbCrSum (run by run, sixteen pixels at a time) plain::CalcYCbCrSum
//   GrowYuvQueue                                      plain::DoGrowthYUV steps
#include "region/region_grow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "base/byte_scan.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"
#include "region/grow_points.h"
#include "region/region_grow_yuv_kernels.h"

using namespace grow_points;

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
    // Growing value 0 leaves every taken pixel 0, so that it may be taken
    // again: that case keeps the plain breadth-first steps.
    if (kPlainKernels || nValue == 0) {
        plain::ProcessGrowthYUV(*this, nValue, nYDiff, nCbCrDiff);
        return;
    }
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
    for (int c = 0; c < kPatchPixelBytes; ++c) {
        SumsToStatistics(m_nMean[c], m_nSpread[c], nCount);
    }

    GrowYuvQueue(hist1, nSeedNum, nValue, nYDiff, nCbCrDiff);
    delete[] hist1;
}

int RegionGrow::CalcYCbCrSum(int nValue, int* pPoints, int& nPointNum)
{
    if (kPlainKernels) {
        return plain::CalcYCbCrSum(*this, nValue, pPoints, nPointNum);
    }
    if (m_nHeight < 1) {
        return 0;
    }
    // The sums are kept in locals and added to the members at the end; every
    // partial sum stays far inside 64 bits, so the order of the additions does
    // not matter. The pixels of nValue are taken run by run, in raster order.
    YcbcrSums sums;
    int nPoints = nPointNum;
    const int nWidth = m_nWidth;
    const int nHeight = m_nHeight;
    const bool bInnerZero = nValue == 0;
    for (int y = 0; y < nHeight; ++y) {
        const ptrdiff_t nRowStart = static_cast<ptrdiff_t>(y) * nWidth;
        const uint8_t* pMaskRow = m_pEyeMask + nRowStart;
        const uint8_t* pYuvRow = m_pEyeYuv + kPatchPixelBytes * nRowStart;
        const uint8_t* pAbove = (y > 0) ? pMaskRow - nWidth : pMaskRow;  // read only when y > 0
        const uint8_t* pBelow = pMaskRow + nWidth;                        // read only when y + 1 < nHeight
        if (y > 0 && y + 1 < nHeight) {
            nPoints = AddRowRuns(pMaskRow, pYuvRow, nWidth, nValue, RunSeeds<true, true>(pAbove, pBelow, y, bInnerZero),
                                 pPoints, nPoints, sums);
        } else if (y > 0) {
            nPoints = AddRowRuns(pMaskRow, pYuvRow, nWidth, nValue,
                                 RunSeeds<true, false>(pAbove, pBelow, y, bInnerZero), pPoints, nPoints, sums);
        } else if (y + 1 < nHeight) {
            nPoints = AddRowRuns(pMaskRow, pYuvRow, nWidth, nValue,
                                 RunSeeds<false, true>(pAbove, pBelow, y, bInnerZero), pPoints, nPoints, sums);
        } else {
            nPoints = AddRowRuns(pMaskRow, pYuvRow, nWidth, nValue,
                                 RunSeeds<false, false>(pAbove, pBelow, y, bInnerZero), pPoints, nPoints, sums);
        }
    }
    sums.AddTo(m_nMean, m_nSpread);
    nPointNum = nPoints;
    return static_cast<int>(sums.nCount);
}

// The breadth-first steps of plain::DoGrowthYUV as one queue. A step takes every 0
// neighbour that passes the tests from some frontier point of the step, and
// appends it in the order of its frontier point and direction; processing the
// queue from front to back visits the frontier points of each step in the
// same order and appends the same points in the same order, without copying
// each step's points to the front. A taken pixel becomes nValue (not 0), so
// every pixel enters the queue at most once: seeds (of nValue) and taken
// pixels (formerly 0) together fit the lower half of the point list.
//
// The tests of one frontier point are hoisted out of its eight neighbours:
// the growth circle is tested on the frontier point itself, and for each
// channel the band of the value's statistics and the open interval of small
// steps around the frontier point's byte are intersected into one byte range.
void RegionGrow::GrowYuvQueue(int* pQueue, int nSeedNum, int nValue, int nYDiff, int nCbCrDiff)
{
    const ByteRange bandCb = BandRange(m_nMean[kCb], m_nSpread[kCb], 128);
    const ByteRange bandCr = BandRange(m_nMean[kCr], m_nSpread[kCr], 128);
    const ByteRange bandY = BandRange(m_nMean[kY], m_nSpread[kY], 0);
    const int nStepY = ClampStepBound(nYDiff);
    const int nStepCbCr = ClampStepBound(nCbCrDiff);
    // Locals, as the mask stores may alias the members.
    const int nWidth = m_nWidth;
    const int nHeight = m_nHeight;
    const ptrdiff_t nStride = nWidth;
    const int nCenterX = m_nCenterX;
    const int nCenterY = m_nCenterY;
    const int nRadius = m_nRadius;
    uint8_t* const pMask = m_pEyeMask;
    const uint8_t* const pYuv = m_pEyeYuv;
    const uint8_t nMark = static_cast<uint8_t>(nValue);

    int nTail = nSeedNum;
    for (int nHead = 0; nHead < nTail; ++nHead) {
        const int nFrom = pQueue[nHead];
        const int c = PositionColumn(nFrom);
        const int r = PositionRow(nFrom);
        if (!InGrowthCircle(c, r, nCenterX, nCenterY, nRadius)) {
            continue;
        }
        const ptrdiff_t nP = static_cast<ptrdiff_t>(r) * nWidth + c;
        const uint8_t* pP = pYuv + kPatchPixelBytes * nP;
        const ByteRange stepY = StepRange(bandY, pP[kY], nStepY);
        const ByteRange stepCr = StepRange(bandCr, pP[kCr], nStepCbCr);
        const ByteRange stepCb = StepRange(bandCb, pP[kCb], nStepCbCr);
        if (stepY.IsEmpty() || stepCr.IsEmpty() || stepCb.IsEmpty()) {
            continue;
        }
        const ByteTest rangeY(stepY);
        const ByteTest rangeCr(stepCr);
        const ByteTest rangeCb(stepCb);
        // Each direction's offset is a constant in the unrolled visits.
        uint8_t* const pMaskAt = pMask + nP;
        const auto take = [&](auto step) {
            constexpr int nDx = kNeighbourSteps[decltype(step)::value][0];
            constexpr int nDy = kNeighbourSteps[decltype(step)::value][1];
            const ptrdiff_t nOffset = nDy * nStride + nDx;
            if (pMaskAt[nOffset] != 0) {
                return;
            }
            const uint8_t* pN = pP + kPatchPixelBytes * nOffset;
            if (!rangeY.Holds(pN[kY]) || !rangeCr.Holds(pN[kCr]) || !rangeCb.Holds(pN[kCb])) {
                return;
            }
            pMaskAt[nOffset] = nMark;
            pQueue[nTail] = MovePosition(nFrom, nDx, nDy);
            ++nTail;
        };
        ForEachNeighbourInPatch(c, r, nWidth, nHeight, take);
    }
}
