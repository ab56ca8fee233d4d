// Growth by red chroma (ProcessGrowth), the mask growth of stage 1: from the
// region pixels at its edge, breadth-first into neighbours that are red in hue
// and close in luma and chroma to the pixel they grow from.
//
// Fast forms and the plain forms they match (reference/region_grow.cpp),
// checked by tests/region/region_grow_equivalence_test.cpp:
//   ProcessGrowth (seeds 16 columns at a time, steps without the edge tests
//   away from the edges)                              plain::ProcessGrowth
//   ChromaGrowthStep, AcceptsChromaNeighbour          plain::DoGrowth
#include "region/region_grow.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

#include "base/byte_scan.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "reference/plain_forms.h"
#include "region/grow_points.h"

using namespace grow_points;

namespace {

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
    if (static_cast<int64_t>(m_nWidth) * m_nHeight > kMaxPatchPixels) {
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
    if (kPlainKernels) {
        plain::ProcessGrowth(*this, nChromaThrd, nYDiff, nChromaDiff);
        return;
    }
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
    int n = CollectChromaSeeds(hist1);

    // Breadth-first steps until one takes nothing. The two halves of the list
    // take turns as the frontier and as the destination of its new points.
    int* pFrom = hist1;
    int* pTo = hist1 + nPixels;
    while (n > 0) {
        n = ChromaGrowthStep(pFrom, n, pTo, nChromaThrd, nYDiff, nChromaDiff);
        int* pNext = pTo;
        pTo = pFrom;
        pFrom = pNext;
    }
    delete[] hist1;
}

// ---------------------------------------------------------------------------
// Chroma growth: the seeds found 16 columns at a time, and the steps of
// plain::DoGrowth without the patch edge tests for the points away from the edges.
// Which pixels a step takes does not depend on the order of its frontier (a
// pixel joins when any frontier neighbour passes the tests with it, and the
// tests read only the two pixels), and both forms keep the same order anyway.

namespace {

// A word read from memory without the byte at memory position nByte.
uint64_t WithoutByte(uint64_t nWord, int nByte)
{
    const int nShift = kLittleEndian ? nByte : static_cast<int>(sizeof(uint64_t)) - 1 - nByte;
    return nWord & ~(uint64_t{UINT8_MAX} << (CHAR_BIT * nShift));
}

}  // namespace

// A region pixel is a seed when its left, right, upper or lower neighbour
// inside the patch is 0. The columns 1 .. nWidth - 2 are tested 16 at a time
// (the loads from x - 1 to x + 16 stay in the row), the last 16 of them once
// more if the row does not divide evenly, for the columns not done yet; the
// first and last column, and rows too narrow for one step, one by one.
int RegionGrow::CollectChromaSeeds(int* pSeeds) const
{
    int n = 0;
    const ByteVector zero = {};
    for (int y = 0; y < m_nHeight; ++y) {
        const uint8_t* pRow = m_pEyeMask + static_cast<ptrdiff_t>(y) * m_nWidth;
        const uint8_t* pUp = (y > 0) ? pRow - m_nWidth : nullptr;
        const uint8_t* pDown = (y + 1 < m_nHeight) ? pRow + m_nWidth : nullptr;
        auto single = [&](int x) {
            if (pRow[x] != 0 && HasZeroSideNeighbour(m_pEyeMask, m_nWidth, m_nHeight, x, y)) {
                pSeeds[n] = PackPosition(x, y);
                ++n;
            }
        };
        // The seeds among columns x0 .. x0 + 15 from column xMin on.
        auto sixteen = [&](int x0, int xMin) {
            const ByteVector centre = LoadVector(pRow + x0);
            if (!AnyLane(centre)) {
                return;
            }
            auto zeroSide = reinterpret_cast<ByteVector>(LoadVector(pRow + x0 - 1) == zero) |
                            reinterpret_cast<ByteVector>(LoadVector(pRow + x0 + 1) == zero);
            if (pUp != nullptr) {
                zeroSide |= reinterpret_cast<ByteVector>(LoadVector(pUp + x0) == zero);
            }
            if (pDown != nullptr) {
                zeroSide |= reinterpret_cast<ByteVector>(LoadVector(pDown + x0) == zero);
            }
            const ByteVector seeds = zeroSide & reinterpret_cast<ByteVector>(centre != zero);
            uint64_t nHalves[2];
            std::memcpy(nHalves, &seeds, sizeof(nHalves));
            for (int h = 0; h < 2; ++h) {
                for (uint64_t nWord = nHalves[h]; nWord != 0;) {
                    const int nByte = byte_scan::FirstNonZeroByte(nWord);
                    nWord = WithoutByte(nWord, nByte);
                    const int x = x0 + h * static_cast<int>(sizeof(uint64_t)) + nByte;
                    if (x >= xMin) {
                        pSeeds[n] = PackPosition(x, y);
                        ++n;
                    }
                }
            }
        };
        if (m_nWidth < kVectorBytes + 2) {
            for (int x = 0; x < m_nWidth; ++x) {
                single(x);
            }
            continue;
        }
        single(0);
        int x = 1;
        for (; x + kVectorBytes + 1 <= m_nWidth; x += kVectorBytes) {
            sixteen(x, x);
        }
        if (x < m_nWidth - 1) {
            sixteen(m_nWidth - 1 - kVectorBytes, x);
        }
        single(m_nWidth - 1);
    }
    return n;
}

inline bool RegionGrow::AcceptsChromaNeighbour(ptrdiff_t nPIndex, ptrdiff_t nNIndex, int nChromaThrd, int nYDiff,
                                        int nChromaDiff) const
{
    const uint8_t* pP = m_pEyeYuv + kPatchPixelBytes * nPIndex;
    const uint8_t* pN = m_pEyeYuv + kPatchPixelBytes * nNIndex;
    // The tests read only the two pixels, so their order is free: the one that
    // fails most often, outside the red, comes first.
    return m_pEyeChroma[nNIndex] > nChromaThrd && pN[kCr] > 128 && InOpenInterval(pP[kY] - pN[kY], nYDiff) &&
           InOpenInterval(m_pEyeChroma[nPIndex] - m_pEyeChroma[nNIndex], nChromaDiff) &&
           InRedHueSector(pN[kCb], pN[kCr]);
}

int RegionGrow::ChromaGrowthStep(const int* pFrom, int nFromNum, int* pTo, int nChromaThrd, int nYDiff,
                                 int nChromaDiff) const
{
    const ptrdiff_t nWidth = m_nWidth;
    ptrdiff_t nOffsets[kNeighbourNum];
    for (int s = 0; s < kNeighbourNum; ++s) {
        nOffsets[s] = kNeighbourSteps[s][1] * nWidth + kNeighbourSteps[s][0];
    }
    int nNewNum = 0;
    auto visit = [&](int nFrom, ptrdiff_t nPIndex, int s) {
        const ptrdiff_t nNIndex = nPIndex + nOffsets[s];
        if (m_pEyeMask[nNIndex] != 0 || !AcceptsChromaNeighbour(nPIndex, nNIndex, nChromaThrd, nYDiff, nChromaDiff)) {
            return;
        }
        m_pEyeMask[nNIndex] = kRedPixel;
        pTo[nNewNum] = MovePosition(nFrom, kNeighbourSteps[s][0], kNeighbourSteps[s][1]);
        ++nNewNum;
    };
    for (int k = 0; k < nFromNum; ++k) {
        const int nFrom = pFrom[k];
        const int c = PositionColumn(nFrom);
        const int r = PositionRow(nFrom);
        const ptrdiff_t nPIndex = r * nWidth + c;
        if (c > 0 && c + 1 < m_nWidth && r > 0 && r + 1 < m_nHeight) {
            // All eight neighbours lie inside the patch.
            ForEachNeighbourStep([&](auto step) { visit(nFrom, nPIndex, decltype(step)::value); });
            continue;
        }
        for (int s = 0; s < kNeighbourNum; ++s) {
            const int64_t nx = static_cast<int64_t>(c) + kNeighbourSteps[s][0];
            const int64_t ny = static_cast<int64_t>(r) + kNeighbourSteps[s][1];
            if (nx >= 0 && nx < m_nWidth && ny >= 0 && ny < m_nHeight) {
                visit(nFrom, nPIndex, s);
            }
        }
    }
    return nNewNum;
}
