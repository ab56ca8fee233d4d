// Moving pixels between the caller's NV12 frame and the detector's eye patch.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "log/redeye_log.h"
#include "remove/redeye_remove.h"

namespace {

constexpr int kPatchBytes = 3;  // Cb, Cr, Y
constexpr int kCb = 0;
constexpr int kCr = 1;
constexpr int kY = 2;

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
    const unsigned char* p1 = pP0 + kPatchBytes;
    const unsigned char* p2 = pP0 + nPatchRowBytes;
    const unsigned char* p3 = p2 + kPatchBytes;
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

// The eight bytes of nValue, lowest first, at pOut.
inline void StoreLittleEndian(uint64_t nValue, unsigned char* pOut)
{
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
    std::memcpy(pOut, &nValue, sizeof(nValue));
#else
    for (size_t i = 0; i < sizeof(nValue); ++i) {
        pOut[i] = static_cast<unsigned char>(nValue >> (8 * i));
    }
#endif
}

inline void StoreLittleEndian32(uint32_t nValue, unsigned char* pOut)
{
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
    std::memcpy(pOut, &nValue, sizeof(nValue));
#else
    for (size_t i = 0; i < sizeof(nValue); ++i) {
        pOut[i] = static_cast<unsigned char>(nValue >> (8 * i));
    }
#endif
}

// The four bytes at p, the first lowest.
inline uint32_t LoadLittleEndian32(const unsigned char* p)
{
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
    uint32_t nValue = 0;
    std::memcpy(&nValue, p, sizeof(nValue));
    return nValue;
#else
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
#endif
}

}  // namespace

int64_t RedeyeRemove::LumaOffset(int32_t x, int32_t y) const
{
    return static_cast<int64_t>(y) * m_nPitch + x;
}

int64_t RedeyeRemove::ChromaOffset(int32_t x, int32_t y) const
{
    return static_cast<int64_t>(m_nWidth) * m_nHeight + static_cast<int64_t>(y / 2) * m_nPitch + (x & ~1);
}

void RedeyeRemove::CropImage(const unsigned char* pYUV420NV12, int32_t nPitch, unsigned char* pEyeYuv,
                             const SEyeBox& eyeBox)
{
    if (pYUV420NV12 == nullptr || pEyeYuv == nullptr) {
        REDEYE_LOGE(kNullPointer);
        return;
    }
    const int32_t nWidth = m_nWidth;
    m_nWidth = std::min(m_nWidth, nPitch);
    const int32_t firstRow = std::max(static_cast<int32_t>(eyeBox.top), 0);
    const int32_t lastRow = std::min(static_cast<int32_t>(eyeBox.bottom), m_nHeight - 1);
    const int32_t firstCol = std::max(static_cast<int32_t>(eyeBox.left), 0);
    const int32_t lastCol = std::min(static_cast<int32_t>(eyeBox.right), nWidth - 1);
    if (firstRow > lastRow) {
        return;
    }
    const int64_t rowBytes = static_cast<int64_t>(kPatchBytes) * (lastCol - firstCol + 1);
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        unsigned char* pPixel = pEyeYuv + (y - firstRow) * rowBytes;
        // The frame addressing of this row: luma at LumaOffset(0, y), chroma
        // pairs at ChromaOffset(0, y) plus the even column.
        const unsigned char* pLumaRow = pYUV420NV12 + LumaOffset(0, y);
        const unsigned char* pChromaRow = pYUV420NV12 + ChromaOffset(0, y);
        int32_t x = firstCol;
        if ((x & 1) != 0 && x <= lastCol) {
            CropPixel(pLumaRow[x], pChromaRow + (x & ~1), pPixel);
            ++x;
            pPixel += kPatchBytes;
        }
        // Two chroma pairs at a time: four luma and four chroma bytes in,
        // the four pixels' twelve bytes out in an eight- and a four-byte store.
        for (; x + 3 <= lastCol; x += 4, pPixel += 4 * kPatchBytes) {
            const uint32_t nChroma = LoadLittleEndian32(pChromaRow + x);
            const uint32_t nLuma = LoadLittleEndian32(pLumaRow + x);
            const uint64_t nPair0 = nChroma & 0xFFFFu;
            const uint64_t nPair1 = nChroma >> 16;
            const uint64_t nFirst = nPair0 | (static_cast<uint64_t>(nLuma & 0xFFu) << 16) | (nPair0 << 24) |
                                    (static_cast<uint64_t>((nLuma >> 8) & 0xFFu) << 40) | (nPair1 << 48);
            const uint32_t nSecond = ((nLuma >> 16) & 0xFFu) | (static_cast<uint32_t>(nPair1) << 8) |
                                     ((nLuma >> 24) << 24);
            StoreLittleEndian(nFirst, pPixel);
            StoreLittleEndian32(nSecond, pPixel + 8);
        }
        // The two pixels of a chroma pair at a time: their six bytes go out in
        // one eight-byte store while at least one more pixel of the row
        // follows (whose store then rewrites the two extra bytes).
        for (; x + 2 <= lastCol; x += 2, pPixel += 2 * kPatchBytes) {
            const uint64_t nCb = pChromaRow[x];
            const uint64_t nCr = pChromaRow[x + 1];
            const uint64_t nPair = nCb | (nCr << 8) | (static_cast<uint64_t>(pLumaRow[x]) << 16) | (nCb << 24) |
                                   (nCr << 32) | (static_cast<uint64_t>(pLumaRow[x + 1]) << 40);
            StoreLittleEndian(nPair, pPixel);
        }
        for (; x < lastCol; x += 2, pPixel += 2 * kPatchBytes) {
            CropPixel(pLumaRow[x], pChromaRow + x, pPixel);
            CropPixel(pLumaRow[x + 1], pChromaRow + x, pPixel + kPatchBytes);
        }
        if (x == lastCol) {
            CropPixel(pLumaRow[x], pChromaRow + x, pPixel);
        }
    }
}

void RedeyeRemove::FixImage(unsigned char* pYUV420NV12, int32_t nPitch, unsigned char* pEyeYuv,
                            const SEyeBox& eyeBox)
{
    if (pYUV420NV12 == nullptr) {
        REDEYE_LOG_NULL("pYUV420NV12");
        return;
    }
    if (pEyeYuv == nullptr) {
        REDEYE_LOG_NULL("pEyeYuv");
        return;
    }
    const int32_t firstRow = std::max(static_cast<int32_t>(eyeBox.top), 0);
    const int32_t firstCol = std::max(static_cast<int32_t>(eyeBox.left), 0);
    const int32_t rowEnd = std::min(static_cast<int32_t>(eyeBox.bottom), m_nHeight);
    const int32_t colEnd = std::min(static_cast<int32_t>(eyeBox.right), m_nWidth);
    m_nWidth = std::min(m_nWidth, nPitch);
    if (rowEnd <= firstRow) {
        return;
    }
    // The patch rows are as long as the crop wrote them: the evened box width.
    const int32_t nPatchWidth = static_cast<int32_t>(eyeBox.right - eyeBox.left + 1u);
    // Pixel by pixel, luma then chroma, so that the frame's bytes are written
    // in the same order whatever the pitch; chroma is written only for even
    // columns of even rows, the top-left pixels of the 2 x 2 blocks.
    for (int32_t y = firstRow; y < rowEnd; ++y) {
        const unsigned char* pPixel = pEyeYuv + kPatchBytes * static_cast<int64_t>(y - firstRow) * nPatchWidth;
        unsigned char* pLumaRow = pYUV420NV12 + LumaOffset(0, y);
        if ((y & 1) != 0) {
            // Luma only: eight pixels' bytes gathered into one store.
            int32_t x = firstCol;
            for (; x + 8 <= colEnd; x += 8, pPixel += 8 * kPatchBytes) {
                uint64_t nEight = 0;
                for (int k = 0; k < 8; ++k) {
                    nEight |= static_cast<uint64_t>(pPixel[kPatchBytes * k + kY]) << (8 * k);
                }
                StoreLittleEndian(nEight, pLumaRow + x);
            }
            for (; x < colEnd; ++x, pPixel += kPatchBytes) {
                pLumaRow[x] = pPixel[kY];
            }
            continue;
        }
        // What FixImageCbCr writes for the even columns, at the row's chroma
        // pairs (the pointers here are never null).
        unsigned char* pChromaRow = pYUV420NV12 + ChromaOffset(0, y);
        const int64_t nPatchRowBytes = static_cast<int64_t>(kPatchBytes) * nPatchWidth;
        int32_t x = firstCol;
        if ((x & 1) != 0 && x < colEnd) {
            pLumaRow[x] = pPixel[kY];
            ++x;
            pPixel += kPatchBytes;
        }
        // An even column and the odd one after it: luma, the block's chroma,
        // luma, as the pixel-by-pixel order writes them.
        for (; x + 1 < colEnd; x += 2, pPixel += 2 * kPatchBytes) {
            pLumaRow[x] = pPixel[kY];
            const unsigned char* pChosen = DarkestOfBlock(pPixel, nPatchRowBytes);
            pChromaRow[x] = pChosen[kCb];
            pChromaRow[x + 1] = pChosen[kCr];
            pLumaRow[x + 1] = pPixel[kPatchBytes + kY];
        }
        if (x < colEnd) {
            pLumaRow[x] = pPixel[kY];
            const unsigned char* pChosen = DarkestOfBlock(pPixel, nPatchRowBytes);
            pChromaRow[x] = pChosen[kCb];
            pChromaRow[x + 1] = pChosen[kCr];
        }
    }
}

void RedeyeRemove::FixImageCbCr(int32_t x, int32_t y, int32_t nPatchWidth, const unsigned char* pLine2,
                                unsigned char* pLine1) const
{
    if (pLine1 == nullptr) {
        REDEYE_LOG_NULL("pLine1");
        return;
    }
    if (pLine2 == nullptr) {
        REDEYE_LOG_NULL("pLine2");
        return;
    }
    if ((x & 1) != 0 || (y & 1) != 0) {
        return;
    }
    const unsigned char* chosen = DarkestOfBlock(pLine2, static_cast<int64_t>(kPatchBytes) * nPatchWidth);
    // The pair the crop read (for an odd pitch too).
    unsigned char* pChroma = pLine1 + ChromaOffset(x, y);
    pChroma[0] = chosen[kCb];
    pChroma[1] = chosen[kCr];
}
