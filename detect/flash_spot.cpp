// Stage 3: flash spot. A flash leaves a small, very bright, hardly red
// reflection inside the pupil, which the red mask leaves as a hole. Bright
// unmasked pixels inside the red box become candidates (128); the largest
// candidate region is kept, grown by weakly red pixels no farther from its
// centre than the nearest red pixel, and accepted only when it fills its box
// compactly. A rejected spot leaves no 128 pixel in the mask.
//
// Fast forms and the plain forms they match (reference/flash_spot.cpp),
// checked by tests/detect/flash_spot_equivalence_test.cpp:
//   DetectFlashSpot (the candidates found by byte searches)
//                                                     plain::DetectFlashSpot
//   CalRegionItemHist (four unlabelled pixels at a time passed over)
//                                                     plain::CalRegionItemHist
//   CalFlashSpotMask (the reach row by row, only the pixels within it)
//                                                     plain::CalFlashSpotMask
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/byte_scan.h"
#include "base/patch_layout.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"
#include "region/region_mask.h"

namespace {

constexpr int kRegionConnect = 4;
constexpr int kInsideNum = 10;  // a region is kept when 10 x (pixels in the box) >= 7 x area
constexpr int kInsideDen = 7;
constexpr int kFillNum = 128;  // a spot is accepted when it fills 50/128 of its box
constexpr int kFillDen = 50;

// Sets every flash pixel of the nPixels mask bytes back to 0.
void ClearFlashPixels(unsigned char* pMask, int nPixels)
{
    for (int i = byte_scan::NextOf(pMask, 0, nPixels, kFlashPixel); i < nPixels;
         i = byte_scan::NextOf(pMask, i + 1, nPixels, kFlashPixel)) {
        pMask[i] = 0;
    }
}

// floor(sqrt(nValue)) for 0 <= nValue < 2^62, exact.
int64_t FloorSqrt(int64_t nValue)
{
    int64_t nRoot = static_cast<int64_t>(std::sqrt(static_cast<double>(nValue)));
    while (nRoot > 0 && nRoot * nRoot > nValue) {
        --nRoot;
    }
    while ((nRoot + 1) * (nRoot + 1) <= nValue) {
        ++nRoot;
    }
    return nRoot;
}

// Bounding box of a growing set of pixels.
struct SpotBox {
    int minCol;
    int minRow;
    int maxCol;
    int maxRow;

    void Add(int nCol, int nRow)
    {
        minCol = (nCol < minCol) ? nCol : minCol;
        minRow = (nRow < minRow) ? nRow : minRow;
        maxCol = (nCol > maxCol) ? nCol : maxCol;
        maxRow = (nRow > maxRow) ? nRow : maxRow;
    }
};

// Steps through the pixels of one mask value over the whole patch at once
// (its rows follow each other without gaps), with one byte search per pixel
// found, and keeps track of each pixel's row and column.
class ValueScan {
public:
    ValueScan(const unsigned char* pMask, int nWidth, int nHeight, unsigned char nValue)
        : m_pMask(pMask), m_nWidth(nWidth), m_nPixels(nWidth * nHeight), m_nValue(nValue)
    {
        m_nIndex = byte_scan::NextOf(m_pMask, 0, m_nPixels, m_nValue);
        Locate();
    }
    bool Done() const { return m_nIndex >= m_nPixels; }
    void Next()
    {
        m_nIndex = byte_scan::NextOf(m_pMask, m_nIndex + 1, m_nPixels, m_nValue);
        Locate();
    }
    int Index() const { return m_nIndex; }
    int Column() const { return m_nIndex - m_nRowStart; }
    int Row() const { return m_nRow; }

private:
    void Locate()
    {
        while (m_nIndex < m_nPixels && m_nIndex - m_nRowStart >= m_nWidth) {
            m_nRowStart += m_nWidth;
            ++m_nRow;
        }
    }

    const unsigned char* m_pMask;
    int m_nWidth;
    int m_nPixels;
    unsigned char m_nValue;
    int m_nIndex = 0;
    int m_nRow = 0;
    int m_nRowStart = 0;
};

// The last column in [nFrom, nEnd) whose byte is 255, or -1; eight bytes
// without a 255 at a time are passed over.
int LastRedBefore(const unsigned char* pRow, int nFrom, int nEnd)
{
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    int x = nEnd;
    while (x - nFrom >= static_cast<int>(sizeof(uint64_t))) {
        uint64_t nEight = 0;
        std::memcpy(&nEight, pRow + x - static_cast<int>(sizeof(uint64_t)), sizeof(nEight));
        const uint64_t nInverse = ~nEight;  // a 255 byte becomes a zero byte
        if (((nInverse - kOnes) & ~nInverse & kHighBits) != 0) {
            break;  // there is a zero byte among the eight
        }
        x -= static_cast<int>(sizeof(uint64_t));
    }
    while (x > nFrom) {
        --x;
        if (pRow[x] == kRedPixel) {
            return x;
        }
    }
    return -1;
}

// Squared column distance from nCenterX to the nearest red pixel of one row,
// or nNone when the row has none nearer than that: the first red pixel from
// the centre column on, and the last one before it that is nearer.
int64_t NearestRedInRow2(const unsigned char* pRow, int nWidth, int64_t nCenterX, int64_t nNone)
{
    int64_t nBest2 = nNone;
    const int nSplit = static_cast<int>(std::min<int64_t>(std::max<int64_t>(nCenterX, 0), nWidth));
    const int nRight = byte_scan::NextOf(pRow, nSplit, nWidth, kRedPixel);
    int nLeftFrom = 0;
    if (nRight < nWidth) {
        const int64_t nDx = nRight - nCenterX;
        nBest2 = std::min(nBest2, nDx * nDx);
        // Only a pixel strictly nearer than nRight can lower the distance.
        nLeftFrom = static_cast<int>(std::max<int64_t>(nCenterX - nDx + 1, 0));
    }
    const int nLeft = (nLeftFrom < nSplit) ? LastRedBefore(pRow, nLeftFrom, nSplit) : -1;
    if (nLeft >= 0) {
        const int64_t nDx = nCenterX - nLeft;
        nBest2 = std::min(nBest2, nDx * nDx);
    }
    return nBest2;
}

// Squared distance from the centre to the nearest red pixel, or W^2 + H^2
// when there is none nearer: the minimum over the rows, visited in the order
// of their distance from the centre row. A row at least as far as the
// distance found cannot hold a nearer pixel, nor can any row after it.
int64_t NearestRedDist2(const unsigned char* pMask, int nWidth, int nHeight, int nCenterX, int nCenterY)
{
    int64_t reach2 = static_cast<int64_t>(nWidth) * nWidth + static_cast<int64_t>(nHeight) * nHeight;
    const int64_t cy = nCenterY;
    int64_t up = std::min<int64_t>(std::max<int64_t>(cy, 0), nHeight - 1);  // next row upwards
    int64_t down = up + 1;                                                  // next row downwards
    while (up >= 0 || down < nHeight) {
        const int64_t upDistance = (up >= 0) ? ((up > cy) ? up - cy : cy - up) : INT64_MAX;
        const int64_t downDistance = (down < nHeight) ? ((down > cy) ? down - cy : cy - down) : INT64_MAX;
        const int64_t y = (upDistance <= downDistance) ? up-- : down++;
        const int64_t dy = std::min(upDistance, downDistance);
        if (dy * dy >= reach2) {
            break;
        }
        const unsigned char* pRow = pMask + static_cast<ptrdiff_t>(y) * nWidth;
        reach2 = std::min(reach2, dy * dy + NearestRedInRow2(pRow, nWidth, nCenterX, reach2 - dy * dy));
    }
    return reach2;
}

}  // namespace

void RedeyeDetect::DetectFlashSpot()
{
    if (kPlainKernels) {
        plain::DetectFlashSpot(*this);
        return;
    }
    CheckFlashSpot();

    RegionMask regionMask;
    if (regionMask.Init(m_nWidth, m_nHeight, kRegionMaxItemNum) != 0) {
        return;
    }
    (void)regionMask.LabelRegion(m_pEyeMask, kRegionConnect, kFlashPixel);
    const int nItemNum = regionMask.m_nItemNum;
    if (nItemNum < 1) {
        REDEYE_LOGI(kFlashSpotNotFound);
        return;
    }

    int* hist = new (std::nothrow) int[nItemNum];
    if (hist == nullptr) {
        REDEYE_LOG_NULL("hist");
        return;
    }
    const size_t histBytes = static_cast<size_t>(nItemNum) * sizeof(int);
    REDEYE_MEMSET_S(hist, histBytes, 0, histBytes);

    int index = -1;
    CalRegionItemHist(regionMask, hist, index);
    const int nPixels = m_nWidth * m_nHeight;
    if (index == -1) {
        ClearFlashPixels(m_pEyeMask, nPixels);
        delete[] hist;
        return;
    }

    // Keep only the chosen region's candidates and find their centre.
    const uint16_t* pLabelImage = regionMask.m_pLabelImage;
    const int label = index + 1;
    int sumCol = 0;
    int sumRow = 0;
    int n = 0;
    for (ValueScan spot(m_pEyeMask, m_nWidth, m_nHeight, kFlashPixel); !spot.Done(); spot.Next()) {
        const int i = spot.Index();
        if (pLabelImage[i] != label) {
            m_pEyeMask[i] = 0;
            continue;
        }
        sumCol += spot.Column();
        sumRow += spot.Row();
        ++n;
    }
    const int nCenterX = (n == 0) ? 0 : sumCol / n;
    const int nCenterY = (n == 0) ? 0 : sumRow / n;

    CalFlashSpotMask(nCenterX, nCenterY, index);
    delete[] hist;
}

void RedeyeDetect::CheckFlashSpot() const
{
    if (m_nTop > m_nBottom) {
        return;
    }
    int maxY = 0;
    int sumY = 0;
    int count = 0;
    for (int y = m_nTop; y <= m_nBottom; ++y) {
        for (int x = m_nLeft; x <= m_nRight; ++x) {
            const int i = y * m_nWidth + x;
            const int luma = m_pEyeYuv[kPatchPixelBytes * i + kY];
            maxY = (luma > maxY) ? luma : maxY;
            if (m_pEyeMask[i] == kRedPixel) {
                sumY += luma;
                ++count;
            }
        }
    }
    if (count == 0) {
        count = 1;
    }

    // Halfway between the brightest pixel and the mean of the red pixels.
    const int threshold = (maxY + sumY / count) / 2;
    for (int y = m_nTop; y <= m_nBottom; ++y) {
        for (int x = m_nLeft; x <= m_nRight; ++x) {
            const int i = y * m_nWidth + x;
            if (m_pEyeMask[i] == 0 && m_pEyeYuv[kPatchPixelBytes * i + kY] > threshold) {
                m_pEyeMask[i] = kFlashPixel;
            }
        }
    }
}

void RedeyeDetect::CalRegionItemHist(RegionMask& regionMask, int* pHist, int& nFlashIndex) const
{
    if (kPlainKernels) {
        plain::CalRegionItemHist(*this, regionMask, pHist, nFlashIndex);
        return;
    }
    const uint16_t* pLabelImage = regionMask.m_pLabelImage;
    RegionItem* pItems = regionMask.m_pItems;
    const int nItemNum = regionMask.m_nItemNum;

    // Pixels of each region inside the red box.
    // Four unlabelled pixels at a time are passed over.
    for (int y = m_nTop; y <= m_nBottom; ++y) {
        const uint16_t* pRow = pLabelImage + y * m_nWidth;
        for (int x = m_nLeft; x <= m_nRight; ++x) {
            uint64_t nFour = 0;
            if (m_nRight - x >= 3) {
                std::memcpy(&nFour, pRow + x, sizeof(nFour));
                if (nFour == 0) {
                    x += 3;
                    continue;
                }
            }
            const int label = pRow[x];
            if (label != 0) {
                ++pHist[label - 1];
            }
        }
    }

    // A region is kept only when at least 70 % of it lies inside the box.
    for (int k = 0; k < nItemNum; ++k) {
        if (kInsideNum * static_cast<int64_t>(pHist[k]) < kInsideDen * static_cast<int64_t>(pItems[k].nArea)) {
            pItems[k].nLabel = -1;
        }
    }

    // The largest kept region; the lowest index wins a tie.
    nFlashIndex = -1;
    int bestArea = 0;
    for (int k = 0; k < nItemNum; ++k) {
        if (pItems[k].nLabel == -1) {
            continue;
        }
        if (pItems[k].nArea > bestArea) {
            bestArea = pItems[k].nArea;
            nFlashIndex = k;
        }
    }
}

void RedeyeDetect::CalFlashSpotMask(int nCenterX, int nCenterY, int& nFlashIndex)
{
    if (kPlainKernels) {
        plain::CalFlashSpotMask(*this, nCenterX, nCenterY, nFlashIndex);
        return;
    }
    const int nWidth = m_nWidth;
    const int nHeight = m_nHeight;
    SpotBox box = {nWidth, nHeight, 0, 0};
    int n = 0;

    if (nHeight >= 1) {
        // Reach: squared distance from the centre to the nearest red pixel
        // (squares in 64 bits, so that no patch shape can overflow them).
        const int64_t reach2 = NearestRedDist2(m_pEyeMask, nWidth, nHeight, nCenterX, nCenterY);

        // Count the spot and take in unmasked, weakly red pixels within the
        // reach. Every pixel is decided by its own mask byte, so the spot
        // pixels already there are counted over the whole patch first, and
        // the growth then visits only the pixels within the reach: in the
        // rows |y - nCenterY| <= sqrt(reach2), the columns [nNearFirst,
        // nNearEnd) around the centre, all of them within the reach.
        for (ValueScan spot(m_pEyeMask, nWidth, nHeight, kFlashPixel); !spot.Done(); spot.Next()) {
            ++n;
            box.Add(spot.Column(), spot.Row());
        }
        const int chromaLimit = m_nOutChroma / 2;
        const int64_t reachRows = FloorSqrt(reach2);
        const int64_t firstRow = std::max<int64_t>(static_cast<int64_t>(nCenterY) - reachRows, 0);
        const int64_t endRow = std::min<int64_t>(static_cast<int64_t>(nCenterY) + reachRows + 1, nHeight);
        for (int64_t y = firstRow; y < endRow; ++y) {
            const int64_t dy = y - nCenterY;
            const int64_t half = FloorSqrt(reach2 - dy * dy);
            const int64_t first = std::max<int64_t>(static_cast<int64_t>(nCenterX) - half, 0);
            const int64_t end = std::max<int64_t>(static_cast<int64_t>(nCenterX) + half + 1, first);
            const int nNearFirst = static_cast<int>(std::min<int64_t>(first, nWidth));
            const int nNearEnd = static_cast<int>(std::min<int64_t>(end, nWidth));
            unsigned char* pMaskRow = m_pEyeMask + static_cast<ptrdiff_t>(y) * nWidth;
            const unsigned char* pChromaRow = m_pEyeChroma + static_cast<ptrdiff_t>(y) * nWidth;
            for (int x = nNearFirst; x < nNearEnd; ++x) {
                if (pMaskRow[x] == 0 && pChromaRow[x] < chromaLimit) {
                    pMaskRow[x] = kFlashPixel;
                    ++n;
                    box.Add(x, static_cast<int>(y));
                }
            }
        }
    }

    // Compactness: the spot must fill at least 50/128 of its bounding box.
    const int64_t boxArea =
        static_cast<int64_t>(box.maxRow - box.minRow + 1) * static_cast<int64_t>(box.maxCol - box.minCol + 1);
    if (static_cast<int64_t>(kFillNum) * n < kFillDen * boxArea) {
        nFlashIndex = -1;
        ClearFlashPixels(m_pEyeMask, nWidth * nHeight);
    }
}
