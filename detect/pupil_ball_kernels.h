// The kernels of stage 4 (pupil ball), for pupil_ball.cpp only (file-local, in an unnamed namespace): the Sobel
// gradients and radial edge sums on 16-bit lanes, the pupil and YCbCr sums by runs and segments, and the sixteen-
// byte centre of gravity.
#ifndef REDEYE_DETECT_PUPIL_BALL_KERNELS_H
#define REDEYE_DETECT_PUPIL_BALL_KERNELS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/byte_scan.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "region/region_grow.h"

namespace {

// Growth of the red pupil pixels: luma and chroma steps below 8.
constexpr int kRedGrowYDiff = 8;
constexpr int kRedGrowCbCrDiff = 8;
// Growth of the flash spot pixels: luma steps below 32, chroma steps below 16.
constexpr int kFlashGrowYDiff = 32;
constexpr int kFlashGrowCbCrDiff = 16;

// A pixel is a radial edge when cos^2 of the angle between its gradient and
// the line to the centre exceeds 80 / 100, and its gradient is strong enough.
constexpr uint64_t kEdgeCosWeight = 100;
constexpr uint64_t kEdgeDistWeight = 80;
constexpr int kMinEdgeStrength = 36;
constexpr int kEdgeAmountDiv = 4;

// Normalisation of the edge sums by the circumference, in hundredths.
constexpr int kCircleNorm = 100;

// Fill score: disc count * 1024 / (pi * r^2) with pi = 22 / 7.
constexpr uint64_t kFillScoreNum = 14336;
constexpr uint64_t kFillScoreDen = 44;

constexpr int kChromaMax = 255;
constexpr int kNeutralChroma = 128;

int ClampChroma(int nValue)
{
    if (nValue < 0) {
        return 0;
    }
    return (nValue > kChromaMax) ? kChromaMax : nValue;
}

// The Sobel gradients of sixteen neighbouring pixels in 16-bit lanes: left
// minus right and top minus bottom (|g| <= 1020). Sixteen bytes of a row read
// as eight 16-bit words hold the pixels at even offsets in one byte of each
// word and those at odd offsets in the other, so masking and shifting widen
// them without any shuffle.
constexpr int kGradientPixels = kVectorBytes;

// The bytes p[0], p[2], ..., p[14] and p[1], p[3], ..., p[15], widened.
struct RowLanes {
    SignedWordVector even;
    SignedWordVector odd;
};

inline RowLanes LoadRowLanes(const unsigned char* p)
{
    const auto words = LoadVector<WordVector>(p);
    const auto low = reinterpret_cast<SignedWordVector>(words & 0xFF);
    const auto high = reinterpret_cast<SignedWordVector>(words >> 8);
    return kLittleEndian ? RowLanes{low, high} : RowLanes{high, low};
}

// |v| as the larger of v and -v (|v| <= 1020 here, so -v never overflows).
inline SignedWordVector AbsLanes(SignedWordVector v)
{
    const SignedWordVector minus = -v;
    return (v > minus) ? v : minus;
}

struct Gradients {
    SignedWordVector gxEven;  // of the pixels 0, 2, ..., 14
    SignedWordVector gyEven;
    SignedWordVector gxOdd;  // of the pixels 1, 3, ..., 15
    SignedWordVector gyOdd;
    uint64_t nStrong[2];  // a byte per pixel, in pixel order: 1 when strong enough to be an edge, else 0

    int Gx(int k) const { return (k % 2 == 0) ? gxEven[k / 2] : gxOdd[k / 2]; }
    int Gy(int k) const { return (k % 2 == 0) ? gyEven[k / 2] : gyOdd[k / 2]; }
};

// The Sobel kernel is separable the other way round too: with the row
// differences h(p) = row(p - 1) - row(p + 1) and the row sums
// t(p) = row(p - 1) + 2 row(p) + row(p + 1), pixel p of the middle of three
// rows has gx = h_above(p) + 2 h_middle(p) + h_below(p) and
// gy = t_above(p) - t_below(p) (|h| <= 255, |t| <= 1020). The terms of one row
// serve the three output rows next to it.
struct RowTerms {
    SignedWordVector hEven;  // of the pixels 0, 2, ..., 14
    SignedWordVector hOdd;   // of the pixels 1, 3, ..., 15
    SignedWordVector tEven;
    SignedWordVector tOdd;
};

// The terms of the pixels p[0 .. 15] (reads p[-1] .. p[16]).
inline RowTerms LoadRowTerms(const unsigned char* p)
{
    // Words read from offset -1 hold the columns 2i - 1 (even lanes) and 2i
    // (odd lanes), those read from offset +1 the columns 2i + 1 and 2i + 2:
    // pixel 2i lies between the columns 2i - 1 and 2i + 1, pixel 2i + 1
    // between 2i and 2i + 2.
    const RowLanes left = LoadRowLanes(p - 1);
    const RowLanes right = LoadRowLanes(p + 1);
    return RowTerms{left.even - right.even, left.odd - right.odd, left.even + 2 * left.odd + right.even,
                    left.odd + 2 * right.even + right.odd};
}

// The gradients of sixteen pixels of a row from the terms of the rows above,
// at and below it.
inline void SobelGradients(const RowTerms& above, const RowTerms& row, const RowTerms& below, Gradients& g)
{
    g.gxEven = above.hEven + 2 * row.hEven + below.hEven;
    g.gxOdd = above.hOdd + 2 * row.hOdd + below.hOdd;
    g.gyEven = above.tEven - below.tEven;
    g.gyOdd = above.tOdd - below.tOdd;
    // A weak gradient is no edge whatever its direction; one flag byte per
    // pixel, the even pixel's in the byte of its word that comes first.
    const SignedWordVector strongEven = (AbsLanes(g.gxEven) + AbsLanes(g.gyEven)) >= kMinEdgeStrength;
    const SignedWordVector strongOdd = (AbsLanes(g.gxOdd) + AbsLanes(g.gyOdd)) >= kMinEdgeStrength;
    const int16_t nFirstByte = kLittleEndian ? 0x0001 : 0x0100;
    const int16_t nSecondByte = nFirstByte ^ 0x0101;
    const SignedWordVector flags = (strongEven & nFirstByte) | (strongOdd & nSecondByte);
    std::memcpy(g.nStrong, &flags, sizeof(g.nStrong));
}

// The edge histogram: each strong pixel whose gradient is radial adds a
// quarter of its strength at its distance from the centre.
class RadialEdges {
public:
    RadialEdges(int* pHist, int nMaxIndex, int nCenterX, int nCenterY)
        : m_pHist(pHist),
          m_nMaxIndex(nMaxIndex),
          m_nMaxIndex2(static_cast<int64_t>(nMaxIndex) * nMaxIndex),
          m_nCenterX(nCenterX),
          m_nCenterY(nCenterY)
    {
    }

    // A pixel whose gradient (nGx, nGy) is strong enough.
    void Add(int x, int y, int nGx, int nGy)
    {
        const int nStrength = std::abs(nGx) + std::abs(nGy);
        const int64_t nDx = x - m_nCenterX;
        const int64_t nDy = y - m_nCenterY;
        const int64_t nDist2 = nDx * nDx + nDy * nDy;
        const int64_t nGrad2 = static_cast<int64_t>(nGx) * nGx + static_cast<int64_t>(nGy) * nGy;
        const int64_t nDot = nGx * nDx + nGy * nDy;

        // Radial edge: the gradient lies within about 26.6 degrees of the line
        // through the centre (cos^2 > 0.8), in either direction.
        const uint64_t nDistGrad = static_cast<uint64_t>(nDist2) * static_cast<uint64_t>(nGrad2);
        const int64_t nDot2 = nDot * nDot;
        if (!(kEdgeCosWeight * static_cast<uint64_t>(nDot2) > kEdgeDistWeight * nDistGrad)) {
            return;
        }

        int nIndex = m_nMaxIndex;
        if (nDist2 <= m_nMaxIndex2) {
            nIndex = static_cast<int>(std::sqrt(static_cast<float>(nDist2)));
        }
        const int nAmount = nStrength / kEdgeAmountDiv;
        m_pHist[nIndex] += nAmount;
        m_nTotal += nAmount;
    }

    int Total() const { return m_nTotal; }

private:
    int* m_pHist;
    int m_nMaxIndex;
    int64_t m_nMaxIndex2;
    int m_nCenterX;
    int m_nCenterY;
    int m_nTotal = 0;
};

// The pixels x + k of row y whose gradient is strong and whose flag byte is
// kept (all ones in nKeep), into the histogram (the order of its integer
// additions does not matter).
inline void AddStrongEdges(RadialEdges& edges, const Gradients& g, const uint64_t (&nKeep)[2], int x, int y)
{
    const uint64_t nHalves[2] = {g.nStrong[0] & nKeep[0], g.nStrong[1] & nKeep[1]};
    for (int h = 0; h < 2; ++h) {
        for (uint64_t nBits = nHalves[h]; nBits != 0; nBits &= nBits - 1) {
            // The byte of the lowest flag left, as an offset in memory.
            const int nByte = __builtin_ctzll(nBits) / 8;
            const int k = 8 * h + (kLittleEndian ? nByte : 7 - nByte);
            edges.Add(x + k, y, g.Gx(k), g.Gy(k));
        }
    }
}

// The strip of sixteen columns x .. x + 15 of the rows nTop .. nBottom, top
// to bottom, each row's terms loaded once; the first nSkip columns are left
// out (a strip that overlaps the one before it).
inline void AddStripEdges(RadialEdges& edges, const unsigned char* pImage, int nWidth, int x, int nTop, int nBottom,
                          int nSkip)
{
    const ByteVector kColumns = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const ByteVector keep = reinterpret_cast<ByteVector>(kColumns >= static_cast<unsigned char>(nSkip));
    uint64_t nKeep[2];
    std::memcpy(nKeep, &keep, sizeof(nKeep));

    const unsigned char* pRow = pImage + static_cast<ptrdiff_t>(nTop) * nWidth + x;
    RowTerms above = LoadRowTerms(pRow - nWidth);
    RowTerms row = LoadRowTerms(pRow);
    for (int y = nTop; y <= nBottom; ++y) {
        pRow += nWidth;
        const RowTerms below = LoadRowTerms(pRow);
        Gradients g;
        SobelGradients(above, row, below, g);
        if (((g.nStrong[0] & nKeep[0]) | (g.nStrong[1] & nKeep[1])) != 0) {
            AddStrongEdges(edges, g, nKeep, x, y);
        }
        above = row;
        row = below;
    }
}

// The pupil's sums (the per-pixel step of plain::CalcPupilBallData) over the
// pixels of a window.
struct PupilSums {
    int nPixelNum = 0;
    int nInChroma = 0;
    int nOutChroma = 0;
    int nTargetCr = 0;
    int nTargetCb = 0;
    int nOutsideCount = 0;
    int nDiscCount = 0;
    int nSurroundCount = 0;
};

// The rows and columns CalcPupilBallData visits around its centre.
struct PupilWindow {
    int nCenterX;
    int nCenterY;
    int nFirstRow;
    int nLastRow;
    int nFirstCol;
    int nLastCol;

    bool IsEmpty() const { return nFirstRow > nLastRow || nFirstCol > nLastCol; }

    // Whether the squared distance of every pixel of the (non-empty) window
    // from the centre fits an int, as the per-pixel step receives it.
    bool DistancesFitInt() const
    {
        const int64_t nDx = std::max(std::abs(static_cast<int64_t>(nFirstCol) - nCenterX),
                                     std::abs(static_cast<int64_t>(nLastCol) - nCenterX));
        const int64_t nDy = std::max(std::abs(static_cast<int64_t>(nFirstRow) - nCenterY),
                                     std::abs(static_cast<int64_t>(nLastRow) - nCenterY));
        return nDx <= INT32_MAX && nDy <= INT32_MAX && nDx * nDx + nDy * nDy <= INT32_MAX;
    }
};

// floor(sqrt(n)) for 0 <= n <= INT32_MAX: the double root is correctly
// rounded, so at most one step away.
int64_t FloorSqrt(int64_t n)
{
    int64_t nRoot = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (nRoot * nRoot > n) {
        --nRoot;
    }
    while ((nRoot + 1) * (nRoot + 1) <= n) {
        ++nRoot;
    }
    return nRoot;
}

// A run of columns [lo, hi] of one row (empty when lo > hi).
struct ColumnSpan {
    int64_t lo;
    int64_t hi;
};

// The sum of the eight bytes of n, at most 8 * 255: neighbouring bytes are
// added in 16-bit lanes, and the multiplication gathers the four lanes into
// the top one.
inline int EightByteSum(uint64_t n)
{
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFu;
    const uint64_t nPairs = (n & kEvenBytes) + ((n >> 8) & kEvenBytes);
    return static_cast<int>((nPairs * 0x0001000100010001u) >> 48);
}

// The per-pixel step of plain::CalcPupilBallData for pixel x of a segment of one row whose pixels all lie
// inside the disc of radius |m_nRadius| (bInDisc) or all outside it, and all
// within sqrt(2) radii (bInSurround) or all beyond. The mask values are
// tested most frequent first (red inside the disc, 0 outside); they exclude
// each other, so the order does not matter.
template <bool bInDisc, bool bInSurround>
inline void SumPupilPixel(const unsigned char* pYuvRow, const unsigned char* pChromaRow, const unsigned char* pMaskRow,
                          int x, PupilSums& s)
{
    const int nMask = pMaskRow[x];
    if (bInDisc && nMask == kRedPixel) {
        s.nInChroma += pChromaRow[x];
        ++s.nPixelNum;
        ++s.nDiscCount;
    } else if (nMask == 0) {
        if (!bInDisc) {
            s.nOutChroma += pChromaRow[x];
            ++s.nOutsideCount;
        }
        if (bInSurround) {
            s.nTargetCb += pYuvRow[kPatchPixelBytes * x + kCb];
            s.nTargetCr += pYuvRow[kPatchPixelBytes * x + kCr];
            ++s.nSurroundCount;
        }
    } else if (nMask == kRedPixel) {
        s.nInChroma += pChromaRow[x];
        ++s.nPixelNum;
    } else if (nMask == kFlashPixel) {
        s.nDiscCount += bInDisc ? 1 : 0;
    }
}

// The eight pixels x .. x + 7 when all have the segment's usual mask value
// (red inside the disc, 0 outside it), as one test of their eight mask
// bytes: then each of them adds the same counts, their chroma bytes are
// summed at once and the counts grow by eight. Whether they had.
template <bool bInDisc, bool bInSurround>
inline bool SumUsualPixels(const unsigned char* pYuvRow, const unsigned char* pChromaRow,
                           const unsigned char* pMaskRow, int x, PupilSums& s)
{
    constexpr int kEight = 8;
    static_assert(kRedPixel == 0xFF, "red mask bytes are all ones");
    constexpr uint64_t kUsualMask = bInDisc ? ~uint64_t{0} : 0;
    uint64_t nMasks = 0;
    std::memcpy(&nMasks, pMaskRow + x, sizeof(nMasks));
    if (nMasks != kUsualMask) {
        return false;
    }
    uint64_t nBytes = 0;
    std::memcpy(&nBytes, pChromaRow + x, sizeof(nBytes));
    const int nChromaSum = EightByteSum(nBytes);
    if (bInDisc) {
        s.nInChroma += nChromaSum;
        s.nPixelNum += kEight;
        s.nDiscCount += kEight;
        return true;
    }
    s.nOutChroma += nChromaSum;
    s.nOutsideCount += kEight;
    if (bInSurround) {
        const unsigned char* pPixel = pYuvRow + kPatchPixelBytes * static_cast<ptrdiff_t>(x);
        for (int k = 0; k < kEight; ++k) {
            s.nTargetCb += pPixel[kPatchPixelBytes * k + kCb];
            s.nTargetCr += pPixel[kPatchPixelBytes * k + kCr];
        }
        s.nSurroundCount += kEight;
    }
    return true;
}

// The pixels [nFrom, nTo] of a segment: eight at a time where all eight have
// the segment's usual mask value, any others one by one (the integer sums
// are added in any order). Inlined into each segment of a row, as most
// segments are short.
template <bool bInDisc, bool bInSurround>
__attribute__((always_inline)) inline void SumPupilSegment(const unsigned char* pYuvRow,
                                                           const unsigned char* pChromaRow,
                                                           const unsigned char* pMaskRow, int nFrom, int nTo,
                                                           PupilSums& sums)
{
    constexpr int kEight = 8;
    PupilSums s = sums;  // in registers, away from the byte loads
    int x = nFrom;
    for (; x + kEight - 1 <= nTo; x += kEight) {
        if (!SumUsualPixels<bInDisc, bInSurround>(pYuvRow, pChromaRow, pMaskRow, x, s)) {
            for (int k = 0; k < kEight; ++k) {
                SumPupilPixel<bInDisc, bInSurround>(pYuvRow, pChromaRow, pMaskRow, x + k, s);
            }
        }
    }
    for (; x <= nTo; ++x) {
        SumPupilPixel<bInDisc, bInSurround>(pYuvRow, pChromaRow, pMaskRow, x, s);
    }
    sums = s;
}

// The sums of CalcPupilBallData's loop when every squared distance fits an
// int (so the per-pixel step gets it unchanged). Within a row the pixels within
// the limit, within the disc (d^2 <= r^2) and within the surround
// (d^2 < 2 r^2) each form one run of columns around the centre, so the row
// splits into segments on which the three tests are constant; the integer
// sums are added in any order.
class PupilRowSums {
public:
    PupilRowSums(const PupilWindow& window, uint64_t nLimit, int64_t nRadius2)
        : m_window(window),
          // Every squared distance is at most INT32_MAX, so the bounds are cut to it.
          m_nLimit2(static_cast<int64_t>(std::min<uint64_t>(nLimit, INT32_MAX))),
          m_nDisc2(std::min<int64_t>(nRadius2, INT32_MAX)),
          m_nSurround2((nRadius2 > INT32_MAX) ? INT32_MAX : 2 * nRadius2 - 1)
    {
    }

    void Sum(const unsigned char* pYuv, const unsigned char* pChroma, const unsigned char* pMask, int nWidth,
             PupilSums& sums) const
    {
        // With the disc inside the surround and that inside the limit (a
        // radius of at least 1, the limit's radius at least |r|), every row is
        // limit | surround | disc | surround | limit, from left to right.
        const bool bNested = m_nDisc2 <= m_nSurround2 && m_nSurround2 <= m_nLimit2;
        for (int y = m_window.nFirstRow; y <= m_window.nLastRow; ++y) {
            const int64_t nDy = static_cast<int64_t>(y) - m_window.nCenterY;
            const int64_t nDy2 = nDy * nDy;
            const ptrdiff_t nRow = static_cast<ptrdiff_t>(y) * nWidth;
            const RowPointers row{pYuv + kPatchPixelBytes * nRow, pChroma + nRow, pMask + nRow};
            const ColumnSpan limit = Span(nDy2, m_nLimit2);
            const ColumnSpan surround = Span(nDy2, m_nSurround2);
            const ColumnSpan disc = Span(nDy2, m_nDisc2);
            if (bNested) {
                SumNested(row, limit, surround, disc, sums);
            } else {
                SumAnyRow(row, limit, surround, disc, sums);
            }
        }
    }

private:
    struct RowPointers {
        const unsigned char* pYuv;
        const unsigned char* pChroma;
        const unsigned char* pMask;
    };

    // The columns [lo, hi] of a row whose squared distance from the centre is
    // at most nMax2, centred on the centre column; an empty run is [c, c - 1].
    ColumnSpan Span(int64_t nDy2, int64_t nMax2) const
    {
        if (nMax2 < nDy2) {
            return {m_window.nCenterX, int64_t{m_window.nCenterX} - 1};
        }
        const int64_t nHalf = FloorSqrt(nMax2 - nDy2);
        return {m_window.nCenterX - nHalf, m_window.nCenterX + nHalf};
    }

    // The segment [nFrom, nTo], cut to the window's columns.
    template <bool bInDisc, bool bInSurround>
    void Segment(const RowPointers& row, int64_t nFrom, int64_t nTo, PupilSums& sums) const
    {
        const int nFirst = static_cast<int>(std::max<int64_t>(nFrom, m_window.nFirstCol));
        const int nLast = static_cast<int>(std::min<int64_t>(nTo, m_window.nLastCol));
        SumPupilSegment<bInDisc, bInSurround>(row.pYuv, row.pChroma, row.pMask, nFirst, nLast, sums);
    }

    void SumNested(const RowPointers& row, const ColumnSpan& limit, const ColumnSpan& surround,
                   const ColumnSpan& disc, PupilSums& sums) const
    {
        Segment<false, false>(row, limit.lo, surround.lo - 1, sums);
        Segment<false, true>(row, surround.lo, disc.lo - 1, sums);
        Segment<true, true>(row, disc.lo, disc.hi, sums);
        Segment<false, true>(row, disc.hi + 1, surround.hi, sums);
        Segment<false, false>(row, surround.hi + 1, limit.hi, sums);
    }

    // Any other row: segments end where the disc or the surround starts or ends.
    void SumAnyRow(const RowPointers& row, const ColumnSpan& limit, const ColumnSpan& surround,
                   const ColumnSpan& disc, PupilSums& sums) const
    {
        const int64_t nBreaks[4] = {disc.lo, disc.hi + 1, surround.lo, surround.hi + 1};
        const int64_t nLast = std::min<int64_t>(limit.hi, m_window.nLastCol);
        for (int64_t x = std::max<int64_t>(limit.lo, m_window.nFirstCol); x <= nLast;) {
            int64_t nEnd = nLast + 1;
            for (const int64_t nBreak : nBreaks) {
                if (nBreak > x && nBreak < nEnd) {
                    nEnd = nBreak;
                }
            }
            const bool bInDisc = disc.lo <= x && x <= disc.hi;
            const bool bInSurround = surround.lo <= x && x <= surround.hi;
            if (bInDisc) {
                if (bInSurround) {
                    Segment<true, true>(row, x, nEnd - 1, sums);
                } else {
                    Segment<true, false>(row, x, nEnd - 1, sums);
                }
            } else if (bInSurround) {
                Segment<false, true>(row, x, nEnd - 1, sums);
            } else {
                Segment<false, false>(row, x, nEnd - 1, sums);
            }
            x = nEnd;
        }
    }

    PupilWindow m_window;
    int64_t m_nLimit2;
    int64_t m_nDisc2;
    int64_t m_nSurround2;
};

// Sixteen mask bytes at a time for the centre of the red and flash pixels.
constexpr int kMaskBlock = kVectorBytes;

// The sum of the eight bytes of n, when it is below 256: the multiplication
// gathers every byte's sum into the top byte.
inline unsigned int ByteSum(uint64_t n)
{
    return static_cast<unsigned int>((n * 0x0101010101010101u) >> 56);
}

// Adds the columns (nX + i) of the red and flash bytes p[i], i < 16, to
// nSumX and their number to nCount: nX times the count plus the sum of the
// offsets i, each gathered from the bytes (at most 16 and 120).
inline void CountPupilBlock(const unsigned char* p, unsigned int nX, unsigned int& nSumX, unsigned int& nCount)
{
    const ByteVector bytes = LoadVector(p);
    const ByteVector hit = reinterpret_cast<ByteVector>((bytes == kRedPixel) | (bytes == kFlashPixel));
    if (!AnyLane(hit)) {
        return;
    }
    const ByteVector kOffsets = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const ByteVector ones = hit & 1;
    const ByteVector offsets = hit & kOffsets;
    uint64_t nOnes[2];
    uint64_t nOffsets[2];
    std::memcpy(nOnes, &ones, sizeof(nOnes));
    std::memcpy(nOffsets, &offsets, sizeof(nOffsets));
    const unsigned int nBlockCount = ByteSum(nOnes[0]) + ByteSum(nOnes[1]);
    nSumX += nX * nBlockCount + ByteSum(nOffsets[0]) + ByteSum(nOffsets[1]);
    nCount += nBlockCount;
}

}  // namespace

#endif
