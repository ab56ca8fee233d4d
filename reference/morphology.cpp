// Plain forms of detect/morphology.cpp: every pixel's forward or backward
// window scanned in full, r x r bytes (clipped to the image) a pixel.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"

namespace {

// The window edge: the size, halved (rounding up) on a sparse image.
int WindowEdge(const unsigned char* pImage, int64_t nSize, int nWindowSize)
{
    int64_t nonZero = 0;
    for (int64_t i = 0; i < nSize; ++i) {
        if (pImage[i] != 0) {
            ++nonZero;
        }
    }
    return (nonZero * 10 < nSize) ? static_cast<int>((static_cast<int64_t>(nWindowSize) + 1) / 2) : nWindowSize;
}

// The last row (column) of the forward window from i: i + r - 1, or n - 1.
int ForwardEnd(int i, int r, int n)
{
    return (r - 1 < n - i) ? i + r - 1 : n - 1;
}

// The first row (column) of the backward window to i: i - r + 1, or 0.
int BackwardStart(int i, int r)
{
    return (i < r - 1) ? 0 : i - r + 1;
}

// pDst = the smallest pSrc value in the forward window of every pixel.
void ForwardMin(const unsigned char* pSrc, unsigned char* pDst, int w, int h, int r)
{
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char v = 255;
            for (int j = y; j <= ForwardEnd(y, r, h); ++j) {
                for (int i = x; i <= ForwardEnd(x, r, w); ++i) {
                    v = std::min(v, pSrc[static_cast<ptrdiff_t>(j) * w + i]);
                }
            }
            pDst[static_cast<ptrdiff_t>(y) * w + x] = v;
        }
    }
}

// pDst = the largest pSrc value in the backward window of every pixel.
void BackwardMax(const unsigned char* pSrc, unsigned char* pDst, int w, int h, int r)
{
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char v = 0;
            for (int j = BackwardStart(y, r); j <= y; ++j) {
                for (int i = BackwardStart(x, r); i <= x; ++i) {
                    v = std::max(v, pSrc[static_cast<ptrdiff_t>(j) * w + i]);
                }
            }
            pDst[static_cast<ptrdiff_t>(y) * w + x] = v;
        }
    }
}

}  // namespace

namespace plain {

void RegionOpen(unsigned char* pImage, unsigned char* pTemp, int nWidth, int nHeight, int nSize)
{
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    const int r = WindowEdge(pImage, nPixels, nSize);
    if (r <= 1) {
        return;
    }
    ForwardMin(pImage, pTemp, nWidth, nHeight, r);
    BackwardMax(pTemp, pTemp + nPixels, nWidth, nHeight, r);
    REDEYE_MEMCPY_S(pImage, static_cast<size_t>(nPixels), pTemp + nPixels, static_cast<size_t>(nPixels));
}

void RegionClose(unsigned char* pImage, unsigned char* pTemp, int nWidth, int nHeight, int nSize)
{
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    const int r = WindowEdge(pImage, nPixels, nSize);
    if (r <= 1) {
        return;
    }
    BackwardMax(pImage, pTemp, nWidth, nHeight, r);
    ForwardMin(pTemp, pTemp + nPixels, nWidth, nHeight, r);
    REDEYE_MEMCPY_S(pImage, static_cast<size_t>(nPixels), pTemp + nPixels, static_cast<size_t>(nPixels));
}

}  // namespace plain
