// Moving pixels between the caller's NV12 frame and the detector's eye patch.
#include <algorithm>

#include "log/redeye_log.h"
#include "remove/redeye_remove.h"

namespace {

constexpr int kPatchBytes = 3;  // Cb, Cr, Y
constexpr int kCb = 0;
constexpr int kCr = 1;
constexpr int kY = 2;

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
        for (int32_t x = firstCol; x <= lastCol; ++x, pPixel += kPatchBytes) {
            const unsigned char* pChroma = pYUV420NV12 + ChromaOffset(x, y);
            pPixel[kY] = pYUV420NV12[LumaOffset(x, y)];
            pPixel[kCb] = pChroma[0];
            pPixel[kCr] = pChroma[1];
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
    for (int32_t y = firstRow; y < rowEnd; ++y) {
        for (int32_t x = firstCol; x < colEnd; ++x) {
            const unsigned char* pPixel =
                pEyeYuv + kPatchBytes * (static_cast<int64_t>(y - firstRow) * nPatchWidth + (x - firstCol));
            pYUV420NV12[LumaOffset(x, y)] = pPixel[kY];
            FixImageCbCr(x, y, nPatchWidth, pPixel, pYUV420NV12);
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
    // The darkest of the block's four pixels gives the block its chroma; on
    // equal luma the earlier of P0, P1, P2, P3 wins.
    const unsigned char* p0 = pLine2;
    const unsigned char* p1 = pLine2 + kPatchBytes;
    const unsigned char* p2 = pLine2 + static_cast<int64_t>(kPatchBytes) * nPatchWidth;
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
    // The pair the crop read (for an odd pitch too).
    unsigned char* pChroma = pLine1 + ChromaOffset(x, y);
    pChroma[0] = chosen[kCb];
    pChroma[1] = chosen[kCr];
}
