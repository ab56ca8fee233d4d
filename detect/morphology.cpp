#include "detect/redeye_detect.h"

#include <cstddef>
#include <cstdint>

#include "log/redeye_log.h"
#include "platform/secure_mem.h"

namespace {

// Last index of a forward window of r (r >= 2) from i, clipped to n - 1.
// Written so that i + r - 1 is formed only when it does not pass n - 1.
inline int ForwardEnd(int i, int r, int n)
{
    return (r - 1 < n - i) ? i + r - 1 : n - 1;
}

// First index of a backward window of r (r >= 1) ending at i, clipped to 0.
inline int BackwardStart(int i, int r)
{
    const int start = i - r + 1;
    return (start > 0) ? start : 0;
}

// dst(x, y) = the smallest src value in rows y..y+r-1, columns x..x+r-1,
// clipped to the image.
void ForwardMin(const unsigned char* pSrc, unsigned char* pDst, int nWidth, int nHeight, int r)
{
    for (int y = 0; y < nHeight; ++y) {
        const int yEnd = ForwardEnd(y, r, nHeight);
        for (int x = 0; x < nWidth; ++x) {
            const int xEnd = ForwardEnd(x, r, nWidth);
            unsigned char v = 255;
            for (int j = y; j <= yEnd; ++j) {
                const unsigned char* pRow = pSrc + static_cast<ptrdiff_t>(j) * nWidth;
                for (int i = x; i <= xEnd; ++i) {
                    v = (pRow[i] < v) ? pRow[i] : v;
                }
            }
            pDst[static_cast<ptrdiff_t>(y) * nWidth + x] = v;
        }
    }
}

// dst(x, y) = the largest src value in rows y-r+1..y, columns x-r+1..x,
// clipped to the image.
void BackwardMax(const unsigned char* pSrc, unsigned char* pDst, int nWidth, int nHeight, int r)
{
    for (int y = 0; y < nHeight; ++y) {
        const int yStart = BackwardStart(y, r);
        for (int x = 0; x < nWidth; ++x) {
            const int xStart = BackwardStart(x, r);
            unsigned char v = 0;
            for (int j = yStart; j <= y; ++j) {
                const unsigned char* pRow = pSrc + static_cast<ptrdiff_t>(j) * nWidth;
                for (int i = xStart; i <= x; ++i) {
                    v = (pRow[i] > v) ? pRow[i] : v;
                }
            }
            pDst[static_cast<ptrdiff_t>(y) * nWidth + x] = v;
        }
    }
}

// The square's edge: the window size, halved (rounding up) when fewer than a
// tenth of the pixels are non-zero.
int WindowEdge(const unsigned char* pImage, int64_t nSize, int nWindowSize)
{
    int64_t nonZero = 0;
    for (int64_t i = 0; i < nSize; ++i) {
        if (pImage[i] != 0) {
            ++nonZero;
        }
    }
    if (nonZero * 10 < nSize) {
        return static_cast<int>((static_cast<int64_t>(nWindowSize) + 1) / 2);
    }
    return nWindowSize;
}

}  // namespace

// Opening: erosion over the forward window into the first scratch half, then
// dilation over the mirrored backward window into the second half, so that a
// pixel keeps the largest value v for which some r x r square containing it
// has no value below v.
void RedeyeDetect::RegionOpen(unsigned char* pImage, unsigned char* pTemp, int nWidth, int nHeight, int nSize) const
{
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    const int r = WindowEdge(pImage, nPixels, nSize);
    if (r <= 1) {
        return;
    }
    unsigned char* pEroded = pTemp;
    unsigned char* pOpened = pTemp + nPixels;
    ForwardMin(pImage, pEroded, nWidth, nHeight, r);
    BackwardMax(pEroded, pOpened, nWidth, nHeight, r);
    REDEYE_MEMCPY_S(pImage, static_cast<size_t>(nPixels), pOpened, static_cast<size_t>(nPixels));
}

// Closing: dilation over the backward window, then erosion over the forward
// window; fills dark specks and gaps narrower than the square.
void RedeyeDetect::RegionClose(unsigned char* pImage, unsigned char* pTemp, int nWidth, int nHeight, int nSize) const
{
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    const int r = WindowEdge(pImage, nPixels, nSize);
    if (r <= 1) {
        return;
    }
    unsigned char* pDilated = pTemp;
    unsigned char* pClosed = pTemp + nPixels;
    BackwardMax(pImage, pDilated, nWidth, nHeight, r);
    ForwardMin(pDilated, pClosed, nWidth, nHeight, r);
    REDEYE_MEMCPY_S(pImage, static_cast<size_t>(nPixels), pClosed, static_cast<size_t>(nPixels));
}
