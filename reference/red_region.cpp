// Plain forms of detect/red_region.cpp (stage 2): the border frame tested
// pixel by pixel, the pixel-scan labelling, the region mask and chroma means
// over the whole patch, and the region's colour summed over every pixel of
// its box.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/patch_layout.h"
#include "calibration/redeye_calib_param.h"
#include "detect/redeye_detect.h"
#include "reference/plain_forms.h"
#include "region/region_mask.h"

namespace plain {

// Decides whether the patch holds a red eye by a chain of tests, each working on what the one
// before left in d. The mask's border is cleared and the mask opened, its red pixels are labelled,
// and one region is chosen and checked for shape, chroma gap, brightness, hue and saturation.
// RecalculateEyeMask has to come before CalcRegionRgb, which sums only the pixels that it leaves
// red in the mask, inside the box stored here. The tests made here clear m_nRedEyeFlag when they
// fail; if all pass, the flag is returned as it stands.
int CheckRedEye(RedeyeDetect& d)
{
    const RedeyeCalibParam& param = *d.m_pCalibParam;
    const int w = d.m_nWidth;
    const int h = d.m_nHeight;
    // The border frame: s columns on the left, s - 1 on the right, s rows at
    // the top, s - 1 at the bottom.
    const int64_t s = param.openSelThrd;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (x < s || x > w - s || y < s || y > h - s) {
                d.m_pEyeMask[static_cast<ptrdiff_t>(y) * w + x] = 0;
            }
        }
    }
    RegionOpen(d.m_pEyeMask, d.m_pTempBuffer, w, h, param.openSelThrd);
    RegionMask region;
    if (region.Init(w, h, kRegionMaxItemNum) != 0) {
        d.m_nRedEyeFlag = 0;
        return 0;
    }
    (void)LabelRegion(region, d.m_pEyeMask, 8, kRedPixel);  // 8-connected
    int index = -1;
    if (d.CheckRegionItem(region, index) == 0) {
        return 0;
    }
    // The box is read from record 0, while the label image is matched by index below, so both must
    // describe the same region once CheckRegionItem returns.
    const RegionItem& chosen = region.m_pItems[0];
    d.m_nLeft = chosen.nLeft;
    d.m_nTop = chosen.nTop;
    d.m_nRight = chosen.nRight;
    d.m_nBottom = chosen.nBottom;
    const int rw = d.m_nRight - d.m_nLeft + 1;
    const int rh = d.m_nBottom - d.m_nTop + 1;
    // sizeRatio is in tenths and the limit itself passes: with 20, a box of 20 x 10 is kept (200 >
    // 200 fails) and one of 21 x 10 is rejected.
    if (10 * static_cast<int64_t>(rw) > static_cast<int64_t>(param.sizeRatio) * rh ||
        10 * static_cast<int64_t>(rh) > static_cast<int64_t>(param.sizeRatio) * rw) {
        d.m_nRedEyeFlag = 0;
        return 0;
    }
    RecalculateEyeMask(d, region.m_pLabelImage, index);
    if (d.m_nInChroma < static_cast<int64_t>(d.m_nOutChroma) + param.meanGapINF) {
        d.m_nRedEyeFlag = 0;
        return 0;
    }
    int maxV = 0;
    int minV = 0;
    int r = 0;
    int g = 0;
    int b = 0;
    CalcRegionRgb(d, maxV, minV, r, g, b);
    // Also guards the divisions below, by maxV for the saturation and by the spread for the hue.
    if (maxV == minV || maxV == 0 || param.maxINF > maxV) {
        d.m_nRedEyeFlag = 0;
        return 0;
    }
    const int saturation = (maxV - minV) * 100 / maxV;
    const int delta = maxV - minV;
    // For (200, 80, 100) the spread is 120, the saturation 60 and the hue (80 - 100) * 60 / 120 =
    // -10, which wraps to 350.
    int hue = (r == maxV)   ? (g - b) * 60 / delta
              : (g == maxV) ? (b - r) * 60 / delta + 120
                            : (r - g) * 60 / delta + 240;
    hue += (hue < 0) ? 360 : 0;
    d.m_nMaxRgb = maxV;
    d.m_nHue = hue;
    d.m_nSaturation = saturation;
    // The rejected hues lie strictly between the two limits, so the accepted ones wrap through 0.
    // Low brightness rejects only together with low saturation.
    if ((hue > param.hueSUP && hue < param.hueINF) || (maxV < param.maxSUP && saturation < param.saturationINF)) {
        d.m_nRedEyeFlag = 0;
        return 0;
    }
    return d.m_nRedEyeFlag;
}

// Labels are 1-based with 0 for unlabelled pixels, hence nIndex + 1. Every other pixel of the
// patch, other regions included, becomes 0 and counts as outside.
void RecalculateEyeMask(RedeyeDetect& d, const unsigned short* pLabelImage, int nIndex)
{
    const int nPixels = d.m_nWidth * d.m_nHeight;
    int64_t in = 0;
    int64_t out = 0;
    int inCount = 0;
    int outCount = 0;
    for (int i = 0; i < nPixels; ++i) {
        const bool inside = pLabelImage[i] == nIndex + 1;
        d.m_pEyeMask[i] = inside ? kRedPixel : 0;
        if (inside) {
            in += d.m_pEyeChroma[i];
            ++inCount;
        } else {
            out += d.m_pEyeChroma[i];
            ++outCount;
        }
    }
    // An empty side gives a mean of 0 instead of a division by zero.
    d.m_nInChroma = static_cast<int32_t>(in / std::max(inCount, 1));
    d.m_nOutChroma = static_cast<int32_t>(out / std::max(outCount, 1));
}

void CalcRegionRgb(RedeyeDetect& d, int& nMaxV, int& nMinV, int& nR, int& nG, int& nB)
{
    d.m_nMeanY = 0;
    d.m_nMeanCr = 0;
    d.m_nMeanCb = 0;
    d.m_nPixelNum = 0;
    for (int y = d.m_nTop; y <= d.m_nBottom; ++y) {
        for (int x = d.m_nLeft; x <= d.m_nRight; ++x) {
            const int i = y * d.m_nWidth + x;
            if (d.m_pEyeMask[i] != kRedPixel) {
                continue;
            }
            const unsigned char* pPixel = d.m_pEyeYuv + kPatchPixelBytes * i;
            d.m_nMeanCb += pPixel[kCb];
            d.m_nMeanCr += pPixel[kCr];
            d.m_nMeanY += pPixel[kY];
            ++d.m_nPixelNum;
        }
    }
    if (d.m_nPixelNum > 0) {
        d.m_nMeanY /= d.m_nPixelNum;
        d.m_nMeanCr /= d.m_nPixelNum;
        d.m_nMeanCb /= d.m_nPixelNum;
    }
    // Full-range BT.601 inverse in integer form, no clamping.
    nR = d.m_nMeanY + (1402 * d.m_nMeanCr - 179456) / 1000;
    nB = d.m_nMeanY + (1772 * d.m_nMeanCb - 226816) / 1000;
    // Solved from the luma equation with the already truncated R and B, so it must follow them. Y
    // = 100, Cr = 178, Cb = 128 give R = 170, B = 100 and G = 37770 / 587 = 64.
    nG = (1000 * d.m_nMeanY - 299 * nR - 114 * nB) / 587;
    nMaxV = std::max({nR, nB, nG});
    nMinV = std::min({nR, nB, nG});
}

}  // namespace plain
