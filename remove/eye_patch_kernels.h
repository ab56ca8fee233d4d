// The kernels of the crop and the write-back, for eye_patch.cpp only (file-local, in an unnamed namespace): the
// pixel forms and the sixteen-pixel steps on vectors between the NV12 frame and the eye patch.
#ifndef REDEYE_REMOVE_EYE_PATCH_KERNELS_H
#define REDEYE_REMOVE_EYE_PATCH_KERNELS_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/lanes.h"
#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "remove/redeye_remove.h"

namespace {

// One patch pixel from its luma byte and its block's chroma pair.
inline void CropPixel(unsigned char nLuma, const unsigned char* pChroma, unsigned char* pPixel)
{
    pPixel[kY] = nLuma;
    pPixel[kCb] = pChroma[0];
    pPixel[kCr] = pChroma[1];
}

// The darkest of a 2 x 2 block's four patch pixels, which gives the block its
// chroma: P0 at pP0, P1 right of it, P2 below it, P3 below right; on equal
// luma the earlier of P0, P1, P2, P3 wins.
inline const unsigned char* DarkestOfBlock(const unsigned char* pP0, int64_t nPatchRowBytes)
{
    const unsigned char* p0 = pP0;
    const unsigned char* p1 = pP0 + kPatchPixelBytes;
    const unsigned char* p2 = pP0 + nPatchRowBytes;
    const unsigned char* p3 = p2 + kPatchPixelBytes;
    const unsigned char* chosen = p0;
    if (p1[kY] < p0[kY]) {
        chosen = p1;
    }
    if (p2[kY] < std::min(p0[kY], p1[kY])) {
        chosen = p2;
    }
    if (p3[kY] < std::min({p0[kY], p1[kY], p2[kY]})) {
        chosen = p3;
    }
    return chosen;
}

// The bytes of nValue (a uint64_t or uint32_t), lowest first, at pOut.
template <class T>
inline void StoreLittleEndian(T nValue, unsigned char* pOut)
{
    if (kLittleEndian) {
        std::memcpy(pOut, &nValue, sizeof(nValue));
        return;
    }
    for (size_t i = 0; i < sizeof(nValue); ++i) {
        pOut[i] = static_cast<unsigned char>(nValue >> (8 * i));
    }
}

// The four bytes at p, the first lowest.
inline uint32_t LoadLittleEndian32(const unsigned char* p)
{
    if (kLittleEndian) {
        uint32_t nValue = 0;
        std::memcpy(&nValue, p, sizeof(nValue));
        return nValue;
    }
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// ---------------------------------------------------------------------------
// Sixteen pixels a step, in 16-byte vectors (base/lanes.h; on x86-64 word and
// dword unpacks, 8- and 16-byte loads and stores).
//
// The two patch pixels 2k, 2k + 1 over one frame chroma pair are six bytes,
// a triple of little-endian words:
//   word 0  Cb, Cr of pixel 2k           (in the frame: the pair itself)
//   word 1  Y of pixel 2k | Cb of pixel 2k + 1 << 8
//   word 2  Cr of pixel 2k + 1 | Y of pixel 2k + 1 << 8
// A step of sixteen pixels is eight triples, and the vectors below hold the
// eight words 0, the eight words 1 and the eight words 2 of a step (the
// "planes"), which the frame side reads or writes with word operations. The
// patch side is a transpose of the planes. Every lane is computed alone, so
// a step gives exactly the bytes of the pixel-by-pixel forms.

constexpr bool kVectorSteps = kLittleEndian;  // the words above are the bytes' little-endian pairs
constexpr int32_t kStepPixels = 16;
constexpr int64_t kTripleBytes = 2 * kPatchPixelBytes;

inline DwordVector AsDwords(const WordVector& v)
{
    return reinterpret_cast<DwordVector>(v);
}

inline QwordVector AsQwords(const WordVector& v)
{
    return reinterpret_cast<QwordVector>(v);
}

template <typename Vector>
inline WordVector AsWords(const Vector& v)
{
    return reinterpret_cast<WordVector>(v);
}

// The elements of the low (high) halves of a and b, alternately: a0 b0 a1 b1 ...
inline WordVector InterleaveLow(const WordVector& a, const WordVector& b)
{
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
}

inline WordVector InterleaveHigh(const WordVector& a, const WordVector& b)
{
    return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}

inline DwordVector InterleaveLow(const DwordVector& a, const DwordVector& b)
{
    return __builtin_shufflevector(a, b, 0, 4, 1, 5);
}

inline DwordVector InterleaveHigh(const DwordVector& a, const DwordVector& b)
{
    return __builtin_shufflevector(a, b, 2, 6, 3, 7);
}

// The 64-bit lanes i of a and j of b.
template <int i, int j>
inline WordVector Lanes(const WordVector& a, const WordVector& b)
{
    return AsWords(__builtin_shufflevector(AsQwords(a), AsQwords(b), i, 2 + j));
}

// Dwords 1, 2, 3, 3 of a.
inline DwordVector ShiftDownOneDword(const DwordVector& a)
{
    return __builtin_shufflevector(a, a, 1, 2, 3, 3);
}

const WordVector kLowBytes = WordVector{} + static_cast<uint16_t>(0x00FF);
const WordVector kHighBytes = WordVector{} + static_cast<uint16_t>(0xFF00);

// Crop: sixteen frame pixels from an even column, luma at pLuma and their
// eight chroma pairs at pChroma, as the 48 patch bytes at pPixel. Each triple
// goes out as the low six bytes of a 64-bit lane in one 8-byte store, whose
// two further bytes the next triple's store overwrites; past the last triple
// they land on the patch pixel after the step, so that a step with no pixel
// after it (bExactEnd) stores its last triple's six bytes alone.
inline void CropSixteen(const unsigned char* pLuma, const unsigned char* pChroma, unsigned char* pPixel,
                        bool bExactEnd)
{
    const WordVector pairs = LoadVector<WordVector>(pChroma);  // the words 0
    const WordVector luma = LoadVector<WordVector>(pLuma);     // Y of 2k | Y of 2k + 1 << 8
    const WordVector word1 = (luma & kLowBytes) | (pairs << 8);
    const WordVector word2 = (pairs >> 8) | (luma & kHighBytes);
    // Words 0 and 1 side by side, word 2 twice (the copy fills the spare
    // word), then both dwords of a triple side by side: triple k in lane k.
    const DwordVector low01 = AsDwords(InterleaveLow(pairs, word1));
    const DwordVector high01 = AsDwords(InterleaveHigh(pairs, word1));
    const DwordVector low22 = AsDwords(InterleaveLow(word2, word2));
    const DwordVector high22 = AsDwords(InterleaveHigh(word2, word2));
    const QwordVector lanes[4] = {
        reinterpret_cast<QwordVector>(InterleaveLow(low01, low22)),
        reinterpret_cast<QwordVector>(InterleaveHigh(low01, low22)),
        reinterpret_cast<QwordVector>(InterleaveLow(high01, high22)),
        reinterpret_cast<QwordVector>(InterleaveHigh(high01, high22)),
    };
    for (int k = 0; k < 4; ++k) {
        const uint64_t n0 = lanes[k][0];
        std::memcpy(pPixel + (2 * k) * kTripleBytes, &n0, sizeof(n0));
        if (k < 3) {
            const uint64_t n1 = lanes[k][1];
            std::memcpy(pPixel + (2 * k + 1) * kTripleBytes, &n1, sizeof(n1));
        }
    }
    const uint64_t nLast = lanes[3][1];
    if (bExactEnd) {
        std::memcpy(pPixel + 7 * kTripleBytes, &nLast, kTripleBytes);
    } else {
        std::memcpy(pPixel + 7 * kTripleBytes, &nLast, sizeof(nLast));
    }
}

// Calls step(nCol) for the sixteen-pixel steps of a row part from the even
// column x to colEnd; a rest of two or more pixels is covered by one more
// step that ends at the last even column's block (some pixels are handled a
// second time). Returns the column after the steps: x itself when not even
// one step fits, so that the pixel-by-pixel tail goes on from there.
template <class Step>
int32_t SixteenPixelSteps(int32_t x, int32_t colEnd, const Step& step)
{
    if (x + kStepPixels > colEnd) {
        return x;
    }
    for (; x + kStepPixels <= colEnd; x += kStepPixels) {
        step(x);
    }
    if (x + 1 < colEnd) {
        x = (colEnd - kStepPixels) & ~1;
        step(x);
        x += kStepPixels;
    }
    return x;
}

// One patch row of the crop: the frame columns firstCol..lastCol of the luma
// row at pLumaRow, each with its chroma pair from the row at pChromaRow (at
// the even column), as the patch pixels at pPixel. bLastRow: no patch row
// follows.
void CropRow(const unsigned char* pLumaRow, const unsigned char* pChromaRow, int32_t firstCol, int32_t lastCol,
             unsigned char* pPixel, bool bLastRow)
{
    int32_t x = firstCol;
    if ((x & 1) != 0 && x <= lastCol) {
        CropPixel(pLumaRow[x], pChromaRow + (x & ~1), pPixel);
        ++x;
        pPixel += kPatchPixelBytes;
    }
    // Sixteen pixels a step; a rest of two or more pixels is covered by one
    // more step that ends at the row's last pair, which copies some pixels a
    // second time, unchanged (the frame is only read here). The pixel after
    // a step is written after it: by the next step, by the single pixel left
    // or as the next row's first pixel; only the patch's last step has none.
    if (kVectorSteps) {
        unsigned char* const pRow = pPixel - kPatchPixelBytes * static_cast<int64_t>(x - firstCol);
        x = SixteenPixelSteps(x, lastCol + 1, [&](int32_t nCol) {
            CropSixteen(pLumaRow + nCol, pChromaRow + nCol,
                        pRow + kPatchPixelBytes * static_cast<int64_t>(nCol - firstCol),
                        bLastRow && nCol + kStepPixels - 1 == lastCol);
        });
        pPixel = pRow + kPatchPixelBytes * static_cast<int64_t>(x - firstCol);
    }
    // Two chroma pairs at a time: four luma and four chroma bytes in,
    // the four pixels' twelve bytes out in an eight- and a four-byte store.
    for (; x + 3 <= lastCol; x += 4, pPixel += 4 * kPatchPixelBytes) {
        const uint32_t nChroma = LoadLittleEndian32(pChromaRow + x);
        const uint32_t nLuma = LoadLittleEndian32(pLumaRow + x);
        const uint64_t nPair0 = nChroma & 0xFFFFu;
        const uint64_t nPair1 = nChroma >> 16;
        const uint64_t nFirst = nPair0 | (static_cast<uint64_t>(nLuma & 0xFFu) << 16) | (nPair0 << 24) |
                                (static_cast<uint64_t>((nLuma >> 8) & 0xFFu) << 40) | (nPair1 << 48);
        const uint32_t nSecond = ((nLuma >> 16) & 0xFFu) | (static_cast<uint32_t>(nPair1) << 8) |
                                 ((nLuma >> 24) << 24);
        StoreLittleEndian(nFirst, pPixel);
        StoreLittleEndian(nSecond, pPixel + 8);
    }
    // The two pixels of a chroma pair at a time: their six bytes go out in
    // one eight-byte store while at least one more pixel of the row
    // follows (whose store then rewrites the two extra bytes).
    for (; x + 2 <= lastCol; x += 2, pPixel += 2 * kPatchPixelBytes) {
        const uint64_t nCb = pChromaRow[x];
        const uint64_t nCr = pChromaRow[x + 1];
        const uint64_t nPair = nCb | (nCr << 8) | (static_cast<uint64_t>(pLumaRow[x]) << 16) | (nCb << 24) |
                               (nCr << 32) | (static_cast<uint64_t>(pLumaRow[x + 1]) << 40);
        StoreLittleEndian(nPair, pPixel);
    }
    for (; x < lastCol; x += 2, pPixel += 2 * kPatchPixelBytes) {
        CropPixel(pLumaRow[x], pChromaRow + x, pPixel);
        CropPixel(pLumaRow[x + 1], pChromaRow + x, pPixel + kPatchPixelBytes);
    }
    if (x == lastCol) {
        CropPixel(pLumaRow[x], pChromaRow + x, pPixel);
    }
}

// Write-back: the three planes of the sixteen patch pixels at pPixel, the
// eight triples in the order 0 2 4 6 1 3 5 7 (InNaturalOrder restores 0..7).
// Four 16-byte loads at the even triples hold two triples each in their low
// twelve bytes; the last is loaded four bytes early, so that no byte past the
// step's 48 is read. A word unpack pairs the words of triples i and i + 2, a
// dword unpack of those pairs gathers the halves of the planes.
struct Planes {
    WordVector w0;
    WordVector w1;
    WordVector w2;
};

inline Planes SplitSixteen(const unsigned char* pPixel)
{
    const WordVector v0 = LoadVector<WordVector>(pPixel);                     // triples 0 1
    const WordVector v1 = LoadVector<WordVector>(pPixel + 2 * kTripleBytes);  // triples 2 3
    const WordVector v2 = LoadVector<WordVector>(pPixel + 4 * kTripleBytes);  // triples 4 5
    // triples 6 7
    const WordVector v3 = AsWords(ShiftDownOneDword(AsDwords(LoadVector<WordVector>(pPixel + 6 * kTripleBytes - 4))));
    // Words 0, 1, 2 of triple 2j (position 0) and triple 2j + 1 (position 1):
    // t0 = 0.0 2.0 0.1 2.1 0.2 2.2 1.0 3.0, t1 = 1.1 3.1 1.2 3.2 (triple.word).
    const DwordVector t0 = AsDwords(InterleaveLow(v0, v1));
    const DwordVector t1 = AsDwords(InterleaveHigh(v0, v1));
    const DwordVector t2 = AsDwords(InterleaveLow(v2, v3));
    const DwordVector t3 = AsDwords(InterleaveHigh(v2, v3));
    const WordVector e0 = AsWords(InterleaveLow(t0, t2));   // words 0 of 0 2 4 6, words 1 of 0 2 4 6
    const WordVector e1 = AsWords(InterleaveHigh(t0, t2));  // words 2 of 0 2 4 6, words 0 of 1 3 5 7
    const WordVector e2 = AsWords(InterleaveLow(t1, t3));   // words 1 of 1 3 5 7, words 2 of 1 3 5 7
    return {Lanes<0, 1>(e0, e1), Lanes<1, 0>(e0, e2), Lanes<0, 1>(e1, e2)};
}

// Triples in the order 0 2 4 6 1 3 5 7 back in the order 0..7.
inline WordVector InNaturalOrder(const WordVector& v)
{
    return InterleaveLow(v, Lanes<1, 1>(v, v));
}

// The sixteen luma bytes of the pixels (in the planes' order of triples).
inline WordVector LumaOfSixteen(const Planes& planes)
{
    return (planes.w1 & kLowBytes) | (planes.w2 & kHighBytes);
}

inline WordVector Select(const WordVector& mask, const WordVector& ifSet, const WordVector& otherwise)
{
    return otherwise ^ ((ifSet ^ otherwise) & mask);
}

// The chroma pairs of the eight blocks of two patch rows: DarkestOfBlock per
// 16-bit lane. The luma values are 0..255, so signed word comparisons and
// minima order them as bytes; each replacement takes the later pixel only
// when it is strictly darker than all before it, as there.
inline WordVector DarkestOfEightBlocks(const Planes& top, const Planes& bottom)
{
    const auto y0 = reinterpret_cast<SignedWordVector>(top.w1 & kLowBytes);
    const auto y1 = reinterpret_cast<SignedWordVector>(top.w2 >> 8);
    const auto y2 = reinterpret_cast<SignedWordVector>(bottom.w1 & kLowBytes);
    const auto y3 = reinterpret_cast<SignedWordVector>(bottom.w2 >> 8);
    const WordVector c1 = (top.w1 >> 8) | (top.w2 << 8);
    const WordVector c3 = (bottom.w1 >> 8) | (bottom.w2 << 8);
    const SignedWordVector min01 = (y1 < y0) ? y1 : y0;
    const SignedWordVector min012 = (y2 < min01) ? y2 : min01;
    WordVector chosen = Select(reinterpret_cast<WordVector>(y1 < y0), c1, top.w0);
    chosen = Select(reinterpret_cast<WordVector>(y2 < min01), bottom.w0, chosen);
    return Select(reinterpret_cast<WordVector>(y3 < min012), c3, chosen);
}

// FixImage's writes when no frame byte is written twice: luma at columns
// firstCol..colEnd - 1 of rows firstRow..rowEnd - 1, chroma pairs at the even
// columns of the even rows. Then the order of the writes leaves no trace, and
// the rows may be written two at a time and by whole vectors. That holds when
// neither the luma rows nor the chroma rows reach into each other (their
// spans are at most a pitch) and the luma bytes all lie below or all above
// the chroma bytes (the patch is the detector's memory, apart from the
// frame). Boxes for which it does not hold (luma rows longer than the pitch,
// a chroma plane that starts among the box's rows) take the pixel-by-pixel
// order. Nothing to write counts as not distinct, too.
bool WritesAreDistinct(int64_t firstRow, int64_t rowEnd, int64_t firstCol, int64_t colEnd, int64_t nPitch,
                       int64_t nChromaBase)
{
    if (firstRow >= rowEnd || firstCol >= colEnd || colEnd - firstCol > nPitch) {
        return false;
    }
    const int64_t lumaBegin = firstRow * nPitch + firstCol;
    const int64_t lumaEnd = (rowEnd - 1) * nPitch + colEnd;
    const int64_t firstBlockRow = (firstRow + 1) / 2;
    const int64_t lastBlockRow = (rowEnd - 1) / 2;
    const int64_t firstPair = firstCol + (firstCol & 1);
    const int64_t lastPair = (colEnd - 1) & ~int64_t{1};
    if (firstBlockRow > lastBlockRow || firstPair > lastPair) {
        return true;  // luma only
    }
    if (lastPair + 2 - firstPair > nPitch) {
        return false;
    }
    const int64_t chromaBegin = nChromaBase + firstBlockRow * nPitch + firstPair;
    const int64_t chromaEnd = nChromaBase + lastBlockRow * nPitch + lastPair + 2;
    return lumaEnd <= chromaBegin || chromaEnd <= lumaBegin;
}

// One block row of distinct writes: the luma of the patch row at pPixel
// (frame column firstCol) into pLuma0, that of the patch row below into
// pLuma1 unless it is null (the box's last row is even), and each block's
// chroma pair into pChroma, for the frame columns firstCol..colEnd - 1
// (firstCol < colEnd). Sixteen pixels a step from the first even column; a
// rest of two or more pixels is covered by one more step that ends at the
// last even column's block, which writes some bytes a second time with the
// same values.
void FixBlockRow(const unsigned char* pPixel, int64_t nPatchRowBytes, unsigned char* pLuma0, unsigned char* pLuma1,
                 unsigned char* pChroma, int32_t firstCol, int32_t colEnd)
{
    const unsigned char* const pFirst = pPixel;
    int32_t x = firstCol;
    if ((x & 1) != 0) {
        pLuma0[x] = pPixel[kY];
        if (pLuma1 != nullptr) {
            pLuma1[x] = pPixel[nPatchRowBytes + kY];
        }
        ++x;
        pPixel += kPatchPixelBytes;
    }
    auto step = [&](int32_t nCol) {
        const unsigned char* const pStep = pFirst + kPatchPixelBytes * static_cast<int64_t>(nCol - firstCol);
        const Planes top = SplitSixteen(pStep);
        const Planes bottom = SplitSixteen(pStep + nPatchRowBytes);
        StoreVector(pLuma0 + nCol, InNaturalOrder(LumaOfSixteen(top)));
        if (pLuma1 != nullptr) {
            StoreVector(pLuma1 + nCol, InNaturalOrder(LumaOfSixteen(bottom)));
        }
        StoreVector(pChroma + nCol, InNaturalOrder(DarkestOfEightBlocks(top, bottom)));
    };
    x = SixteenPixelSteps(x, colEnd, step);
    pPixel = pFirst + kPatchPixelBytes * static_cast<int64_t>(x - firstCol);
    for (; x < colEnd; ++x, pPixel += kPatchPixelBytes) {
        pLuma0[x] = pPixel[kY];
        if ((x & 1) == 0) {
            const unsigned char* pChosen = DarkestOfBlock(pPixel, nPatchRowBytes);
            pChroma[x] = pChosen[kCb];
            pChroma[x + 1] = pChosen[kCr];
        }
        if (pLuma1 != nullptr) {
            pLuma1[x] = pPixel[nPatchRowBytes + kY];
        }
    }
}

// A row of distinct writes without chroma (an odd first row): its luma only.
void FixLumaRow(const unsigned char* pPixel, unsigned char* pLuma, int32_t firstCol, int32_t colEnd)
{
    const unsigned char* const pFirst = pPixel;
    int32_t x = firstCol;
    if ((x & 1) != 0) {
        pLuma[x] = pPixel[kY];
        ++x;
        pPixel += kPatchPixelBytes;
    }
    auto step = [&](int32_t nCol) {
        const Planes planes = SplitSixteen(pFirst + kPatchPixelBytes * static_cast<int64_t>(nCol - firstCol));
        StoreVector(pLuma + nCol, InNaturalOrder(LumaOfSixteen(planes)));
    };
    x = SixteenPixelSteps(x, colEnd, step);
    pPixel = pFirst + kPatchPixelBytes * static_cast<int64_t>(x - firstCol);
    for (; x < colEnd; ++x, pPixel += kPatchPixelBytes) {
        pLuma[x] = pPixel[kY];
    }
}

}  // namespace

#endif
