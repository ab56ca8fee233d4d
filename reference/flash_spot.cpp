// Plain forms of detect/flash_spot.cpp (stage 3): the candidates labelled by
// the pixel scan, the regions' pixels in the red box counted one by one, the
// spot's centre and its growth by scans of the whole patch.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "base/patch_layout.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "reference/plain_forms.h"
#include "region/region_mask.h"

namespace {

void ClearFlash(unsigned char* pMask, int nPixels)
{
    for (int i = 0; i < nPixels; ++i) {
        if (pMask[i] == kFlashPixel) {
            pMask[i] = 0;
        }
    }
}

int64_t Dist2(int dx, int dy)
{
    return static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
}

}  // namespace

namespace plain {

void DetectFlashSpot(RedeyeDetect& d)
{
    d.CheckFlashSpot();
    const int w = d.m_nWidth;
    const int h = d.m_nHeight;
    RegionMask region;
    if (region.Init(w, h, kRegionMaxItemNum) != 0) {
        return;
    }
    (void)LabelRegion(region, d.m_pEyeMask, 4, kFlashPixel);
    if (region.m_nItemNum < 1) {
        REDEYE_LOGI(kFlashSpotNotFound);
        return;
    }
    int* hist = new (std::nothrow) int[region.m_nItemNum]();
    if (hist == nullptr) {
        REDEYE_LOG_NULL("hist");
        return;
    }
    int index = -1;
    CalRegionItemHist(d, region, hist, index);
    delete[] hist;
    if (index == -1) {
        ClearFlash(d.m_pEyeMask, w * h);
        return;
    }
    // Only the chosen region's candidates stay; their centre.
    int sumCol = 0;
    int sumRow = 0;
    int n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            if (d.m_pEyeMask[i] != kFlashPixel) {
                continue;
            }
            if (region.m_pLabelImage[i] != index + 1) {
                d.m_pEyeMask[i] = 0;
                continue;
            }
            sumCol += x;
            sumRow += y;
            ++n;
        }
    }
    CalFlashSpotMask(d, (n == 0) ? 0 : sumCol / n, (n == 0) ? 0 : sumRow / n, index);
}

void CalRegionItemHist(const RedeyeDetect& d, RegionMask& regionMask, int* pHist, int& nFlashIndex)
{
    for (int y = d.m_nTop; y <= d.m_nBottom; ++y) {
        for (int x = d.m_nLeft; x <= d.m_nRight; ++x) {
            const int label = regionMask.m_pLabelImage[y * d.m_nWidth + x];
            if (label != 0) {
                ++pHist[label - 1];
            }
        }
    }
    // Kept when at least 70 % of the region lies in the box; the largest kept
    // one, the lowest index on a tie.
    RegionItem* pItems = regionMask.m_pItems;
    nFlashIndex = -1;
    int bestArea = 0;
    for (int k = 0; k < regionMask.m_nItemNum; ++k) {
        if (10 * static_cast<int64_t>(pHist[k]) < 7 * static_cast<int64_t>(pItems[k].nArea)) {
            pItems[k].nLabel = -1;
        }
        if (pItems[k].nLabel != -1 && pItems[k].nArea > bestArea) {
            bestArea = pItems[k].nArea;
            nFlashIndex = k;
        }
    }
}

void CalFlashSpotMask(RedeyeDetect& d, int nCenterX, int nCenterY, int& nFlashIndex)
{
    const int w = d.m_nWidth;
    const int h = d.m_nHeight;
    int minCol = w;
    int minRow = h;
    int maxCol = 0;
    int maxRow = 0;
    int n = 0;
    if (h >= 1) {
        // The reach: the squared distance to the nearest red pixel.
        int64_t reach2 = static_cast<int64_t>(w) * w + static_cast<int64_t>(h) * h;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (d.m_pEyeMask[y * w + x] == kRedPixel) {
                    reach2 = std::min(reach2, Dist2(x - nCenterX, y - nCenterY));
                }
            }
        }
        // The spot, and the unmasked weakly red pixels within the reach.
        const int chromaLimit = d.m_nOutChroma / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                bool spot = d.m_pEyeMask[i] == kFlashPixel;
                if (d.m_pEyeMask[i] == 0 && Dist2(x - nCenterX, y - nCenterY) <= reach2 &&
                    d.m_pEyeChroma[i] < chromaLimit) {
                    d.m_pEyeMask[i] = kFlashPixel;
                    spot = true;
                }
                if (spot) {
                    ++n;
                    minCol = std::min(minCol, x);
                    minRow = std::min(minRow, y);
                    maxCol = std::max(maxCol, x);
                    maxRow = std::max(maxRow, y);
                }
            }
        }
    }
    // The spot must fill at least 50/128 of its box.
    const int64_t boxArea = static_cast<int64_t>(maxRow - minRow + 1) * static_cast<int64_t>(maxCol - minCol + 1);
    if (128 * static_cast<int64_t>(n) < 50 * boxArea) {
        nFlashIndex = -1;
        ClearFlash(d.m_pEyeMask, w * h);
    }
}

}  // namespace plain
