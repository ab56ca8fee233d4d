// The kernels of the YCbCr growth, for region_grow_yuv.cpp only (file-local, in an unnamed namespace): the band and
// step ranges, the YCbCr block sums on vector lanes and the seeds of a run.
#ifndef REDEYE_REGION_REGION_GROW_YUV_KERNELS_H
#define REDEYE_REGION_REGION_GROW_YUV_KERNELS_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "region/region_grow.h"
#include "base/byte_scan.h"
#include "base/channel_lanes.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "region/grow_points.h"

namespace {

using namespace grow_points;

// Cb, Cr and Y: the statistics use the channel offsets as channel numbers.

// The bytes v of one channel that a test admits: lo <= v <= hi (empty when
// lo > hi).
struct ByteRange {
    int lo;
    int hi;
    bool IsEmpty() const { return lo > hi; }
};

// A non-empty byte range as a test: v - lo <= hi - lo, taken unsigned.
struct ByteTest {
    explicit ByteTest(ByteRange range)
        : m_nLow(range.lo), m_nSpan(static_cast<unsigned int>(range.hi - range.lo))
    {
    }
    bool Holds(int nByte) const { return static_cast<unsigned int>(nByte - m_nLow) <= m_nSpan; }

private:
    int m_nLow;
    unsigned int m_nSpan;
};

// floor(a / 256), rounding towards minus infinity.
int64_t FloorDiv256(int64_t a)
{
    return (a >= 0) ? a / 256 : -((-(a + 1)) / 256) - 1;
}

// The bytes v with InBand(256 * (v - nOffset), nMean, nSpread) (grow_points.h), i.e.
// nMean - nSpread <= 256 (v - nOffset) <= nMean + nSpread, or
// ceil((nMean - nSpread) / 256) <= v - nOffset <= floor((nMean + nSpread) / 256),
// cut to 0..255. The mean and spread come from the sums of at most 65536
// pixels, far inside 64 bits.
ByteRange BandRange(int64_t nMean, int64_t nSpread, int nOffset)
{
    const int64_t nLow = -FloorDiv256(nSpread - nMean) + nOffset;
    const int64_t nHigh = FloorDiv256(nMean + nSpread) + nOffset;
    return {static_cast<int>(std::max<int64_t>(nLow, 0)), static_cast<int>(std::min<int64_t>(nHigh, UINT8_MAX))};
}

// The open interval of InOpenInterval(nFrom - v, nBound) for bytes: a bound
// above 256 admits every step between two bytes as 256 does, and a bound of
// 0 or below admits none, as 0 does.
int ClampStepBound(int nBound)
{
    return std::min(std::max(nBound, 0), UINT8_MAX + 1);
}

// The bytes v of the band with InOpenInterval(nFrom - v, nBound), i.e.
// nFrom - nBound < v < nFrom + nBound, for a bound cut by ClampStepBound.
ByteRange StepRange(ByteRange band, int nFrom, int nBound)
{
    return {std::max(nFrom - nBound + 1, band.lo), std::min(nFrom + nBound - 1, band.hi)};
}

// Whether the sixteen bytes at p all equal nValue (0..255).
inline bool AllEqual(const uint8_t* p, int nValue)
{
    const uint64_t nValues = 0x0101010101010101u * static_cast<uint8_t>(nValue);
    uint64_t nHalves[2];
    std::memcpy(nHalves, p, sizeof(nHalves));
    return ((nHalves[0] ^ nValues) | (nHalves[1] ^ nValues)) == 0;
}

// Sixteen pixels (48 bytes) at a time, the bytes summed on the 16-bit lanes
// of ChannelLanes. A square of a byte, below 2^16, is exact in a 16-bit
// product; the squares are summed in 32-bit lanes, each of which takes one of
// every two 16-bit lanes and grows by at most 2 * 255^2 a block. The lanes are
// moved to 64-bit sums every Lanes::kMaxBlocks blocks, long before a 32-bit
// lane overflows.
class YcbcrBlockSums {
    using Lanes = ChannelLanes<kVectorBytes>;

public:
    static constexpr int kPixels = Lanes::kPixels;

    // The pixels x, x + 1, ... of the row while sixteen of them in a row have
    // mask byte nValue (at least the first sixteen); returns the first pixel
    // not taken. Kept out of line, so that the vector registers it needs do
    // not weigh on the loop over the (mostly short) runs.
    __attribute__((noinline)) int AddRun(const uint8_t* pMaskRow, const uint8_t* pYuvRow, int x, int nWidth,
                                         int nValue)
    {
        if (!m_bUsed) {
            Clear();
            m_bUsed = true;
        }
        do {
            Add(pYuvRow + kPatchPixelBytes * static_cast<ptrdiff_t>(x));
            x += kPixels;
        } while (nWidth - x >= kPixels && AllEqual(pMaskRow + x, nValue));
        return x;
    }

    // The pixels p[0 .. 47].
    void Add(const uint8_t* p)
    {
        Lanes::ForEachPart(p, [this](int nKey, const WordVector& bytes) {
            const DwordVector squares = reinterpret_cast<DwordVector>(bytes * bytes);
            m_bytes[nKey] += bytes;
            m_squaresLow[nKey] += squares & 0xFFFF;
            m_squaresHigh[nKey] += squares >> 16;
        });
        ++m_nBlocks;
        if (m_nBlocks == Lanes::kMaxBlocks) {
            Flush(m_nPendingSum, m_nPendingSquareSum);
        }
    }

    // Adds the sums of all blocks so far per channel, and clears them.
    void TakeSums(int64_t (&nSum)[kPatchPixelBytes], int64_t (&nSquareSum)[kPatchPixelBytes])
    {
        if (!m_bUsed) {
            return;
        }
        Flush(m_nPendingSum, m_nPendingSquareSum);
        for (int c = 0; c < kPatchPixelBytes; ++c) {
            nSum[c] += m_nPendingSum[c];
            nSquareSum[c] += m_nPendingSquareSum[c];
            m_nPendingSum[c] = 0;
            m_nPendingSquareSum[c] = 0;
        }
    }

private:
    static constexpr int kDwords = 4;

    void Flush(int64_t (&nSum)[kPatchPixelBytes], int64_t (&nSquareSum)[kPatchPixelBytes])
    {
        if (m_nBlocks == 0) {
            return;
        }
        for (int nKey = 0; nKey < kPatchPixelBytes; ++nKey) {
            uint32_t nLow[kDwords];
            uint32_t nHigh[kDwords];
            std::memcpy(nLow, &m_squaresLow[nKey], sizeof(nLow));
            std::memcpy(nHigh, &m_squaresHigh[nKey], sizeof(nHigh));
            for (int j = 0; j < kDwords; ++j) {
                // The low half of a 32-bit lane is the 16-bit lane 2 j on a
                // little-endian machine, 2 j + 1 on a big-endian one.
                const int nLowWord = 2 * j + (kLittleEndian ? 0 : 1);
                const int nHighWord = 2 * j + (kLittleEndian ? 1 : 0);
                nSquareSum[Lanes::LaneChannel(nKey, nLowWord)] += nLow[j];
                nSquareSum[Lanes::LaneChannel(nKey, nHighWord)] += nHigh[j];
            }
            Lanes::AddToChannels(m_bytes[nKey], nKey, nSum);
        }
        Clear();
    }

    // The lanes cleared: after each flush, and before the first block (most
    // calls have no run of sixteen pixels and never touch them).
    void Clear()
    {
        for (int nKey = 0; nKey < kPatchPixelBytes; ++nKey) {
            m_bytes[nKey] = WordVector{};
            m_squaresLow[nKey] = DwordVector{};
            m_squaresHigh[nKey] = DwordVector{};
        }
        m_nBlocks = 0;
    }

    bool m_bUsed = false;
    int m_nBlocks = 0;
    WordVector m_bytes[kPatchPixelBytes];
    DwordVector m_squaresLow[kPatchPixelBytes];
    DwordVector m_squaresHigh[kPatchPixelBytes];
    int64_t m_nPendingSum[kPatchPixelBytes] = {0, 0, 0};
    int64_t m_nPendingSquareSum[kPatchPixelBytes] = {0, 0, 0};
};

// The sums of CalcYCbCrSum over raw bytes: count, and per channel the sum and
// the sum of squares. The members want the chroma channels offset by 128:
// sum(c - 128) = sum(c) - 128 n and sum((c - 128)^2) = sum(c^2) - 256 sum(c) + 16384 n,
// exact in 64 bits (n <= 65536 pixels, each square below 2^16).
struct YcbcrSums {
    int64_t nCount = 0;
    int64_t nSum[kPatchPixelBytes] = {0, 0, 0};
    int64_t nSquareSum[kPatchPixelBytes] = {0, 0, 0};
    YcbcrBlockSums blocks;

    // The run of nValue that starts at x in the row; returns where it ends.
    // Sixteen pixels at a time while sixteen mask bytes in a row are nValue,
    // the rest one by one.
    int AddRun(const uint8_t* pMaskRow, const uint8_t* pYuvRow, int x, int nWidth, int nValue)
    {
        const int nRunStart = x;
        if (nWidth - x >= YcbcrBlockSums::kPixels && AllEqual(pMaskRow + x, nValue)) {
            x = blocks.AddRun(pMaskRow, pYuvRow, x, nWidth, nValue);
        }
        const uint8_t* pPixel = pYuvRow + kPatchPixelBytes * static_cast<ptrdiff_t>(x);
        if (x < nWidth && pMaskRow[x] == nValue) {
            int64_t nCb = 0;
            int64_t nCr = 0;
            int64_t nY = 0;
            int64_t nCb2 = 0;
            int64_t nCr2 = 0;
            int64_t nY2 = 0;
            do {
                const uint32_t nCbByte = pPixel[kCb];
                const uint32_t nCrByte = pPixel[kCr];
                const uint32_t nYByte = pPixel[kY];
                nCb += nCbByte;
                nCr += nCrByte;
                nY += nYByte;
                nCb2 += nCbByte * nCbByte;
                nCr2 += nCrByte * nCrByte;
                nY2 += nYByte * nYByte;
                pPixel += 3;
                ++x;
            } while (x < nWidth && pMaskRow[x] == nValue);
            nSum[kCb] += nCb;
            nSum[kCr] += nCr;
            nSum[kY] += nY;
            nSquareSum[kCb] += nCb2;
            nSquareSum[kCr] += nCr2;
            nSquareSum[kY] += nY2;
        }
        nCount += x - nRunStart;
        return x;
    }

    // Adds the sums, the chroma ones offset by 128, to the members.
    void AddTo(int64_t (&nMean)[kPatchPixelBytes], int64_t (&nSpread)[kPatchPixelBytes])
    {
        blocks.TakeSums(nSum, nSquareSum);
        for (const int c : {kCb, kCr}) {
            nMean[c] += nSum[c] - 128 * nCount;
            nSpread[c] += nSquareSum[c] - 256 * nSum[c] + 16384 * nCount;
        }
        nMean[kY] += nSum[kY];
        nSpread[kY] += nSquareSum[kY];
    }
};

// The seeds of one row: the pixels of the run [nRunStart, nRunEnd) with a
// zero side neighbour, in order. bLeftZero and bRightZero tell whether the
// bytes before and after the run are zero inside the patch; inside the run
// the left and right neighbours are the run's value, zero exactly when
// bInnerZero. The mask rows above and below are there as the template says.
template <bool bHasAbove, bool bHasBelow>
class RunSeeds {
public:
    RunSeeds(const uint8_t* pAbove, const uint8_t* pBelow, int y, bool bInnerZero)
        : m_pAbove(pAbove), m_pBelow(pBelow), m_nY(y), m_bInnerZero(bInnerZero)
    {
    }

    int Add(int* pPoints, int nPoints, int nRunStart, int nRunEnd, bool bLeftZero, bool bRightZero) const
    {
        const int nLast = nRunEnd - 1;
        // The first pixel, then the inner ones, then the last.
        if (bLeftZero || (nRunStart == nLast ? bRightZero : m_bInnerZero) || ZeroAboveOrBelow(nRunStart)) {
            pPoints[nPoints++] = PackPosition(nRunStart, m_nY);
        }
        int x = nRunStart + 1;
        while (x < nLast) {
            // Eight inner pixels without a zero above or below are no seeds.
            if (!m_bInnerZero && x + 8 <= nLast && !(bHasAbove && byte_scan::HasZeroByte(m_pAbove + x)) &&
                !(bHasBelow && byte_scan::HasZeroByte(m_pBelow + x))) {
                x += 8;
                continue;
            }
            if (m_bInnerZero || ZeroAboveOrBelow(x)) {
                pPoints[nPoints++] = PackPosition(x, m_nY);
            }
            ++x;
        }
        if (nLast > nRunStart && (m_bInnerZero || bRightZero || ZeroAboveOrBelow(nLast))) {
            pPoints[nPoints++] = PackPosition(nLast, m_nY);
        }
        return nPoints;
    }

private:
    bool ZeroAboveOrBelow(int x) const { return (bHasAbove && m_pAbove[x] == 0) || (bHasBelow && m_pBelow[x] == 0); }

    const uint8_t* m_pAbove;
    const uint8_t* m_pBelow;
    int m_nY;
    bool m_bInnerZero;
};

// The runs of nValue in one row, in order: their sums and their seeds.
template <class Seeds>
int AddRowRuns(const uint8_t* pMaskRow, const uint8_t* pYuvRow, int nWidth, int nValue, const Seeds& seeds,
               int* pPoints, int nPoints, YcbcrSums& sums)
{
    for (int x = byte_scan::NextOf(pMaskRow, 0, nWidth, nValue); x < nWidth;
         x = byte_scan::NextOf(pMaskRow, x, nWidth, nValue)) {
        const int nRunStart = x;
        x = sums.AddRun(pMaskRow, pYuvRow, x, nWidth, nValue);
        const bool bLeftZero = nRunStart > 0 && pMaskRow[nRunStart - 1] == 0;
        const bool bRightZero = x < nWidth && pMaskRow[x] == 0;
        nPoints = seeds.Add(pPoints, nPoints, nRunStart, x, bLeftZero, bRightZero);
    }
    return nPoints;
}

}  // namespace

#endif
