// Shared pieces of the two growth variants: packed positions and the point
// list.
#ifndef REDEYE_REGION_GROW_POINTS_H
#define REDEYE_REGION_GROW_POINTS_H

#include <cstddef>
#include <cstdint>
#include <new>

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

}  // namespace grow_points

#endif
