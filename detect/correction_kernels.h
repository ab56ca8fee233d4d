// The kernels of stage 5 (correction), for correction.cpp only (file-local, in an unnamed namespace): the weight map
// by sixteen-byte blocks, the damping rings walked per row, and the luma-weighted blur on vector sums.
#ifndef REDEYE_DETECT_CORRECTION_KERNELS_H
#define REDEYE_DETECT_CORRECTION_KERNELS_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "base/byte_scan.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"

namespace {

constexpr int kCurveSize = 256;
constexpr int kFullWeight = 255;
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

// Sixteen bytes a block (base/lanes.h).
constexpr int kBlockBytes = kVectorBytes;

// Rises with hi - lo up to this are divided by a multiplication.
constexpr int kScaledRiseMax = 2047;
constexpr int kRiseShift = 55;

// The rising entries lo <= i <= hi (lo < hi) of the curve,
// 255 f / r^2 with f = (i - lo) (2 hi - lo - i) = r^2 - (hi - i)^2 <= r^2 and
// r = hi - lo. For r up to kScaledRiseMax, with m = ceil(255 * 2^55 / r^2)
// = (255 * 2^55 + e) / r^2 (0 <= e < r^2), f m / 2^55 exceeds 255 f / r^2 by
// f e / (r^2 2^55) < 1 / r^2 (as f e < r^4 <= 2^44), while the fraction of
// 255 f / r^2 is at most 1 - 1 / r^2: the integer part, (f m) >> 55, is the
// quotient; f m <= 255 * 2^55 + r^2 stays below 2^64. Longer rises keep the
// division (as 255 f then nearly reaches the range of int).
void BuildRise(unsigned char* pCurve, int nLow, int nHigh, int nStart, int nEnd)
{
    const int nRange = nHigh - nLow;
    if (nRange > kScaledRiseMax) {
        for (int i = nStart; i < nEnd; ++i) {
            pCurve[i] =
                static_cast<unsigned char>(kFullWeight * (i - nLow) * (2 * nHigh - nLow - i) / (nRange * nRange));
        }
        return;
    }
    const uint64_t nRange2 = static_cast<uint64_t>(nRange) * static_cast<uint64_t>(nRange);
    const uint64_t nScale = ((static_cast<uint64_t>(kFullWeight) << kRiseShift) + nRange2 - 1) / nRange2;
    // f grows by 2 (hi - i) - 1 from i to i + 1.
    auto f = static_cast<uint64_t>((nStart - nLow) * (2 * nHigh - nLow - nStart));
    auto nStep = static_cast<uint64_t>(2 * (nHigh - nStart) - 1);
    for (int i = nStart; i < nEnd; ++i) {
        pCurve[i] = static_cast<unsigned char>((f * nScale) >> kRiseShift);
        f += nStep;
        nStep -= 2;
    }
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
    if (nRiseStart < nRiseEnd) {
        BuildRise(pCurve, nLow, nHigh, nRiseStart, nRiseEnd);
    }
    std::memset(pCurve + nRiseEnd, kFullWeight, static_cast<size_t>(kCurveSize - nRiseEnd));
}

// ---------------------------------------------------------------------------
// Weights

// The weight of one pixel: its damping times the redness of its chroma c, a
// flash spot pixel (mask 128) with c below the middle redness taking the
// middle one.
void WeighPixels(unsigned char* pMask, const unsigned char* pChroma, const unsigned char* pDamping,
                 const unsigned char* pCurve, int nMid, int nFirst, int nLast)
{
    for (int i = nFirst; i <= nLast; ++i) {
        int nChroma = pChroma[i];
        if (pMask[i] == kFlashPixel && nChroma < nMid) {
            nChroma = nMid;
        }
        pMask[i] = static_cast<unsigned char>((pDamping[i] * pCurve[nChroma]) >> kWeightShift);
    }
}

// (a * b) >> 8 for each byte: the bytes at even and at odd offsets, the two
// halves of the 16-bit words, multiplied apart (a product fits a word), and
// each quotient put back in the half it came from.
ByteVector ScaleBytes(ByteVector a, ByteVector b)
{
    const auto wa = reinterpret_cast<WordVector>(a);
    const auto wb = reinterpret_cast<WordVector>(b);
    const WordVector low = (wa & 0xFF) * (wb & 0xFF);
    const WordVector high = (wa >> 8) * (wb >> 8);
    return reinterpret_cast<ByteVector>((low >> 8) | (high & 0xFF00));
}

// The weights of the sixteen pixels from i given their rednesses, for a
// middle redness nMid in 0..255 (level = nMid, none below 0) whose redness is
// midRedness: the flash spot pixels with c < mid take it (the lookup of mid).
ByteVector WeighBlock(const unsigned char* pMask, const unsigned char* pChroma, const unsigned char* pDamping,
                      const unsigned char* pRedness, ByteVector level, ByteVector midRedness)
{
    const ByteVector flash = reinterpret_cast<ByteVector>((LoadVector(pMask) == kFlashPixel) &
                                                           (LoadVector(pChroma) < level));
    const ByteVector redness = (flash != 0) ? midRedness : LoadVector(pRedness);
    return ScaleBytes(LoadVector(pDamping), redness);
}

// pRedness[k] = pCurve[pChroma[k]] for k < n, four a step.
void LookUpRedness(const unsigned char* pChroma, const unsigned char* pCurve, int n, unsigned char* pRedness)
{
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        pRedness[k] = pCurve[pChroma[k]];
        pRedness[k + 1] = pCurve[pChroma[k + 1]];
        pRedness[k + 2] = pCurve[pChroma[k + 2]];
        pRedness[k + 3] = pCurve[pChroma[k + 3]];
    }
    for (; k < n; ++k) {
        pRedness[k] = pCurve[pChroma[k]];
    }
}

// Pixels whose rednesses are looked up at once.
constexpr int kWeighChunk = 256;

// WeighPixels for the pixels nFirst .. nLast. With a middle redness in
// 0..255 and sixteen pixels or more, in chunks of at least sixteen: the
// rednesses of a chunk are looked up one by one, then its weights formed a
// block at a time. The last block, which ends at the chunk's end and may
// overlap the one before it, is formed before any weight of the chunk is
// written (the blocks read the flash spot marks that the weights overwrite)
// and stored last.
void WeighRange(unsigned char* pMask, const unsigned char* pChroma, const unsigned char* pDamping,
                const unsigned char* pCurve, int nMid, int nFirst, int nLast)
{
    if (nMid > UINT8_MAX || nLast - nFirst + 1 < kBlockBytes) {
        WeighPixels(pMask, pChroma, pDamping, pCurve, nMid, nFirst, nLast);
        return;
    }
    // c < mid never holds for mid <= 0.
    const int nLevel = std::max(nMid, 0);
    const ByteVector level = ByteVector{} + static_cast<unsigned char>(nLevel);
    const ByteVector midRedness = ByteVector{} + pCurve[nLevel];
    unsigned char nRedness[kWeighChunk];
    for (int nChunk = nFirst; nChunk <= nLast;) {
        const int nLeft = nLast + 1 - nChunk;
        // A chunk leaves either nothing or at least sixteen pixels behind it.
        const int nSize = (nLeft <= kWeighChunk) ? nLeft : std::min(kWeighChunk, nLeft - kBlockBytes);
        LookUpRedness(pChroma + nChunk, pCurve, nSize, nRedness);
        const int nTail = nSize - kBlockBytes;
        const ByteVector tail = WeighBlock(pMask + nChunk + nTail, pChroma + nChunk + nTail,
                                           pDamping + nChunk + nTail, nRedness + nTail, level, midRedness);
        for (int k = 0; k < nTail; k += kBlockBytes) {
            const ByteVector block = WeighBlock(pMask + nChunk + k, pChroma + nChunk + k, pDamping + nChunk + k,
                                                nRedness + k, level, midRedness);
            StoreVector(pMask + nChunk + k, block);
        }
        StoreVector(pMask + nChunk + nTail, tail);
        nChunk += nSize;
    }
}

// ---------------------------------------------------------------------------
// Recolouring

// The pull of the target t on an offset under the weight w: 2 w t / 3.
int TargetPull(int nWeight, int nTarget)
{
    return (2 * nWeight * nTarget) / 3;
}

// TargetPull of one target for any weight w in 0..255.
struct DividedPull {
    int nTarget;
    int Of(int nWeight) const { return TargetPull(nWeight, nTarget); }
};

// TargetPull of one target t in -128..127 by a multiplication instead of the
// division: with s = ceil(2 |t| 2^32 / 3), w s / 2^32 exceeds 2 w |t| / 3 by
// at most 2 w / (3 * 2^32) < 1/3, while the fraction of 2 w |t| / 3 is 0,
// 1/3 or 2/3: the integer part, (w s) >> 32, is the truncated quotient. A
// negative target's pull is its negation (the division truncates towards 0).
struct ScaledPull {
    uint64_t nScale;
    int nSign;  // 0 for t >= 0, -1 for t < 0
    explicit ScaledPull(int nTarget)
        : nScale(((static_cast<uint64_t>(2 * ((nTarget < 0) ? -nTarget : nTarget)) << 32) + 2) / 3),
          nSign((nTarget < 0) ? -1 : 0)
    {
    }
    int Of(int nWeight) const
    {
        const int nPull = static_cast<int>((static_cast<uint64_t>(nWeight) * nScale) >> 32);
        return (nPull ^ nSign) - nSign;
    }
};

// Moves one chroma offset towards two thirds of the target by the weight w,
// nPull being TargetPull(w, target), clamped to -128..127. With w = 0 the
// offset comes back unchanged: (o * 256) / 256 = o, already within the clamp.
int RecolourOffset(int nOffset, int nWeight, int nPull)
{
    return ClampOffset((nOffset * (kWeightScale - nWeight) + nPull) / kWeightScale);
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

// The runs of weighted pixels in raster order, as index ranges of the whole
// image (a run may go on into the next row), so that the blur need not look
// for them again: the first kMaxListedRuns of them, and whether that is all.
constexpr int kMaxListedRuns = 512;

struct WeightedRuns {
    struct Run {
        int nBegin;
        int nEnd;
    };
    int nCount = 0;
    bool bComplete = true;
    Run runs[kMaxListedRuns];

    void Add(int nBegin, int nEnd)
    {
        if (nCount < kMaxListedRuns) {
            runs[nCount++] = {nBegin, nEnd};
        } else {
            bComplete = false;
        }
    }
};

// The recolouring of any targets: both offsets moved by RecolourOffset and
// clamped, the pulls by the division.
class ClampedRecolour {
public:
    ClampedRecolour(int nTargetCb, int nTargetCr) : m_pullCb{nTargetCb}, m_pullCr{nTargetCr} { SetWeight(0); }
    void SetWeight(int nWeight)
    {
        m_nWeight = nWeight;
        m_nPullCb = m_pullCb.Of(nWeight);
        m_nPullCr = m_pullCr.Of(nWeight);
    }
    void Apply(unsigned char* pPixel) const
    {
        const int nCb = RecolourOffset(pPixel[0] - kNeutralChroma, m_nWeight, m_nPullCb);
        const int nCr = RecolourOffset(pPixel[1] - kNeutralChroma, m_nWeight, m_nPullCr);
        pPixel[0] = static_cast<unsigned char>(nCb + kNeutralChroma);
        pPixel[1] = static_cast<unsigned char>(nCr + kNeutralChroma);
    }

private:
    DividedPull m_pullCb;
    DividedPull m_pullCr;
    int m_nWeight = 0;
    int m_nPullCb = 0;
    int m_nPullCr = 0;
};

// The recolouring of targets within -128..127 (TargetsNeedNoClamp), on the
// chroma byte c itself: with o = c - 128 and n = o (256 - w) + pull, the new
// byte is n / 256 + 128 (the quotient truncated). v = n + 32768 =
// c (256 - w) + 128 w + pull lies in 0..65280 (n >= -32768), and
// n / 256 + 128 is v >> 8 for n >= 0 and (v + 255) >> 8 for n < 0, that is
// for v < 32768 (truncation towards 0 rounds a negative quotient up).
class BiasedRecolour {
public:
    BiasedRecolour(int nTargetCb, int nTargetCr) : m_pullCb(nTargetCb), m_pullCr(nTargetCr) { SetWeight(0); }
    void SetWeight(int nWeight)
    {
        m_nKeep = kWeightScale - nWeight;
        m_nBiasCb = kNeutralChroma * nWeight + m_pullCb.Of(nWeight);
        m_nBiasCr = kNeutralChroma * nWeight + m_pullCr.Of(nWeight);
    }
    void Apply(unsigned char* pPixel) const
    {
        pPixel[0] = Recoloured(pPixel[0] * m_nKeep + m_nBiasCb);
        pPixel[1] = Recoloured(pPixel[1] * m_nKeep + m_nBiasCr);
    }

private:
    static constexpr int kZeroOffset = kNeutralChroma * kWeightScale;  // v for n = 0
    static unsigned char Recoloured(int nBiased)
    {
        const int nRoundUp = (nBiased < kZeroOffset) ? kWeightScale - 1 : 0;
        return static_cast<unsigned char>((nBiased + nRoundUp) >> kWeightShift);
    }
    ScaledPull m_pullCb;
    ScaledPull m_pullCr;
    int m_nKeep = kWeightScale;
    int m_nBiasCb = 0;
    int m_nBiasCr = 0;
};

// Recolours every pixel of non-zero weight among the n pixels, a run of
// weighted pixels at a time. The pulls depend on the weight alone and
// neighbouring weights are often equal: they are recomputed only when the
// weight changes.
template <class Recolour>
void RecolourWeighted(unsigned char* pYuv, const unsigned char* pWeight, int n, Recolour recolour,
                      WeightedRuns& runs)
{
    int nLastWeight = 0;
    for (int i = byte_scan::NextNonZero(pWeight, 0, n); i < n; i = byte_scan::NextNonZero(pWeight, i, n)) {
        const int nRunEnd = byte_scan::NextZero(pWeight, i + 1, n);
        runs.Add(i, nRunEnd);
        for (; i < nRunEnd; ++i) {
            const int nWeight = pWeight[i];
            if (nWeight != nLastWeight) {
                nLastWeight = nWeight;
                recolour.SetWeight(nWeight);
            }
            recolour.Apply(pYuv + kPatchPixelBytes * i);
        }
    }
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
// centre row. Each step outwards adds 2 |dx| + 1 to dx^2 (in 64 bits, where
// the squared distances stay far below 2^64); once past the last ring the
// rest of the walk is 0.
void DampHalfRow(unsigned char* pRow, const DampingRings& rings, uint64_t nDy2, int64_t nFrom, int64_t nTo,
                 int nStep)
{
    const int64_t nDx = nFrom - rings.nCenterX;
    uint64_t nAbsDx = static_cast<uint64_t>((nDx < 0) ? -nDx : nDx);
    uint64_t nDist2 = Square(nDx) + nDy2;
    int k = 0;
    for (int64_t x = nFrom; (nStep > 0) ? (x <= nTo) : (x >= nTo); x += nStep) {
        while (nDist2 >= rings.nBound2[k]) {
            ++k;
        }
        if (k == kDampingRingNum) {
            const int64_t nStart = (nStep > 0) ? x : nTo;
            const int64_t nEnd = (nStep > 0) ? nTo : x;
            std::memset(pRow + nStart, 0, static_cast<size_t>(nEnd - nStart + 1));
            return;
        }
        pRow[x] = kDampingRing[k];
        nDist2 += 2 * nAbsDx + 1;
        ++nAbsDx;
    }
}

// Columns nLeft .. nRight of row y: rightwards from the centre column (or
// from nLeft); then leftwards from the column before it (or from nRight),
// where column cx - d holds the value of column cx + d: the columns whose
// mirror was walked on the right are copied from it, the rest walked.
void DampRow(unsigned char* pRow, const DampingRings& rings, int y, int nLeft, int nRight)
{
    const uint64_t nDy2 = Square(static_cast<int64_t>(y) - rings.nCenterY);
    DampHalfRow(pRow, rings, nDy2, std::max<int64_t>(nLeft, rings.nCenterX), nRight, 1);
    const int64_t nMirrorSum = 2 * rings.nCenterX;
    const int64_t nCopyEnd = std::max<int64_t>(nLeft, nMirrorSum - nRight);
    int64_t x = std::min<int64_t>(nRight, rings.nCenterX - 1);
    // Eight columns x - 7 .. x at a time: the mirrors 2 cx - x .. 2 cx - x + 7
    // in reverse order, which is what reversing the bytes of the word does.
    for (; x - (byte_scan::kWordBytes - 1) >= nCopyEnd; x -= byte_scan::kWordBytes) {
        uint64_t nMirror = 0;
        std::memcpy(&nMirror, pRow + (nMirrorSum - x), sizeof(nMirror));
        nMirror = __builtin_bswap64(nMirror);
        std::memcpy(pRow + (x - (byte_scan::kWordBytes - 1)), &nMirror, sizeof(nMirror));
    }
    for (; x >= nCopyEnd; --x) {
        pRow[x] = pRow[nMirrorSum - x];
    }
    DampHalfRow(pRow, rings, nDy2, x, nLeft, -1);
}

// ---------------------------------------------------------------------------
// Boundary blur

// The 3 x 3 blur of the chroma byte at j of a row, in place from left to
// right, is (corners + 2 edges + 4 centre + 8) >> 4 over the bytes 3 apart
// (the same channel) in the rows above (up), at and below (down): all of
// them are fixed while the row is blurred (the row above is done, the row
// below and the bytes from j on are not written yet) except the left one,
// just written. So the sum splits into a part formed before the row's run
// is blurred,
//   up[j-3] + up[j+3] + down[j-3] + down[j+3] + 2 (row[j+3] + up[j] + down[j])
//   + 4 row[j] + 8   (at most 16 * 255 + 8, a 16-bit lane),
// and 2 left, added as the run is walked.

unsigned short FixedSum(const unsigned char* p, int nStride)
{
    const unsigned char* pUp = p - nStride;
    const unsigned char* pDown = p + nStride;
    const int nCorners =
        pUp[-kPatchPixelBytes] + pUp[kPatchPixelBytes] + pDown[-kPatchPixelBytes] + pDown[kPatchPixelBytes];
    return static_cast<unsigned short>(nCorners + 2 * (p[kPatchPixelBytes] + pUp[0] + pDown[0]) + 4 * p[0] + 8);
}

// The sixteen bytes from p on as 16-bit lanes: bytes 0 .. 7 and 8 .. 15,
// each byte paired with a zero byte as the high half of its word.
struct WidenedBytes {
    WordVector low;
    WordVector high;
};

WidenedBytes LoadWidened(const unsigned char* p)
{
    const ByteVector v = LoadVector(p);
    const ByteVector zero = {};
    // The exact interleaving patterns, which compilers map to single unpack
    // instructions; on a big-endian machine the zero byte comes first.
    if (kLittleEndian) {
        return {reinterpret_cast<WordVector>(__builtin_shufflevector(v, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20,
                                                                     5, 21, 6, 22, 7, 23)),
                reinterpret_cast<WordVector>(__builtin_shufflevector(v, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12,
                                                                     28, 13, 29, 14, 30, 15, 31))};
    }
    return {reinterpret_cast<WordVector>(
                __builtin_shufflevector(v, zero, 16, 0, 17, 1, 18, 2, 19, 3, 20, 4, 21, 5, 22, 6, 23, 7)),
            reinterpret_cast<WordVector>(
                __builtin_shufflevector(v, zero, 24, 8, 25, 9, 26, 10, 27, 11, 28, 12, 29, 13, 30, 14, 31, 15))};
}

WidenedBytes operator+(const WidenedBytes& a, const WidenedBytes& b)
{
    return {a.low + b.low, a.high + b.high};
}

// The fixed sums of a row's bytes and the bytes themselves, widened.
struct RowSums {
    unsigned short* pSums;
    unsigned short* pCentres;
};

// FixedSum of the sixteen bytes from p on, and the bytes, into pOut from
// offset k on.
void FixedSumBlock(const unsigned char* p, int nStride, const RowSums& out, int k)
{
    const unsigned char* pUp = p - nStride;
    const unsigned char* pDown = p + nStride;
    const WidenedBytes corners = LoadWidened(pUp - kPatchPixelBytes) + LoadWidened(pUp + kPatchPixelBytes) +
                                 LoadWidened(pDown - kPatchPixelBytes) + LoadWidened(pDown + kPatchPixelBytes);
    const WidenedBytes edges = LoadWidened(p + kPatchPixelBytes) + LoadWidened(pUp) + LoadWidened(pDown);
    const WidenedBytes centre = LoadWidened(p);
    const WordVector low = corners.low + (edges.low << 1) + (centre.low << 2) + 8;
    const WordVector high = corners.high + (edges.high << 1) + (centre.high << 2) + 8;
    StoreVector(out.pSums + k, low);
    StoreVector(out.pSums + k + kBlockBytes / 2, high);
    StoreVector(out.pCentres + k, centre.low);
    StoreVector(out.pCentres + k + kBlockBytes / 2, centre.high);
}

// FixedSum of the bytes j0 .. j1 - 1 of a row (pRow its first byte) of
// width nWidth, within 3 .. 3 nWidth - 4 (every byte read lies in the three
// rows), and the bytes: out[j - base] for the returned base. Blocks of sixteen, the last
// one ending at j1 and overlapping the one before (each sum depends only on
// bytes not written while the sums are formed); fewer than sixteen bytes take
// one block, which starts before j0 when the row ends too soon after it, or
// are summed one by one in a row too narrow for a block.
int FixedSums(const unsigned char* pRow, int nStride, int nWidth, int j0, int j1, const RowSums& out)
{
    // A block at j reads the bytes j - 3 .. j + 18 of each row.
    const int nLastStart = kPatchPixelBytes * nWidth - kPatchPixelBytes - kBlockBytes;
    if (nLastStart < kPatchPixelBytes) {
        for (int j = j0; j < j1; ++j) {
            out.pSums[j - j0] = FixedSum(pRow + j, nStride);
            out.pCentres[j - j0] = pRow[j];
        }
        return j0;
    }
    // With 16 bytes or more, j0 <= j1 - 16 <= 3 w - 20 lies before nLastStart.
    const int nBase = std::min(j0, nLastStart);
    const int nFinal = std::max(nBase, j1 - kBlockBytes);
    for (int j = nBase;; j = std::min(j + kBlockBytes, nFinal)) {
        FixedSumBlock(pRow + j, nStride, out, j - nBase);
        if (j == nFinal) {
            return nBase;
        }
    }
}

// The Cb and Cr values of a pixel side by side, in the low and the high
// 16-bit half of a word.
constexpr uint32_t kHalfShift = 16;
constexpr uint32_t kLowBytes = 0x00FF00FFu;  // a byte value in each half

uint32_t Pair(const unsigned short* p)
{
    return p[0] | (static_cast<uint32_t>(p[1]) << kHalfShift);
}

// The blurred bytes of a pixel, both channels in the halves of one word,
// from their fixed sums, the bytes written left of them and their own values
// c: the blur b = (sum + 2 left) >> 4 (at most 255: the sixteen weights of
// the 3 x 3 sum at 255, plus 8), mixed with c by the luma Y,
// (b (256 - Y) + c Y) >> 8 as plain::DoBoundaryBlur writes it, which is
// b + ((c - b) Y >> 8) (the floor division of 256 b + (c - b) Y by 256). No half carries into
// the other: the sums stay below 16 * 256, b (256 - Y) + c Y below 256 * 256;
// the bits a shift moves in from the high half are masked off.
uint32_t BlurPair(uint32_t nFixedSums, uint32_t nLeft, uint32_t nCentres, uint32_t nY)
{
    const uint32_t nBlur = ((nFixedSums + 2 * nLeft) >> 4) & kLowBytes;
    return ((nBlur * (kLumaScale - nY) + nCentres * nY) >> kWeightShift) & kLowBytes;
}

// Pixels of a run whose fixed sums are formed at once.
constexpr int kBlurChunk = 64;

// The boundary blur of the columns x .. nRunEnd - 1 (within 1 .. w - 2) of
// a row, a run of weighted pixels, in place from left to right. pRow is the
// row's first pixel (Cb, Cr, Y). The two chroma channels never read each
// other; the left bytes of the run's first pixel are the unwritten ones.
void BlurSpan(unsigned char* pRow, int x, int nRunEnd, int nStride, int nWidth)
{
    unsigned short nSums[kPatchPixelBytes * kBlurChunk];
    unsigned short nCentres[kPatchPixelBytes * kBlurChunk];
    const RowSums sums{nSums, nCentres};
    const unsigned char* pLeft = pRow + kPatchPixelBytes * (x - 1);
    uint32_t nLeft = pLeft[0] | (static_cast<uint32_t>(pLeft[1]) << kHalfShift);
    for (int nChunk = x; nChunk < nRunEnd; nChunk += kBlurChunk) {
        const int nChunkEnd = std::min(nRunEnd, nChunk + kBlurChunk);
        // The Cb and Cr bytes of the chunk's pixels (not the last Y).
        const int nBase =
            FixedSums(pRow, nStride, nWidth, kPatchPixelBytes * nChunk, kPatchPixelBytes * nChunkEnd - 1, sums);
        unsigned char* pPixel = pRow + kPatchPixelBytes * nChunk;
        const int nOffset = kPatchPixelBytes * nChunk - nBase;
        for (int k = nOffset; pPixel != pRow + kPatchPixelBytes * nChunkEnd;
             k += kPatchPixelBytes, pPixel += kPatchPixelBytes) {
            nLeft = BlurPair(Pair(nSums + k), nLeft, Pair(nCentres + k), pPixel[2]);
            pPixel[0] = static_cast<unsigned char>(nLeft);
            pPixel[1] = static_cast<unsigned char>(nLeft >> kHalfShift);
        }
    }
}

// The boundary blur along the run of weighted pixels that starts at column x
// of a row (x < nEnd, the run ending at the first weight 0 or at nEnd);
// returns the column after the run.
int BlurRun(unsigned char* pRow, const unsigned char* pWeightRow, int x, int nEnd, int nStride, int nWidth)
{
    const int nRunEnd = byte_scan::NextZero(pWeightRow, x + 1, nEnd);
    BlurSpan(pRow, x, nRunEnd, nStride, nWidth);
    return nRunEnd;
}

// The boundary blur of the rows nFirstRow .. nLastRow (within 1 .. h - 2) of
// a patch of width nWidth: every interior pixel of non-zero weight, in raster
// order, the pixels of weight 0 skipped a run at a time.
void BlurRows(unsigned char* pYuv, const unsigned char* pWeight, int nWidth, int nFirstRow, int nLastRow)
{
    const int nStride = kPatchPixelBytes * nWidth;
    for (int y = nFirstRow; y <= nLastRow; ++y) {
        const unsigned char* pWeightRow = pWeight + y * nWidth;
        unsigned char* pRow = pYuv + y * nStride;
        for (int x = byte_scan::NextNonZero(pWeightRow, 1, nWidth - 1); x < nWidth - 1;
             x = byte_scan::NextNonZero(pWeightRow, x, nWidth - 1)) {
            x = BlurRun(pRow, pWeightRow, x, nWidth - 1, nStride, nWidth);
        }
    }
}

// The boundary blur of the listed runs of a patch of nWidth x nHeight
// pixels, each cut into its rows and to the interior rows and columns: the
// same runs, in the same order, as BlurRows finds.
void BlurListedRuns(unsigned char* pYuv, const WeightedRuns& runs, int nWidth, int nHeight)
{
    const int nStride = kPatchPixelBytes * nWidth;
    for (int k = 0; k < runs.nCount; ++k) {
        const WeightedRuns::Run& run = runs.runs[k];
        const int nLastRow = std::min(nHeight - 2, (run.nEnd - 1) / nWidth);
        for (int y = std::max(1, run.nBegin / nWidth); y <= nLastRow; ++y) {
            const int nRowStart = y * nWidth;
            const int x0 = std::max(run.nBegin - nRowStart, 1);
            const int x1 = std::min(run.nEnd - nRowStart, nWidth - 1);
            if (x0 < x1) {
                BlurSpan(pYuv + y * nStride, x0, x1, nStride, nWidth);
            }
        }
    }
}

}  // namespace

#endif
