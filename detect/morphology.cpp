// Grey-level opening and closing of a one-byte image with a square window,
// in place: a minimum and a maximum filter, one after the other.
//
// Fast forms and the plain forms they match (reference/morphology.cpp),
// checked by tests/detect/morphology_equivalence_test.cpp:
//   RegionOpen (separable passes, vectors, doubling) plain::RegionOpen
//   RegionClose                                       plain::RegionClose
#include "detect/redeye_detect.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/lanes.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"

namespace {

// The smallest (largest) value of an r x r window is the smallest (largest)
// over its rows of the smallest (largest) value of each row's part, so every
// pass is computed separably: first along the rows, then down the columns.
// Both steps clip their windows exactly as the square does: a forward window
// runs from the pixel towards the right (down) and stops at the image edge; a
// backward window starts at the image edge or r - 1 pixels before the pixel
// and ends at it. An edge larger than the image is first cut to the image
// size, which leaves every clipped window the same.
//
// The rows of an image follow each other without gaps, so most steps run over
// the whole image as one long row: along the rows the few pixels whose window
// would run into the next (previous) row are then recomputed, down the columns
// a shift by whole rows needs no repair. Edges up to kDirectEdgeMax are
// combined pixel by pixel (edge - 1 steps); longer ones, and every step done
// in place, by doubling: after the step with shift m each value covers 2m
// pixels (clipped), and a last step with an overlapping shift completes the
// window, so the work per pixel stays below about 2 log2(edge) steps whatever
// the window size.
constexpr int kDirectEdgeMax = 5;

// Sixteen bytes at a time (base/lanes.h), eight at the ends of short rows.
constexpr int kHalfVectorBytes = static_cast<int>(sizeof(HalfByteVector));

struct MinOf {
    static unsigned char Of(unsigned char a, unsigned char b) { return (b < a) ? b : a; }
    static ByteVector Of(ByteVector a, ByteVector b) { return (b < a) ? b : a; }
    static HalfByteVector Of(HalfByteVector a, HalfByteVector b) { return (b < a) ? b : a; }
};

struct MaxOf {
    static unsigned char Of(unsigned char a, unsigned char b) { return (b > a) ? b : a; }
    static ByteVector Of(ByteVector a, ByteVector b) { return (b > a) ? b : a; }
    static HalfByteVector Of(HalfByteVector a, HalfByteVector b) { return (b > a) ? b : a; }
};

// out[i] = Op(out[i], in[i]) for n bytes; the two ranges do not overlap.
template <class Op>
inline void CombineInto(unsigned char* __restrict pOut, const unsigned char* __restrict pIn, ptrdiff_t n)
{
    ptrdiff_t i = 0;
    for (; i + kVectorBytes <= n; i += kVectorBytes) {
        const ByteVector result = Op::Of(LoadVector(pOut + i), LoadVector(pIn + i));
        StoreVector(pOut + i, result);
    }
    for (; i < n; ++i) {
        pOut[i] = Op::Of(pOut[i], pIn[i]);
    }
}

// Op over the count bytes at p, p + step, ..., p + (count - 1) * step.
template <class Op>
inline unsigned char WindowOf(const unsigned char* p, ptrdiff_t step, int count)
{
    unsigned char v = p[0];
    for (int k = 1; k < count; ++k) {
        v = Op::Of(v, p[k * step]);
    }
    return v;
}

template <class Op, class V = ByteVector>
inline V WindowOfVector(const unsigned char* p, ptrdiff_t step, int count)
{
    V v = LoadVector<V>(p);
    for (int k = 1; k < count; ++k) {
        v = Op::Of(v, LoadVector<V>(p + k * step));
    }
    return v;
}

// out[i] = Op over src[i], src[i + step], ..., src[i + (count - 1) * step]
// (forward) or src[i], src[i - step], ... (backward) for i in [begin, end),
// every source byte inside the buffer. Forward runs from begin upwards and
// backward from end downwards, and each vector is read before it is written,
// so out may be src itself: every byte is then read before it is rewritten.
// kCount is the count when it is known at compile time (the short windows,
// whose steps then unroll), else 0.
template <class Op, bool kForward, int kCount>
void WindowCombineOf(unsigned char* pOut, const unsigned char* pSrc, ptrdiff_t begin, ptrdiff_t end,
                     ptrdiff_t step, int nCount)
{
    const int count = (kCount > 0) ? kCount : nCount;
    const ptrdiff_t dir = kForward ? step : -step;
    if (kForward) {
        ptrdiff_t i = begin;
        for (; i + kVectorBytes <= end; i += kVectorBytes) {
            const ByteVector v = WindowOfVector<Op>(pSrc + i, dir, count);
            StoreVector(pOut + i, v);
        }
        if (i + kHalfVectorBytes <= end) {
            const HalfByteVector v = WindowOfVector<Op, HalfByteVector>(pSrc + i, dir, count);
            StoreVector(pOut + i, v);
            i += kHalfVectorBytes;
        }
        for (; i < end; ++i) {
            pOut[i] = WindowOf<Op>(pSrc + i, dir, count);
        }
    } else {
        ptrdiff_t i = end;
        for (; i - kVectorBytes >= begin; i -= kVectorBytes) {
            const ByteVector v = WindowOfVector<Op>(pSrc + i - kVectorBytes, dir, count);
            StoreVector(pOut + i - kVectorBytes, v);
        }
        if (i - kHalfVectorBytes >= begin) {
            const HalfByteVector v = WindowOfVector<Op, HalfByteVector>(pSrc + i - kHalfVectorBytes, dir, count);
            StoreVector(pOut + i - kHalfVectorBytes, v);
            i -= kHalfVectorBytes;
        }
        for (; i > begin; --i) {
            pOut[i - 1] = WindowOf<Op>(pSrc + i - 1, dir, count);
        }
    }
}

template <class Op, bool kForward>
void WindowCombine(unsigned char* pOut, const unsigned char* pSrc, ptrdiff_t begin, ptrdiff_t end,
                   ptrdiff_t step, int count)
{
    switch (count) {
        case 2: WindowCombineOf<Op, kForward, 2>(pOut, pSrc, begin, end, step, count); break;
        case 3: WindowCombineOf<Op, kForward, 3>(pOut, pSrc, begin, end, step, count); break;
        case 4: WindowCombineOf<Op, kForward, 4>(pOut, pSrc, begin, end, step, count); break;
        case 5: WindowCombineOf<Op, kForward, 5>(pOut, pSrc, begin, end, step, count); break;
        default: WindowCombineOf<Op, kForward, 0>(pOut, pSrc, begin, end, step, count); break;
    }
}

inline void CopyBytes(unsigned char* __restrict pOut, const unsigned char* __restrict pIn, ptrdiff_t n)
{
    for (ptrdiff_t i = 0; i < n; ++i) {
        pOut[i] = pIn[i];
    }
}

// In place over n bytes: p[i] = Op(p[i], p[i + shift]) for i + shift < n
// (forward) or p[i] = Op(p[i], p[i - shift]) for i >= shift (backward), each
// p[i +- shift] read before it is rewritten. Done in blocks of at most shift
// bytes, so that no block overlaps the bytes it reads.
template <class Op, bool kForward>
void ShiftCombine(unsigned char* p, ptrdiff_t n, ptrdiff_t shift)
{
    if (kForward) {
        for (ptrdiff_t lo = 0; lo + shift < n; lo += shift) {
            const ptrdiff_t hi = (n - shift < lo + shift) ? n - shift : lo + shift;
            CombineInto<Op>(p + lo, p + lo + shift, hi - lo);
        }
    } else {
        for (ptrdiff_t hi = n; hi > shift; hi -= shift) {
            const ptrdiff_t lo = (hi - shift > shift) ? hi - shift : shift;
            CombineInto<Op>(p + lo, p + lo - shift, hi - lo);
        }
    }
}

// In place: turns values covering one unit (pixel or row of nUnit bytes) into
// values covering r units, clipped at the end (forward) or start (backward)
// of the n bytes.
template <class Op, bool kForward>
void Doubling(unsigned char* p, ptrdiff_t n, ptrdiff_t nUnit, int r)
{
    int m = 1;
    for (; m <= r / 2; m *= 2) {
        ShiftCombine<Op, kForward>(p, n, m * nUnit);
    }
    if (r > m) {
        ShiftCombine<Op, kForward>(p, n, (r - m) * nUnit);
    }
}

// Along the rows (r in 1..w): dst(x, y) = Op over src(x .. min(x + r - 1, w - 1), y)
// (forward) or src(max(x - r + 1, 0) .. x, y) (backward).
template <class Op, bool kForward>
void RowPass(const unsigned char* pSrc, unsigned char* pDst, int w, int h, int r)
{
    const ptrdiff_t n = static_cast<ptrdiff_t>(w) * h;
    if (r <= 1 || r > kDirectEdgeMax) {
        CopyBytes(pDst, pSrc, n);
        for (int y = 0; y < h && r > 1; ++y) {
            Doubling<Op, kForward>(pDst + static_cast<ptrdiff_t>(y) * w, w, 1, r);
        }
        return;
    }
    // The whole image as one long row: the full windows, then the last
    // (first) r - 1 pixels of each row, whose windows would reach into the
    // next (previous) row or past the image, are recomputed clipped.
    if (kForward) {
        WindowCombine<Op, true>(pDst, pSrc, 0, n - r + 1, 1, r);
    } else {
        WindowCombine<Op, false>(pDst, pSrc, r - 1, n, 1, r);
    }
    for (int y = 0; y < h; ++y) {
        const unsigned char* pRow = pSrc + static_cast<ptrdiff_t>(y) * w;
        unsigned char* pOut = pDst + static_cast<ptrdiff_t>(y) * w;
        if (kForward) {
            unsigned char v = pRow[w - 1];
            for (int x = w - 1; x > w - r; --x) {
                v = Op::Of(v, pRow[x]);
                pOut[x] = v;
            }
        } else {
            unsigned char v = pRow[0];
            for (int x = 0; x < r - 1; ++x) {
                v = Op::Of(v, pRow[x]);
                pOut[x] = v;
            }
        }
    }
}

// Down the columns (r in 1..h): row y of dst is Op over rows
// y .. min(y + r - 1, h - 1) (forward) or max(y - r + 1, 0) .. y (backward)
// of src. dst may be src itself.
template <class Op, bool kForward>
void ColumnPass(const unsigned char* pSrc, unsigned char* pDst, int w, int h, int r)
{
    const ptrdiff_t n = static_cast<ptrdiff_t>(w) * h;
    if (r > kDirectEdgeMax) {
        if (pDst != pSrc) {
            CopyBytes(pDst, pSrc, n);
        }
        Doubling<Op, kForward>(pDst, n, w, r);
        return;
    }
    if (r < 1) {
        r = 1;
    }
    // The rows with full windows as one run, then the r - 1 rows at the
    // bottom (top) whose windows the image edge clips, in the order that
    // leaves every row unread by the rows still to come when dst is src.
    const ptrdiff_t full = static_cast<ptrdiff_t>(h - r + 1) * w;
    if (kForward) {
        WindowCombine<Op, true>(pDst, pSrc, 0, full, w, r);
        for (int y = h - r + 1; y < h; ++y) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(y) * w;
            WindowCombine<Op, true>(pDst, pSrc, row, row + w, w, h - y);
        }
    } else {
        WindowCombine<Op, false>(pDst, pSrc, n - full, n, w, r);
        for (int y = r - 2; y >= 0; --y) {
            const ptrdiff_t row = static_cast<ptrdiff_t>(y) * w;
            WindowCombine<Op, false>(pDst, pSrc, row, row + w, w, y + 1);
        }
    }
}

// The same in place.
template <class Op, bool kForward>
void ColumnPassInPlace(unsigned char* pImage, int w, int h, int r)
{
    ColumnPass<Op, kForward>(pImage, pImage, w, h, r);
}

// The edges of the clipped windows along the rows and down the columns.
struct Edges {
    int rw;
    int rh;
};

Edges ClipEdges(int r, int nWidth, int nHeight)
{
    return {(r < nWidth) ? r : nWidth, (r < nHeight) ? r : nHeight};
}

// The number of non-zero bytes among the n at p: sixteen at a time, each
// byte lane counting up to 255 vectors before the lanes are summed.
int64_t NonZeroBytes(const unsigned char* p, int64_t n)
{
    constexpr int64_t kLaneMax = 255;
    int64_t count = 0;
    int64_t i = 0;
    while (i + kVectorBytes <= n) {
        ByteVector lanes = {};
        for (int64_t k = 0; k < kLaneMax && i + kVectorBytes <= n; ++k, i += kVectorBytes) {
            // A lane compares as all ones (-1) where the byte is not 0.
            lanes -= reinterpret_cast<ByteVector>(LoadVector(p + i) != 0);
        }
        for (ptrdiff_t lane = 0; lane < kVectorBytes; ++lane) {
            count += lanes[lane];
        }
    }
    for (; i < n; ++i) {
        count += (p[i] != 0) ? 1 : 0;
    }
    return count;
}

// The square's edge: the window size, halved (rounding up) when fewer than a
// tenth of the pixels are non-zero.
int WindowEdge(const unsigned char* pImage, int64_t nSize, int nWindowSize)
{
    if (NonZeroBytes(pImage, nSize) * 10 < nSize) {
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
    if (kPlainKernels) {
        plain::RegionOpen(pImage, pTemp, nWidth, nHeight, nSize);
        return;
    }
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    const int r = WindowEdge(pImage, nPixels, nSize);
    if (r <= 1) {
        return;
    }
    unsigned char* pEroded = pTemp;
    unsigned char* pOpened = pTemp + nPixels;
    if (nWidth >= 1 && nHeight >= 1) {
        const Edges e = ClipEdges(r, nWidth, nHeight);
        // Erosion: along the rows into the second half, down the columns into the first.
        RowPass<MinOf, true>(pImage, pOpened, nWidth, nHeight, e.rw);
        ColumnPass<MinOf, true>(pOpened, pEroded, nWidth, nHeight, e.rh);
        // Dilation: along the rows into the second half, down the columns in place.
        RowPass<MaxOf, false>(pEroded, pOpened, nWidth, nHeight, e.rw);
        ColumnPassInPlace<MaxOf, false>(pOpened, nWidth, nHeight, e.rh);
    }
    REDEYE_MEMCPY_S(pImage, static_cast<size_t>(nPixels), pOpened, static_cast<size_t>(nPixels));
}

// Closing: dilation over the backward window, then erosion over the forward
// window; fills dark specks and gaps narrower than the square.
void RedeyeDetect::RegionClose(unsigned char* pImage, unsigned char* pTemp, int nWidth, int nHeight, int nSize) const
{
    if (kPlainKernels) {
        plain::RegionClose(pImage, pTemp, nWidth, nHeight, nSize);
        return;
    }
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    const int r = WindowEdge(pImage, nPixels, nSize);
    if (r <= 1) {
        return;
    }
    unsigned char* pDilated = pTemp;
    unsigned char* pClosed = pTemp + nPixels;
    if (nWidth >= 1 && nHeight >= 1) {
        const Edges e = ClipEdges(r, nWidth, nHeight);
        RowPass<MaxOf, false>(pImage, pClosed, nWidth, nHeight, e.rw);
        ColumnPass<MaxOf, false>(pClosed, pDilated, nWidth, nHeight, e.rh);
        RowPass<MinOf, true>(pDilated, pClosed, nWidth, nHeight, e.rw);
        ColumnPassInPlace<MinOf, true>(pClosed, nWidth, nHeight, e.rh);
    }
    REDEYE_MEMCPY_S(pImage, static_cast<size_t>(nPixels), pClosed, static_cast<size_t>(nPixels));
}
