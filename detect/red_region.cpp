// Stage 2: red region check. The eye mask of stage 1 is cleaned (border frame,
// opening), split into 8-connected regions, and the one region that lies well
// inside the patch and clearly dominates the others is kept. It is accepted as a
// red pupil when its box is compact, its chroma stands out from the rest of the
// patch and its mean colour is red in hue, bright enough or saturated enough.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "region/region_mask.h"

namespace {

constexpr int kRegionMaxItemNum = 2048;
constexpr int kRegionConnect = 8;
constexpr unsigned char kRedPixel = 255;
constexpr int kPercent = 100;
constexpr int kDominanceNum = 10;  // a rival fails the check when 10 x area > 9 x chosen area
constexpr int kDominanceDen = 9;
constexpr int kSizeRatioScale = 10;  // sizeRatio is given in tenths
constexpr int kHueSector = 60;
constexpr int kHueGreen = 120;
constexpr int kHueBlue = 240;
constexpr int kHueFull = 360;

// Full-range BT.601 inverse in integer form; the offsets are the factors x 128.
constexpr int kCrToR = 1402;
constexpr int kCrToROffset = 179456;
constexpr int kCbToB = 1772;
constexpr int kCbToBOffset = 226816;
constexpr int kRgbScale = 1000;
constexpr int kRToY = 299;
constexpr int kBToY = 114;
constexpr int kGToY = 587;

// True when the item's box touches the outer margins of a patch of nWidth x nHeight.
bool OutsideMargins(const RegionItem& item, int nWidth, int nHeight, int nMinRatio, int nMaxRatio)
{
    // 64-bit products: the calibration ratios are not bounded.
    const int64_t minX = static_cast<int64_t>(nMinRatio) * nWidth;
    const int64_t maxX = static_cast<int64_t>(nMaxRatio) * nWidth;
    const int64_t minY = static_cast<int64_t>(nMinRatio) * nHeight;
    const int64_t maxY = static_cast<int64_t>(nMaxRatio) * nHeight;
    return item.nLeft * kPercent <= minX || item.nRight * kPercent >= maxX || item.nTop * kPercent <= minY ||
           item.nBottom * kPercent >= maxY;
}

int Max3(int a, int b, int c)
{
    const int m = (a > b) ? a : b;
    return (m > c) ? m : c;
}

int Min3(int a, int b, int c)
{
    const int m = (a < b) ? a : b;
    return (m < c) ? m : c;
}

// Hue in degrees 0..359 of (R, G, B) with the largest component nMaxV and a
// spread nDelta > 0; R is tested before G, so a tie of R and G takes the red formula.
int CalcHue(int nR, int nG, int nB, int nMaxV, int nDelta)
{
    int hue;
    if (nR == nMaxV) {
        hue = (nG - nB) * kHueSector / nDelta;
    } else if (nG == nMaxV) {
        hue = (nB - nR) * kHueSector / nDelta + kHueGreen;
    } else {
        hue = (nR - nG) * kHueSector / nDelta + kHueBlue;
    }
    if (hue < 0) {
        hue += kHueFull;
    }
    return hue;
}

}  // namespace

int RedeyeDetect::CheckRedEye()
{
    const RedeyeCalibParam& param = *m_pCalibParam;
    const int nWidth = m_nWidth;
    const int nHeight = m_nHeight;

    // Clear a frame along the border: s columns on the left, s - 1 on the right,
    // s rows at the top, s - 1 at the bottom (W - s, H - s in 64 bits).
    // Rows in the frame are cleared whole, the others at both ends.
    const int64_t s = param.openSelThrd;
    const int nLeftEnd = static_cast<int>(std::min<int64_t>(std::max<int64_t>(s, 0), nWidth));
    const int nRightStart = static_cast<int>(std::max<int64_t>(std::min<int64_t>(nWidth - s + 1, nWidth), 0));
    for (int y = 0; y < nHeight; ++y) {
        unsigned char* pRow = m_pEyeMask + y * nWidth;
        if (y < s || y > nHeight - s) {
            for (int x = 0; x < nWidth; ++x) {
                pRow[x] = 0;
            }
            continue;
        }
        for (int x = 0; x < nLeftEnd; ++x) {
            pRow[x] = 0;
        }
        for (int x = nRightStart; x < nWidth; ++x) {
            pRow[x] = 0;
        }
    }
    RegionOpen(m_pEyeMask, m_pTempBuffer, nWidth, nHeight, param.openSelThrd);

    RegionMask regionMask;
    if (regionMask.Init(nWidth, nHeight, kRegionMaxItemNum) != 0) {
        m_nRedEyeFlag = 0;
        return 0;
    }
    // An empty mask leaves no item; a labelling stopped at its limit leaves the
    // provisional table, whose merged entries CheckRegionItem passes over.
    (void)regionMask.LabelRegion(m_pEyeMask, kRegionConnect, kRedPixel);

    int index = -1;
    if (CheckRegionItem(regionMask, index) == 0) {
        return 0;
    }
    const RegionItem& chosen = regionMask.m_pItems[0];
    m_nLeft = chosen.nLeft;
    m_nTop = chosen.nTop;
    m_nRight = chosen.nRight;
    m_nBottom = chosen.nBottom;
    const int rw = m_nRight - m_nLeft + 1;
    const int rh = m_nBottom - m_nTop + 1;

    // The box may be at most sizeRatio / 10 times as wide as high, or as high as wide.
    const int64_t sizeRatio = param.sizeRatio;
    if (kSizeRatioScale * static_cast<int64_t>(rw) > sizeRatio * rh ||
        kSizeRatioScale * static_cast<int64_t>(rh) > sizeRatio * rw) {
        m_nRedEyeFlag = 0;
        return 0;
    }

    RecalculateEyeMask(regionMask.m_pLabelImage, index);
    if (m_nInChroma < static_cast<int64_t>(m_nOutChroma) + param.meanGapINF) {
        m_nRedEyeFlag = 0;
        return 0;
    }

    int maxV = 0;
    int minV = 0;
    int nR = 0;
    int nG = 0;
    int nB = 0;
    CalcRegionRgb(maxV, minV, nR, nG, nB);
    if (maxV == minV || maxV == 0 || param.maxINF > maxV) {
        m_nRedEyeFlag = 0;
        return 0;
    }
    const int saturation = (maxV - minV) * kPercent / maxV;
    const int hue = CalcHue(nR, nG, nB, maxV, maxV - minV);
    m_nMaxRgb = maxV;
    m_nHue = hue;
    m_nSaturation = saturation;

    // Accepted hues: 0..hueSUP and hueINF..359, a band around red.
    if (hue > param.hueSUP && hue < param.hueINF) {
        m_nRedEyeFlag = 0;
        return 0;
    }
    // A bright region passes whatever its saturation; a darker one must be saturated.
    if (maxV < param.maxSUP && saturation < param.saturationINF) {
        m_nRedEyeFlag = 0;
        return 0;
    }
    return m_nRedEyeFlag;
}

int RedeyeDetect::CheckRegionItem(RegionMask& regionMask, int& nIndex)
{
    const RedeyeCalibParam& param = *m_pCalibParam;
    const int n = regionMask.m_nItemNum;
    RegionItem* pItems = regionMask.m_pItems;
    if (n <= 0) {
        m_nRedEyeFlag = 0;
        return 0;
    }

    // Reject every region whose box reaches into the outer margins.
    for (int k = 0; k < n; ++k) {
        if (OutsideMargins(pItems[k], m_nWidth, m_nHeight, param.marginMinRatio, param.marginMaxRatio)) {
            pItems[k].nLabel = -1;
        }
    }

    // The largest remaining region; the lowest index wins a tie.
    int best = -1;
    int bestArea = 0;
    for (int k = 0; k < n; ++k) {
        if (pItems[k].nLabel >= 0 && pItems[k].nArea > bestArea) {
            bestArea = pItems[k].nArea;
            best = k;
        }
    }
    nIndex = best;
    if (best < 0 || bestArea < param.minArea) {
        m_nRedEyeFlag = 0;
        return 0;
    }

    // It must dominate: no other region may reach more than 90 % of its area.
    for (int k = 0; k < n; ++k) {
        if (k != best && pItems[k].nLabel >= 0 &&
            kDominanceNum * static_cast<int64_t>(pItems[k].nArea) > kDominanceDen * static_cast<int64_t>(bestArea)) {
            m_nRedEyeFlag = 0;
            return 0;
        }
    }

    // Keep only the chosen record, at the front of the table. nIndex keeps its
    // labelling index, which its pixels carry (plus one) in the label image.
    if (best != 0) {
        pItems[0] = pItems[best];
        pItems[0].nLabel = 0;
    }
    regionMask.m_nItemNum = 1;
    return 1;
}

void RedeyeDetect::RecalculateEyeMask(const unsigned short* pLabelImage, int nIndex)
{
    const int nPixels = m_nWidth * m_nHeight;
    m_nInChroma = 0;
    m_nOutChroma = 0;
    REDEYE_MEMSET_S(m_pEyeMask, static_cast<size_t>(nPixels), 0, static_cast<size_t>(nPixels));

    // Without branches (so that the compiler can run the pass on whole
    // vectors): the region's pixels are set in the mask, the others keep
    // their byte; the outside sum and count are what the inside leaves of
    // the totals.
    const int label = nIndex + 1;
    const unsigned char* pChroma = m_pEyeChroma;
    unsigned char* pMask = m_pEyeMask;
    int inCount = 0;
    int nInSum = 0;
    int nTotalSum = 0;
    for (int i = 0; i < nPixels; ++i) {
        const bool bInside = pLabelImage[i] == label;
        const int nChroma = pChroma[i];
        pMask[i] |= bInside ? kRedPixel : 0;
        nInSum += bInside ? nChroma : 0;
        nTotalSum += nChroma;
        inCount += bInside ? 1 : 0;
    }
    const int outCount = ((nPixels > 0) ? nPixels : 0) - inCount;
    m_nInChroma = nInSum;
    m_nOutChroma = nTotalSum - nInSum;
    m_nInChroma /= (inCount == 0) ? 1 : inCount;
    m_nOutChroma /= (outCount == 0) ? 1 : outCount;
}

void RedeyeDetect::CalcRegionRgb(int& nMaxV, int& nMinV, int& nR, int& nG, int& nB)
{
    m_nMeanY = 0;
    m_nMeanCr = 0;
    m_nMeanCb = 0;
    m_nPixelNum = 0;
    for (int y = m_nTop; y <= m_nBottom; ++y) {
        for (int x = m_nLeft; x <= m_nRight; ++x) {
            const int i = y * m_nWidth + x;
            if (m_pEyeMask[i] != kRedPixel) {
                continue;
            }
            const unsigned char* pPixel = m_pEyeYuv + 3 * i;
            m_nMeanCb += pPixel[0];
            m_nMeanCr += pPixel[1];
            m_nMeanY += pPixel[2];
            ++m_nPixelNum;
        }
    }
    if (m_nPixelNum > 0) {
        m_nMeanY /= m_nPixelNum;
        m_nMeanCr /= m_nPixelNum;
        m_nMeanCb /= m_nPixelNum;
    }

    // Full-range BT.601 inverse, integer form, no clamping.
    nR = m_nMeanY + (kCrToR * m_nMeanCr - kCrToROffset) / kRgbScale;
    nB = m_nMeanY + (kCbToB * m_nMeanCb - kCbToBOffset) / kRgbScale;
    nG = (kRgbScale * m_nMeanY - kRToY * nR - kBToY * nB) / kGToY;
    nMaxV = Max3(nR, nB, nG);
    nMinV = Min3(nR, nB, nG);
}
