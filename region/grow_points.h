// Shared pieces of the two growth variants: packed positions and the point
// list.
#ifndef REDEYE_REGION_GROW_POINTS_H
#define REDEYE_REGION_GROW_POINTS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "base/patch_layout.h"

namespace grow_points {

// A packed position holds the row in its upper 16 bits and the column in its
// lower 16. Packing, stepping and unpacking go through unsigned 32-bit values,
// so rows from 32768 on (tall, narrow patches) wrap instead of overflowing.
constexpr uint32_t kRowStep = 65536;

inline int PackPosition(int nX, int nY)
{
    return static_cast<int>(static_cast<uint32_t>(nY) * kRowStep + static_cast<uint32_t>(nX));
}

inline int MovePosition(int nPacked, int nDx, int nDy)
{
    return static_cast<int>(static_cast<uint32_t>(nPacked) + static_cast<uint32_t>(nDx) +
                            kRowStep * static_cast<uint32_t>(nDy));
}

inline int PositionColumn(int nPacked)
{
    return static_cast<int>(static_cast<uint32_t>(nPacked) & 0xFFFFu);
}

inline int PositionRow(int nPacked)
{
    return static_cast<int>(static_cast<uint32_t>(nPacked) >> 16);
}

// The point list of one growth call: a frontier half and a half for the points
// taken in the current step, nPixels entries each. A count too large to
// allocate counts as a failed allocation.
inline int* NewPointList(int64_t nPixels)
{
    if (nPixels > static_cast<int64_t>(PTRDIFF_MAX / (2 * sizeof(int)))) {
        return nullptr;
    }
    return new (std::nothrow) int[static_cast<size_t>(2 * nPixels)];
}

// Whether one of the left, right, upper and lower neighbours inside the patch
// has mask byte 0; positions outside the patch never count.
inline bool HasZeroSideNeighbour(const uint8_t* pMask, int nWidth, int nHeight, int x, int y)
{
    const uint8_t* pPixel = pMask + static_cast<ptrdiff_t>(y) * nWidth + x;
    return (x > 0 && pPixel[-1] == 0) || (x + 1 < nWidth && pPixel[1] == 0) ||
           (y > 0 && pPixel[-nWidth] == 0) || (y + 1 < nHeight && pPixel[nWidth] == 0);
}

// -nBound < nDiff < nBound, with the negation done in 64 bits.
inline bool InOpenInterval(int nDiff, int nBound)
{
    return -static_cast<int64_t>(nBound) < nDiff && nDiff < nBound;
}

// The eight neighbours of a frontier point, in the order each step visits them:
// left, right, up, down, then the four corners.
constexpr int kNeighbourNum = 8;
constexpr int kNeighbourSteps[kNeighbourNum][2] = {{-1, 0}, {+1, 0}, {0, -1}, {0, +1},
                                                   {-1, -1}, {+1, -1}, {-1, +1}, {+1, +1}};

// Calls visit(step) for the eight neighbour steps in the order of
// kNeighbourSteps, unrolled: step is a std::integral_constant<size_t, s>, so
// that the direction kNeighbourSteps[s] is a constant in each call.
template <class F, size_t... S>
inline void ForEachNeighbourStep(F&& visit, std::index_sequence<S...> /* steps */)
{
    (visit(std::integral_constant<size_t, S>{}), ...);
}

template <class F>
inline void ForEachNeighbourStep(F&& visit)
{
    ForEachNeighbourStep(visit, std::make_index_sequence<kNeighbourNum>{});
}

// The same for the neighbours of the point (c, r) that lie inside a
// nWidth x nHeight patch; away from the patch border all eight are visited
// without a test.
template <class F>
inline void ForEachNeighbourInPatch(int c, int r, int nWidth, int nHeight, F&& visit)
{
    if (c > 0 && c + 1 < nWidth && r > 0 && r + 1 < nHeight) {
        ForEachNeighbourStep(visit);
        return;
    }
    const bool bLeft = c > 0;
    const bool bRight = c + 1 < nWidth;
    const bool bUp = r > 0;
    const bool bDown = r + 1 < nHeight;
    ForEachNeighbourStep(
        [&](auto step) {
            constexpr int nDx = kNeighbourSteps[decltype(step)::value][0];
            constexpr int nDy = kNeighbourSteps[decltype(step)::value][1];
            if ((nDx < 0 && !bLeft) || (nDx > 0 && !bRight) || (nDy < 0 && !bUp) || (nDy > 0 && !bDown)) {
                return;
            }
            visit(step);
        });
}

// One breadth-first step of the plain growth forms (plain::DoGrowth,
// plain::DoGrowthYUV in reference/):
// for each of the nPointNum frontier points k, in order, and each neighbour
// step in order, cellGrowth(nDx, nDy, param, nNewNum) with param =
// {k, nArg1, nArg2, nArg3}; returns the number of points the step took.
template <class CellGrowth>
inline int PlainGrowthStep(int nPointNum, int nArg1, int nArg2, int nArg3, CellGrowth&& cellGrowth)
{
    int nNewNum = 0;
    if (nPointNum < 1) {
        return 0;
    }
    for (int k = 0; k < nPointNum; ++k) {
        const int param[4] = {k, nArg1, nArg2, nArg3};
        for (const auto& step : kNeighbourSteps) {
            cellGrowth(step[0], step[1], param, nNewNum);
        }
    }
    return nNewNum;
}

// A frontier point and its neighbour (nDx, nDy) in a plain growth test.
struct GrowthCell {
    int nFrom;  // the packed frontier point
    int c;      // its column and row
    int r;
    ptrdiff_t nPIndex;  // pixel indices of the point and of the neighbour
    ptrdiff_t nNIndex;
    const uint8_t* pP;  // their patch pixels
    const uint8_t* pN;
};

// The first two tests of both plain forms: the neighbour of point nFrom lies
// inside the nWidth x nHeight patch (no crossing, no row wrap) and in no
// region yet (mask byte 0). False when one fails; else the cell is filled.
inline bool OpenGrowthCell(int nFrom, int nDx, int nDy, int nWidth, int nHeight, const uint8_t* pYuv,
                           const uint8_t* pMask, GrowthCell& cell)
{
    const int c = PositionColumn(nFrom);
    const int r = PositionRow(nFrom);
    const int64_t nx = static_cast<int64_t>(c) + nDx;
    const int64_t ny = static_cast<int64_t>(r) + nDy;
    if (nx < 0 || nx >= nWidth || ny < 0 || ny >= nHeight) {
        return false;
    }
    const ptrdiff_t nPIndex = static_cast<ptrdiff_t>(r) * nWidth + c;
    const ptrdiff_t nNIndex = static_cast<ptrdiff_t>(ny) * nWidth + static_cast<ptrdiff_t>(nx);
    if (pMask[nNIndex] != 0) {
        return false;
    }
    cell = {nFrom, c, r, nPIndex, nNIndex, pYuv + kPatchPixelBytes * nPIndex, pYuv + kPatchPixelBytes * nNIndex};
    return true;
}

// The neighbour taken: its mask byte set to nValue, its position appended to
// the second half of the point list (nPixels entries from pPoints on).
inline void TakeGrowthCell(const GrowthCell& cell, int nDx, int nDy, uint8_t nValue, uint8_t* pMask, int* pPoints,
                           int64_t nPixels, int& nNewNum)
{
    pMask[cell.nNIndex] = nValue;
    pPoints[nPixels + nNewNum] = MovePosition(cell.nFrom, nDx, nDy);
    ++nNewNum;
}

// The statistics of the growth in YCbCr, for the queue and the plain steps.

// |nValue - nMean| <= nSpread, all in 1/256 units.
inline bool InBand(int64_t nValue, int64_t nMean, int64_t nSpread)
{
    const int64_t nDiff = nValue - nMean;
    return (nDiff < 0 ? -nDiff : nDiff) <= nSpread;
}

// floor(16 * sqrt(nVar)): the variance is scaled by 4 until it reaches 2^29,
// its double square root truncated, and the scaling undone by a shift that
// leaves four fractional bits.
inline int64_t SqrtTimes16(int64_t nVar)
{
    if (nVar <= 0) {
        return 0;
    }
    int k = 0;
    while (nVar < (int64_t{1} << 29)) {
        nVar *= 4;
        ++k;
    }
    const int64_t nRoot = static_cast<int64_t>(std::sqrt(static_cast<double>(nVar)));
    return (k >= 4) ? (nRoot >> (k - 4)) : (nRoot << (4 - k));
}

// Turns the sum S and the sum of squares Q of n samples into the mean and twice
// the standard deviation, both in 1/256 units.
inline void SumsToStatistics(int64_t& nMean, int64_t& nSpread, int64_t n)
{
    const int64_t nSum = nMean;
    const int64_t nSquareSum = nSpread;
    const int64_t nAverage = (nSum * 256) / n;
    const int64_t nSquareAverage = (nSquareSum / n) * 256 + ((nSquareSum % n) * 256) / n;
    int64_t nVar = nSquareAverage - (nAverage * nAverage) / 256;
    if (nVar < 0) {
        nVar = 0;
    }
    nMean = nAverage;
    nSpread = 2 * SqrtTimes16(nVar);
}

// (nX - nCenterX)^2 + (nY - nCenterY)^2 < (nRadius + 2)^2. Each square fits a
// signed 64-bit value; their sum is taken unsigned.
inline bool InGrowthCircle(int nX, int nY, int nCenterX, int nCenterY, int nRadius)
{
    const int64_t nDx = static_cast<int64_t>(nX) - nCenterX;
    const int64_t nDy = static_cast<int64_t>(nY) - nCenterY;
    const int64_t nReach = static_cast<int64_t>(nRadius) + 2;
    const uint64_t nDist2 = static_cast<uint64_t>(nDx * nDx) + static_cast<uint64_t>(nDy * nDy);
    return nDist2 < static_cast<uint64_t>(nReach * nReach);
}

}  // namespace grow_points

#endif
