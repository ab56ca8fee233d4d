// Stage 3: flash spot. A flash leaves a small, very bright, hardly red
// reflection inside the pupil, which the red mask leaves as a hole. Bright
// unmasked pixels inside the red box become candidates (128); the largest
// candidate region is kept, grown by weakly red pixels no farther from its
// centre than the nearest red pixel, and accepted only when it fills its box
// compactly. A rejected spot leaves no 128 pixel in the mask.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "region/byte_scan.h"
#include "region/region_mask.h"

namespace {

constexpr int kRegionMaxItemNum = 2048;
constexpr int kRegionConnect = 4;
constexpr unsigned char kRedPixel = 255;
constexpr unsigned char kFlashPixel = 128;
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

// Squared length of (nDx, nDy), in 64 bits.
int64_t Dist2(int nDx, int nDy)
{
    return static_cast<int64_t>(nDx) * nDx + static_cast<int64_t>(nDy) * nDy;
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

// Counts the spot pixels of row nRow in the columns [nFrom, nEnd) and takes
// them into the box.
void CountSpotPixels(const unsigned char* pMaskRow, int nFrom, int nEnd, int nRow, int& n, SpotBox& box)
{
    for (int x = byte_scan::NextOf(pMaskRow, nFrom, nEnd, kFlashPixel); x < nEnd;
         x = byte_scan::NextOf(pMaskRow, x + 1, nEnd, kFlashPixel)) {
        ++n;
        box.Add(x, nRow);
    }
}

}  // namespace

void RedeyeDetect::DetectFlashSpot()
{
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
    for (int y = 0; y < m_nHeight; ++y) {
        const unsigned char* pMaskRow = m_pEyeMask + y * m_nWidth;
        for (int x = byte_scan::NextOf(pMaskRow, 0, m_nWidth, kFlashPixel); x < m_nWidth;
             x = byte_scan::NextOf(pMaskRow, x + 1, m_nWidth, kFlashPixel)) {
            const int i = y * m_nWidth + x;
            if (pLabelImage[i] != label) {
                m_pEyeMask[i] = 0;
                continue;
            }
            sumCol += x;
            sumRow += y;
            ++n;
        }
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
            const int luma = m_pEyeYuv[3 * i + 2];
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
            if (m_pEyeMask[i] == 0 && m_pEyeYuv[3 * i + 2] > threshold) {
                m_pEyeMask[i] = kFlashPixel;
            }
        }
    }
}

void RedeyeDetect::CalRegionItemHist(RegionMask& regionMask, int* pHist, int& nFlashIndex) const
{
    const uint16_t* pLabelImage = regionMask.m_pLabelImage;
    RegionItem* pItems = regionMask.m_pItems;
    const int nItemNum = regionMask.m_nItemNum;

    // Pixels of each region inside the red box.
    for (int y = m_nTop; y <= m_nBottom; ++y) {
        for (int x = m_nLeft; x <= m_nRight; ++x) {
            const int label = pLabelImage[y * m_nWidth + x];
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
    const int nWidth = m_nWidth;
    const int nHeight = m_nHeight;
    SpotBox box = {nWidth, nHeight, 0, 0};
    int n = 0;

    if (nHeight >= 1) {
        // Reach: squared distance from the centre to the nearest red pixel
        // (squares in 64 bits, so that no patch shape can overflow them).
        int64_t reach2 = static_cast<int64_t>(nWidth) * nWidth + static_cast<int64_t>(nHeight) * nHeight;
        for (int y = 0; y < nHeight; ++y) {
            const unsigned char* pMaskRow = m_pEyeMask + y * nWidth;
            for (int x = byte_scan::NextOf(pMaskRow, 0, nWidth, kRedPixel); x < nWidth;
                 x = byte_scan::NextOf(pMaskRow, x + 1, nWidth, kRedPixel)) {
                const int64_t dist2 = Dist2(x - nCenterX, y - nCenterY);
                reach2 = (dist2 < reach2) ? dist2 : reach2;
            }
        }

        // Count the spot and take in unmasked, weakly red pixels within the
        // reach. In each row those lie in the columns [nNearFirst,
        // nNearEnd) around the centre; outside them only spot pixels count.
        // Every pixel is decided by its own mask byte, so the row may be
        // visited in these three parts.
        const int chromaLimit = m_nOutChroma / 2;
        for (int y = 0; y < nHeight; ++y) {
            unsigned char* pMaskRow = m_pEyeMask + y * nWidth;
            const int64_t dy2 = Dist2(0, y - nCenterY);
            int nNearFirst = nWidth;
            int nNearEnd = nWidth;
            if (dy2 <= reach2) {
                const int64_t half = FloorSqrt(reach2 - dy2);
                const int64_t first = std::max<int64_t>(static_cast<int64_t>(nCenterX) - half, 0);
                const int64_t end = std::max<int64_t>(static_cast<int64_t>(nCenterX) + half + 1, first);
                nNearFirst = static_cast<int>(std::min<int64_t>(first, nWidth));
                nNearEnd = static_cast<int>(std::min<int64_t>(end, nWidth));
            }
            CountSpotPixels(pMaskRow, 0, nNearFirst, y, n, box);
            for (int x = nNearFirst; x < nNearEnd; ++x) {
                const int i = y * nWidth + x;
                if (m_pEyeMask[i] == kFlashPixel) {
                    ++n;
                    box.Add(x, y);
                } else if (m_pEyeMask[i] == 0) {
                    const int64_t dist2 = Dist2(x - nCenterX, y - nCenterY);
                    if (dist2 <= reach2 && m_pEyeChroma[i] < chromaLimit) {
                        m_pEyeMask[i] = kFlashPixel;
                        ++n;
                        box.Add(x, y);
                    }
                }
            }
            CountSpotPixels(pMaskRow, nNearEnd, nWidth, y, n, box);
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
