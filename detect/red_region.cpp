// Stage 2: red region check. The eye mask of stage 1 is cleaned (border frame,
// opening), split into 8-connected regions, and the one region that lies well
// inside the patch and clearly dominates the others is kept. It is accepted as a
// red pupil when its box is compact, its chroma stands out from the rest of the
// patch and its mean colour is red in hue, bright enough or saturated enough.
//
// Fast forms and the plain forms they match (reference/red_region.cpp),
// checked by tests/detect/red_region_equivalence_test.cpp:
//   CheckRedEye (the region mask over the region's box only)
//                                                     plain::CheckRedEye
//   RecalculateEyeMask, RecalculateEyeMaskInBox (sixteen labels at a time)
//                                                     plain::RecalculateEyeMask
//   CalcRegionRgb (runs of red pixels, eight at a time) plain::CalcRegionRgb
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_scan.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"
#include "region/region_mask.h"

namespace {

constexpr int kRegionConnect = 8;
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

// Sixteen one-byte pixels (or eight 16-bit labels) a vector.
constexpr int kVectorPixels = kVectorBytes;

// Chroma bytes summed on the 16-bit lanes of a vector, two or four bytes to
// each lane a step; the lanes are added into the total before they could
// overflow (a lane holds 257 bytes of 255), so the sum is exact.
class LaneSum {
public:
    // Adds the bytes of one vector of pixels, two to each lane.
    void Add(ByteVector bytes)
    {
        const WordVector pairs = reinterpret_cast<WordVector>(bytes);
        m_lanes += (pairs & 0xFF) + (pairs >> 8);
        Step(1);
    }
    // Adds the bytes of two vectors, four to each lane.
    void Add(ByteVector a, ByteVector b)
    {
        const WordVector pairsA = reinterpret_cast<WordVector>(a);
        const WordVector pairsB = reinterpret_cast<WordVector>(b);
        m_lanes += (pairsA & 0xFF) + (pairsA >> 8) + (pairsB & 0xFF) + (pairsB >> 8);
        Step(2);
    }
    void Add(int nValue) { m_nTotal += nValue; }
    int Total()
    {
        Empty();
        return m_nTotal;
    }

private:
    static constexpr int kLaneGainMax = UINT16_MAX / UINT8_MAX;  // 257 bytes fit in a lane
    void Step(int nGain)
    {
        m_nGain += 2 * nGain;
        if (m_nGain > kLaneGainMax - 4) {
            Empty();
        }
    }
    void Empty()
    {
        for (int k = 0; k < kVectorPixels / 2; ++k) {
            m_nTotal += m_lanes[k];
        }
        m_lanes = WordVector{};
        m_nGain = 0;
    }

    WordVector m_lanes = {};
    int m_nGain = 0;  // bytes added to each lane since it was emptied
    int m_nTotal = 0;
};

// Sum of the nCount chroma bytes at pChroma.
int SumChroma(const unsigned char* pChroma, ptrdiff_t nCount)
{
    LaneSum sum;
    ptrdiff_t i = 0;
    for (; nCount - i >= 2 * kVectorPixels; i += 2 * kVectorPixels) {
        sum.Add(LoadVector(pChroma + i), LoadVector(pChroma + i + kVectorPixels));
    }
    for (; i < nCount; ++i) {
        sum.Add(pChroma[i]);
    }
    return sum.Total();
}

// The pixels of one label: their mask bytes set to 255, their chroma summed
// and counted, with the same per-pixel test as a plain loop, sixteen pixels
// at a time. A label outside 0..65535 equals no 16-bit label.
class LabelMarker {
public:
    LabelMarker(const unsigned short* pLabels, const unsigned char* pChroma, unsigned char* pMask, int nLabel)
        : m_pLabels(pLabels),
          m_pChroma(pChroma),
          m_pMask(pMask),
          m_nLabel(nLabel),
          m_label(WordVector{} + static_cast<uint16_t>(nLabel)),
          m_bAny(nLabel >= 0 && nLabel <= UINT16_MAX)
    {
    }

    // The nCount pixels from index nFrom on.
    void Mark(ptrdiff_t nFrom, ptrdiff_t nCount)
    {
        if (!m_bAny) {
            return;
        }
        const ptrdiff_t nEnd = nFrom + nCount;
        ptrdiff_t i = nFrom;
        for (; nEnd - i >= kVectorPixels; i += kVectorPixels) {
            const auto low = LoadVector<WordVector>(m_pLabels + i);
            const auto high = LoadVector<WordVector>(m_pLabels + i + kVectorPixels / 2);
            const WordVector lowIn = reinterpret_cast<WordVector>(low == m_label);
            const WordVector highIn = reinterpret_cast<WordVector>(high == m_label);
            // The 16-bit results (all ones or 0) narrowed to one byte a pixel.
            const ByteVector inside =
                __builtin_shufflevector(reinterpret_cast<ByteVector>(lowIn), reinterpret_cast<ByteVector>(highIn),
                                        0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
            const ByteVector chroma = LoadVector(m_pChroma + i);
            ByteVector mask = LoadVector(m_pMask + i);
            m_sum.Add(chroma & inside);
            m_counts -= lowIn + highIn;  // counts up to 2 a step: no lane comes near overflowing
            mask |= inside;
            StoreVector(m_pMask + i, mask);
        }
        for (; i < nEnd; ++i) {
            if (m_pLabels[i] == m_nLabel) {
                m_pMask[i] = kRedPixel;
                m_sum.Add(m_pChroma[i]);
                ++m_nCount;
            }
        }
    }

    int Sum() { return m_sum.Total(); }
    int Count() const
    {
        int nCount = m_nCount;
        for (int k = 0; k < kVectorPixels / 2; ++k) {
            nCount += m_counts[k];
        }
        return nCount;
    }

private:
    const unsigned short* m_pLabels;
    const unsigned char* m_pChroma;
    unsigned char* m_pMask;
    int m_nLabel;
    WordVector m_label;
    bool m_bAny;
    LaneSum m_sum;
    WordVector m_counts = {};
    int m_nCount = 0;
};

// The means of the region's chroma and of the rest of the nPixels pixels.
void SetChromaMeans(RedeyeDetect& d, int nPixels, int nInSum, int nInCount)
{
    const int nTotalSum = SumChroma(d.m_pEyeChroma, nPixels);
    const int outCount = ((nPixels > 0) ? nPixels : 0) - nInCount;
    const int nOutSum = nTotalSum - nInSum;
    d.m_nInChroma = nInSum / ((nInCount == 0) ? 1 : nInCount);
    d.m_nOutChroma = nOutSum / ((outCount == 0) ? 1 : outCount);
}

// RecalculateEyeMask for a label whose pixels all lie in the box [m_nLeft,
// m_nRight] x [m_nTop, m_nBottom]: only the box's rows and columns are
// tested. Each row's span is widened to whole vectors where the row leaves
// room, since a pixel outside the box never carries the label.
void RecalculateEyeMaskInBox(RedeyeDetect& d, const unsigned short* pLabelImage, int nIndex)
{
    const int nWidth = d.m_nWidth;
    const int nPixels = nWidth * d.m_nHeight;
    REDEYE_MEMSET_S(d.m_pEyeMask, static_cast<size_t>(nPixels), 0, static_cast<size_t>(nPixels));
    const int nBoxWidth = d.m_nRight - d.m_nLeft + 1;
    const int nSpan = std::min((nBoxWidth + kVectorPixels - 1) / kVectorPixels * kVectorPixels, nWidth);
    const int nFirst = std::max(std::min(d.m_nLeft, nWidth - nSpan), 0);
    LabelMarker marker(pLabelImage, d.m_pEyeChroma, d.m_pEyeMask, nIndex + 1);
    for (int y = d.m_nTop; y <= d.m_nBottom; ++y) {
        marker.Mark(static_cast<ptrdiff_t>(y) * nWidth + nFirst, nSpan);
    }
    SetChromaMeans(d, nPixels, marker.Sum(), marker.Count());
}

}  // namespace

int RedeyeDetect::CheckRedEye()
{
    if (kPlainKernels) {
        return plain::CheckRedEye(*this);
    }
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

    // The region's pixels and its chroma against the rest of the patch. The
    // pixels of label index + 1 all lie in the region's box, which holds
    // their true columns and rows while these fit the 16-bit records.
    if (nWidth <= INT16_MAX + 1 && nHeight <= INT16_MAX + 1) {
        RecalculateEyeMaskInBox(*this, regionMask.m_pLabelImage, index);
    } else {
        RecalculateEyeMask(regionMask.m_pLabelImage, index);
    }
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
    if (kPlainKernels) {
        plain::RecalculateEyeMask(*this, pLabelImage, nIndex);
        return;
    }
    const int nPixels = m_nWidth * m_nHeight;
    REDEYE_MEMSET_S(m_pEyeMask, static_cast<size_t>(nPixels), 0, static_cast<size_t>(nPixels));
    // The rows follow each other without gaps: one span over the whole patch.
    LabelMarker marker(pLabelImage, m_pEyeChroma, m_pEyeMask, nIndex + 1);
    marker.Mark(0, nPixels);
    SetChromaMeans(*this, nPixels, marker.Sum(), marker.Count());
}

void RedeyeDetect::CalcRegionRgb(int& nMaxV, int& nMinV, int& nR, int& nG, int& nB)
{
    if (kPlainKernels) {
        plain::CalcRegionRgb(*this, nMaxV, nMinV, nR, nG, nB);
        return;
    }
    // Row by row, over the runs of red pixels.
    mask_runs::ChannelSums sums;
    int nCount = 0;
    const int nEnd = m_nRight + 1;
    for (int y = m_nTop; y <= m_nBottom; ++y) {
        const int nRow = y * m_nWidth;
        const unsigned char* pMaskRow = m_pEyeMask + nRow;
        const unsigned char* pYuvRow = m_pEyeYuv + kPatchPixelBytes * nRow;
        for (int x = byte_scan::NextOf(pMaskRow, m_nLeft, nEnd, kRedPixel); x < nEnd;) {
            const int nRunEnd = mask_runs::RunEnd(pMaskRow, x + 1, nEnd, kRedPixel);
            sums.AddRun(pYuvRow + kPatchPixelBytes * x, nRunEnd - x);
            nCount += nRunEnd - x;
            x = byte_scan::NextOf(pMaskRow, nRunEnd + 1, nEnd, kRedPixel);
        }
    }
    const int nDivisor = (nCount > 0) ? nCount : 1;
    m_nMeanCb = sums.Sum(kCb) / nDivisor;
    m_nMeanCr = sums.Sum(kCr) / nDivisor;
    m_nMeanY = sums.Sum(kY) / nDivisor;
    m_nPixelNum = nCount;

    // Full-range BT.601 inverse, integer form, no clamping.
    nR = m_nMeanY + (kCrToR * m_nMeanCr - kCrToROffset) / kRgbScale;
    nB = m_nMeanY + (kCbToB * m_nMeanCb - kCbToBOffset) / kRgbScale;
    nG = (kRgbScale * m_nMeanY - kRToY * nR - kBToY * nB) / kGToY;
    nMaxV = Max3(nR, nB, nG);
    nMinV = Min3(nR, nB, nG);
}
