// Stage 5: recolours the pupil's chroma towards the colour around it, with a
// damped and closed weight map and a luma-weighted blur. Luma is never written.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"

namespace {

constexpr int kCurveSize = 256;
constexpr int kFullWeight = 255;
constexpr int kFlashValue = 128;
constexpr int kNeutralChroma = 128;
constexpr int kChromaOffsetMin = -128;
constexpr int kChromaOffsetMax = 127;
constexpr int kWeightShift = 8;
constexpr int kWeightScale = 256;
constexpr int kLumaScale = 256;

// Damping by ring around the pupil circle: 255 * exp(-k^2 / 8), truncated, for
// the rings k = 0 .. 6 between the radii r + k and r + k + 1; 0 outside them
// (k = 7).
constexpr int kDampingRingNum = 7;
constexpr unsigned char kDampingRing[kDampingRingNum + 1] = {255, 225, 154, 82, 34, 11, 2, 0};
// Rows farther than this many pixels beyond the radius stay undamped (0).
constexpr int kDampingRowMargin = 4;

int ClampOffset(int nValue)
{
    if (nValue < kChromaOffsetMin) {
        return kChromaOffsetMin;
    }
    return (nValue > kChromaOffsetMax) ? kChromaOffsetMax : nValue;
}

// Square of a distance or radius, formed in 64 bits.
uint64_t Square(int64_t nValue)
{
    return static_cast<uint64_t>(nValue * nValue);
}

// The first index from nFrom on (below n) whose byte is not 0, or n (nFrom if
// that is larger): sixteen zero bytes at a time are passed over, then eight,
// then single bytes.
int NextNonZero(const unsigned char* p, int nFrom, int n)
{
    int i = nFrom;
    uint64_t nLow = 0;
    uint64_t nHigh = 0;
    for (; n - i >= 2 * static_cast<int>(sizeof(uint64_t)); i += 2 * static_cast<int>(sizeof(uint64_t))) {
        std::memcpy(&nLow, p + i, sizeof(nLow));
        std::memcpy(&nHigh, p + i + sizeof(nLow), sizeof(nHigh));
        if ((nLow | nHigh) != 0) {
            if (nLow == 0) {
                i += static_cast<int>(sizeof(uint64_t));
            }
            break;
        }
    }
    while (i < n && p[i] == 0) {
        ++i;
    }
    return i;
}

// 255 * (1 - (1 - t)^2) with t = (i - lo) / (hi - lo): 0 below lo, rising
// steeply from lo and flattening to 255 at hi, 255 above hi. When hi equals
// lo and lo is an entry, hi is raised by one as that entry is reached (the
// curve then jumps from 0 at lo to 255 after it); the entries before lo do
// not depend on hi, so the raised hi serves for the whole curve.
void BuildRednessCurve(unsigned char* pCurve, int nLow, int nHigh)
{
    if (nHigh == nLow && nLow >= 0 && nLow < kCurveSize) {
        ++nHigh;
    }
    // Entries [0, nRiseStart) lie below lo, [nRiseEnd, 256) above hi.
    const int nRiseStart = std::min(std::max(nLow, 0), kCurveSize);
    const int nRiseEnd = std::max(nRiseStart, std::min(nHigh, kCurveSize - 1) + 1);
    std::memset(pCurve, 0, static_cast<size_t>(nRiseStart));
    const int nRange = nHigh - nLow;
    for (int i = nRiseStart; i < nRiseEnd; ++i) {
        pCurve[i] =
            static_cast<unsigned char>(kFullWeight * (i - nLow) * (2 * nHigh - nLow - i) / (nRange * nRange));
    }
    std::memset(pCurve + nRiseEnd, kFullWeight, static_cast<size_t>(kCurveSize - nRiseEnd));
}

// ---------------------------------------------------------------------------
// Recolouring

// The pull of the target t on an offset under the weight w: 2 w t / 3.
int TargetPull(int nWeight, int nTarget)
{
    return (2 * nWeight * nTarget) / 3;
}

// Moves one chroma offset towards two thirds of the target by the weight w,
// nPull being TargetPull(w, target). With w = 0 the offset comes back
// unchanged: (o * 256) / 256 = o, already within the clamp. kClamp = false
// leaves out a clamp that cannot change the value (TargetsNeedNoClamp).
template <bool kClamp>
int RecolourOffset(int nOffset, int nWeight, int nPull)
{
    const int nValue = (nOffset * (kWeightScale - nWeight) + nPull) / kWeightScale;
    return kClamp ? ClampOffset(nValue) : nValue;
}

// With both targets within -128..127 no recoloured offset leaves -128..127:
// for an offset o and a target t in that range and w in 0..255,
// o (256 - w) + 2 w t / 3 lies between -128 (256 - w) - 256 w / 3 >= -32768
// and 127 (256 - w) + 254 w / 3 <= 32512, whose quotients by 256 are -128
// and 127.
bool TargetsNeedNoClamp(int nTargetCb, int nTargetCr)
{
    return nTargetCb >= kChromaOffsetMin && nTargetCb <= kChromaOffsetMax && nTargetCr >= kChromaOffsetMin &&
           nTargetCr <= kChromaOffsetMax;
}

// The first and last index of a weighted pixel (nFirst = n, nLast = -1 when
// there is none).
struct WeightedSpan {
    int nFirst;
    int nLast;
};

// Recolours every pixel of non-zero weight among the n pixels, a run of
// weighted pixels at a time. The pulls depend on the weight alone and
// neighbouring weights are mostly equal: they are recomputed only when the
// weight changes.
template <bool kClamp>
WeightedSpan RecolourWeighted(unsigned char* pYuv, const unsigned char* pWeight, int n, int nTargetCb,
                              int nTargetCr)
{
    WeightedSpan span{n, -1};
    int nPullWeight = 0;
    int nPullCb = TargetPull(0, nTargetCb);
    int nPullCr = TargetPull(0, nTargetCr);
    for (int i = NextNonZero(pWeight, 0, n); i < n; i = NextNonZero(pWeight, i, n)) {
        span.nFirst = std::min(span.nFirst, i);
        for (; i < n && pWeight[i] != 0; ++i) {
            const int nWeight = pWeight[i];
            if (nWeight != nPullWeight) {
                nPullWeight = nWeight;
                nPullCb = TargetPull(nWeight, nTargetCb);
                nPullCr = TargetPull(nWeight, nTargetCr);
            }
            unsigned char* pPixel = pYuv + 3 * i;
            const int nCb = RecolourOffset<kClamp>(pPixel[0] - kNeutralChroma, nWeight, nPullCb);
            const int nCr = RecolourOffset<kClamp>(pPixel[1] - kNeutralChroma, nWeight, nPullCr);
            pPixel[0] = static_cast<unsigned char>(nCb + kNeutralChroma);
            pPixel[1] = static_cast<unsigned char>(nCr + kNeutralChroma);
        }
        span.nLast = i - 1;
    }
    return span;
}

// ---------------------------------------------------------------------------
// Damping rings

// The ring of a pixel at squared distance d2 from the centre is the first k
// with d2 < (r + k + 1)^2. That is also the first k with d2 < nBound2[k], the
// largest of the squares up to ring k: a pixel inside ring j <= k is inside
// that maximum, and the maximum is the square of one of those rings. As
// nBound2 never decreases, the ring never moves inwards as d2 grows, so a walk
// outwards along a row only ever steps to later rings. Entry kDampingRingNum
// is "outside every ring": no d2 reaches it (each of the two squares summed
// stays below 2^62 + 2^50) and its value is 0.
struct DampingRings {
    int64_t nCenterX;
    int64_t nCenterY;
    uint64_t nBound2[kDampingRingNum + 1];
    int64_t nReach;     // no ring reaches as far as nReach columns from the centre
    int64_t nRowReach;  // rows farther than this from the centre row stay undamped
};

DampingRings MakeDampingRings(int nRadius, int nCenterX, int nCenterY)
{
    DampingRings rings{};
    rings.nCenterX = nCenterX;
    rings.nCenterY = nCenterY;
    uint64_t nBound2 = 0;
    for (int k = 0; k < kDampingRingNum; ++k) {
        const int64_t nRingRadius = static_cast<int64_t>(nRadius) + k + 1;
        nBound2 = std::max(nBound2, Square(nRingRadius));
        rings.nBound2[k] = nBound2;
        rings.nReach = std::max(rings.nReach, (nRingRadius < 0) ? -nRingRadius : nRingRadius);
    }
    rings.nBound2[kDampingRingNum] = UINT64_MAX;
    // dy^2 <= (r + 4)^2 exactly when |dy| <= |r + 4|.
    const int64_t nRowMargin = static_cast<int64_t>(nRadius) + kDampingRowMargin;
    rings.nRowReach = (nRowMargin < 0) ? -nRowMargin : nRowMargin;
    return rings;
}

// Inclusive bounds; empty when nTop > nBottom or nLeft > nRight.
struct PixelBox {
    int nTop;
    int nBottom;
    int nLeft;
    int nRight;
};

// The pixels the rings are written for: the rows within nRowReach of the
// centre row and, when the plane was cleared, only the columns within
// nReach - 1 of the centre column, beyond which every value is 0.
PixelBox DampingBox(const DampingRings& rings, int nWidth, int nHeight, bool bCleared)
{
    PixelBox box{};
    box.nTop = static_cast<int>(std::max<int64_t>(0, rings.nCenterY - rings.nRowReach));
    box.nBottom = static_cast<int>(std::min<int64_t>(nHeight - 1, rings.nCenterY + rings.nRowReach));
    box.nLeft = 0;
    box.nRight = nWidth - 1;
    if (bCleared) {
        box.nLeft = static_cast<int>(std::max<int64_t>(box.nLeft, rings.nCenterX - rings.nReach + 1));
        box.nRight = static_cast<int>(std::min<int64_t>(box.nRight, rings.nCenterX + rings.nReach - 1));
    }
    return box;
}

// The ring values of the columns nFrom, nFrom + nStep, .. up to nTo (a walk
// away from the centre column) of a row at squared distance nDy2 from the
// centre row.
void DampHalfRow(unsigned char* pRow, const DampingRings& rings, uint64_t nDy2, int64_t nFrom, int64_t nTo,
                 int nStep)
{
    int k = 0;
    for (int64_t x = nFrom; (nStep > 0) ? (x <= nTo) : (x >= nTo); x += nStep) {
        const uint64_t nDist2 = Square(x - rings.nCenterX) + nDy2;
        while (nDist2 >= rings.nBound2[k]) {
            ++k;
        }
        pRow[x] = kDampingRing[k];
    }
}

// Columns nLeft .. nRight of row y: rightwards from the centre column (or
// from nLeft), then leftwards from the column before it (or from nRight).
void DampRow(unsigned char* pRow, const DampingRings& rings, int y, int nLeft, int nRight)
{
    const uint64_t nDy2 = Square(static_cast<int64_t>(y) - rings.nCenterY);
    DampHalfRow(pRow, rings, nDy2, std::max<int64_t>(nLeft, rings.nCenterX), nRight, 1);
    DampHalfRow(pRow, rings, nDy2, std::min<int64_t>(nRight, rings.nCenterX - 1), nLeft, -1);
}

// ---------------------------------------------------------------------------
// Boundary blur

// 3 x 3 blur of one chroma byte from the sums of three columns: for each the
// sum of the bytes above and below (nSide) and the byte in the row itself.
int BlurSum(int nSideLeft, int nSideCentre, int nSideRight, int nLeft, int nCentre, int nRight)
{
    const int nCorners = nSideLeft + nSideRight;
    const int nEdges = nLeft + nRight + nSideCentre;
    return (nCorners + 2 * nEdges + 4 * nCentre + 8) >> 4;
}

// The blur b mixed with the byte's own value c by the luma Y:
// (b (256 - Y) + c Y) >> 8. The sum is 256 b + (c - b) Y, and 256 b leaves
// the shift (a floor division by 256; GCC and Clang shift negative values
// arithmetically) as the whole b.
int MixByLuma(int nBlur, int nCentre, int nY)
{
    return nBlur + (((nCentre - nBlur) * nY) >> 8);
}

// The running state of one channel along a run: the column sums of the
// bytes above and below, and the bytes of the row, left of, at and right of
// the pixel; the left byte is the value just written.
struct BlurWindow {
    int nSideLeft;
    int nSideCentre;
    int nLeft;
    int nCentre;
};

BlurWindow StartWindow(const unsigned char* pByte, int nStride)
{
    const int nPixel = 3;
    return {pByte[-nStride - nPixel] + pByte[nStride - nPixel], pByte[-nStride] + pByte[nStride], pByte[-nPixel],
            pByte[0]};
}

// Blurs the byte at pByte and moves the window one pixel to the right.
void BlurStep(BlurWindow& w, unsigned char* pByte, int nStride, int nY)
{
    const int nPixel = 3;
    const int nSideRight = pByte[-nStride + nPixel] + pByte[nStride + nPixel];
    const int nRight = pByte[nPixel];
    const int nValue = MixByLuma(BlurSum(w.nSideLeft, w.nSideCentre, nSideRight, w.nLeft, w.nCentre, nRight),
                                 w.nCentre, nY);
    pByte[0] = static_cast<unsigned char>(nValue);
    w = {w.nSideCentre, nSideRight, nValue, nRight};
}

// The boundary blur along the run of weighted pixels that starts at column x
// of a row (x < nEnd, the run ending at the first weight 0 or at nEnd), in
// place from left to right; returns the column after the run. pRow is the
// row's first pixel (Cb, Cr, Y). Every byte the windows hold is the byte that
// the 3 x 3 form reads at that moment: the rows above and below do not change
// during the run, the left byte is the one just written and the others are
// not yet written. The two chroma channels never read each other.
int BlurRun(unsigned char* pRow, const unsigned char* pWeightRow, int x, int nEnd, int nStride)
{
    const int nPixel = 3;
    unsigned char* pPixel = pRow + nPixel * x;
    const unsigned char* pWeight = pWeightRow + x;
    const unsigned char* pWeightEnd = pWeightRow + nEnd;
    BlurWindow cb = StartWindow(pPixel, nStride);
    BlurWindow cr = StartWindow(pPixel + 1, nStride);
    do {
        const int nY = pPixel[2];
        BlurStep(cb, pPixel, nStride, nY);
        BlurStep(cr, pPixel + 1, nStride, nY);
        pPixel += nPixel;
        ++pWeight;
    } while (pWeight != pWeightEnd && *pWeight != 0);
    return static_cast<int>(pWeight - pWeightRow);
}

// The boundary blur of the rows nFirstRow .. nLastRow (within 1 .. h - 2) of
// a patch of width nWidth: every interior pixel of non-zero weight, in raster
// order, the pixels of weight 0 skipped a run at a time.
void BlurRows(unsigned char* pYuv, const unsigned char* pWeight, int nWidth, int nFirstRow, int nLastRow)
{
    const int nStride = 3 * nWidth;
    for (int y = nFirstRow; y <= nLastRow; ++y) {
        const unsigned char* pWeightRow = pWeight + y * nWidth;
        unsigned char* pRow = pYuv + y * nStride;
        for (int x = NextNonZero(pWeightRow, 1, nWidth - 1); x < nWidth - 1;
             x = NextNonZero(pWeightRow, x, nWidth - 1)) {
            x = BlurRun(pRow, pWeightRow, x, nWidth - 1, nStride);
        }
    }
}

}  // namespace

void RedeyeDetect::CorrectRedEye()
{
    const int nPixelNum = m_nWidth * m_nHeight;
    CalcDampingCircle();

    // Redness curve, from the mean redness around (lo) and inside (hi) the pupil.
    const unsigned char* pDamping = m_pTempBuffer;
    unsigned char* pCurve = m_pTempBuffer + nPixelNum;
    BuildRednessCurve(pCurve, m_nOutChroma, m_nInChroma);

    // Weights: damping times redness. A flash spot is corrected at least as
    // strongly as a pixel of middle redness. Outside the box of the rings the
    // damping is 0 (CalcDampingCircle cleared the plane, a clear of at most
    // the working memory's plane size, which the bounds check accepts), so
    // the weight is 0 whatever the redness: the bytes from the end of one
    // row's part of the box to the start of the next are cleared at once.
    const int nMid = (m_nInChroma + m_nOutChroma) / 2;
    const PixelBox box = DampingBox(MakeDampingRings(m_nRadius, m_nCenterX, m_nCenterY), m_nWidth, m_nHeight, true);
    unsigned char* pMask = m_pEyeMask;
    const unsigned char* pChroma = m_pEyeChroma;
    int nDone = 0;  // the weights before this index are written
    for (int y = box.nTop; y <= box.nBottom && box.nLeft <= box.nRight; ++y) {
        const int nFirst = y * m_nWidth + box.nLeft;
        const int nLast = y * m_nWidth + box.nRight;
        std::memset(pMask + nDone, 0, static_cast<size_t>(nFirst - nDone));
        for (int i = nFirst; i <= nLast; ++i) {
            int nChroma = pChroma[i];
            if (pMask[i] == kFlashValue && nChroma < nMid) {
                nChroma = nMid;
            }
            pMask[i] = static_cast<unsigned char>((pDamping[i] * pCurve[nChroma]) >> kWeightShift);
        }
        nDone = nLast + 1;
    }
    if (nPixelNum > nDone) {
        std::memset(pMask + nDone, 0, static_cast<size_t>(nPixelNum - nDone));
    }

    // Fill narrow gaps and small holes between weighted pixels.
    RegionClose(m_pEyeMask, m_pTempBuffer, m_nWidth, m_nHeight, m_pCalibParam->closeSelThrd);

    // Recolour towards a muted version of the colour around the pupil; Y
    // stays. Weight 0 would leave a pixel as it is: only weighted pixels are
    // visited.
    const WeightedSpan span = TargetsNeedNoClamp(m_nTargetCb, m_nTargetCr)
                                  ? RecolourWeighted<false>(m_pEyeYuv, pMask, nPixelNum, m_nTargetCb, m_nTargetCr)
                                  : RecolourWeighted<true>(m_pEyeYuv, pMask, nPixelNum, m_nTargetCb, m_nTargetCr);

    // The boundary blur, as DoBoundaryBlur, over the rows that hold weighted
    // pixels (with three rows or more, the width is positive wherever there
    // is a pixel).
    if (m_nHeight >= 3 && span.nFirst <= span.nLast) {
        BlurRows(m_pEyeYuv, pMask, m_nWidth, std::max(1, span.nFirst / m_nWidth),
                 std::min(m_nHeight - 2, span.nLast / m_nWidth));
    }
}

void RedeyeDetect::CalcDampingCircle()
{
    const int nPixelNum = m_nWidth * m_nHeight;
    unsigned char* pDamping = m_pTempBuffer;
    const bool bCleared = memset_s(pDamping, nPixelNum, 0, nPixelNum) == 0;
    if (!bCleared) {
        REDEYE_LOGE(kMemsetErrorTemplate, __func__, __LINE__);
    }

    // Every pixel of the box gets its ring's value (0 outside all rings).
    const DampingRings rings = MakeDampingRings(m_nRadius, m_nCenterX, m_nCenterY);
    const PixelBox box = DampingBox(rings, m_nWidth, m_nHeight, bCleared);
    // A row as far below the centre row as an earlier one is above it holds
    // the same values: it is copied.
    for (int y = box.nTop; y <= box.nBottom && box.nLeft <= box.nRight; ++y) {
        unsigned char* pRow = pDamping + y * m_nWidth;
        const int64_t nMirror = 2 * rings.nCenterY - y;
        if (nMirror >= box.nTop && nMirror < y) {
            std::memcpy(pRow + box.nLeft, pDamping + nMirror * m_nWidth + box.nLeft,
                        static_cast<size_t>(box.nRight - box.nLeft + 1));
        } else {
            DampRow(pRow, rings, y, box.nLeft, box.nRight);
        }
    }
}

void RedeyeDetect::DoBoundaryBlur()
{
    // In place: each pixel sees its left and upper neighbours as already
    // blurred.
    if (m_nHeight >= 3) {
        BlurRows(m_pEyeYuv, m_pEyeMask, m_nWidth, 1, m_nHeight - 2);
    }
}
