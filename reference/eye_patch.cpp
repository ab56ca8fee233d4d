// Plain form of remove/eye_patch.cpp: the crop and the write-back one pixel
// at a time, with the frame clipping, narrowing and addressing of
// RedeyeRemove (luma of (x, y) at LumaOffset, its block's chroma pair at
// ChromaOffset).
#include <cstdint>

#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "reference/plain_forms.h"
#include "remove/redeye_remove.h"

namespace plain {

void CropImage(RedeyeRemove& r, const unsigned char* pYUV420NV12, int32_t nPitch, unsigned char* pEyeYuv,
               const SEyeBox& eyeBox)
{
    if (pYUV420NV12 == nullptr || pEyeYuv == nullptr) {
        REDEYE_LOGE(kNullPointer);
        return;
    }
    // The whole box, its last row and column included.
    const auto area = r.ClipToFrame(eyeBox, static_cast<int64_t>(static_cast<int32_t>(eyeBox.bottom)) + 1,
                                    static_cast<int64_t>(static_cast<int32_t>(eyeBox.right)) + 1);
    r.NarrowToPitch(nPitch);
    const int64_t nPatchWidth = area.colEnd - area.firstCol;
    for (int32_t y = area.firstRow; y < area.rowEnd; ++y) {
        for (int32_t x = area.firstCol; x < area.colEnd; ++x) {
            unsigned char* pPixel = pEyeYuv + kPatchPixelBytes * ((y - area.firstRow) * nPatchWidth + (x - area.firstCol));
            const unsigned char* pChroma = pYUV420NV12 + r.ChromaOffset(x, y);
            pPixel[kCb] = pChroma[0];
            pPixel[kCr] = pChroma[1];
            pPixel[kY] = pYUV420NV12[r.LumaOffset(x, y)];
        }
    }
}

void FixImage(RedeyeRemove& r, unsigned char* pYUV420NV12, int32_t nPitch, const unsigned char* pEyeYuv,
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
    // The box up to, not including, its last row and column; the patch rows
    // are as long as the crop wrote them, the evened box width.
    const auto area = r.ClipToFrame(eyeBox, static_cast<int32_t>(eyeBox.bottom), static_cast<int32_t>(eyeBox.right));
    r.NarrowToPitch(nPitch);
    const int32_t nPatchWidth = static_cast<int32_t>(eyeBox.right - eyeBox.left + 1u);
    // Luma, then the block's chroma, pixel by pixel.
    for (int32_t y = area.firstRow; y < area.rowEnd; ++y) {
        for (int32_t x = area.firstCol; x < area.colEnd; ++x) {
            const unsigned char* pPixel =
                pEyeYuv + kPatchPixelBytes * (static_cast<int64_t>(y - area.firstRow) * nPatchWidth + (x - area.firstCol));
            pYUV420NV12[r.LumaOffset(x, y)] = pPixel[kY];
            FixImageCbCr(r, x, y, nPatchWidth, pPixel, pYUV420NV12);
        }
    }
}

void FixImageCbCr(const RedeyeRemove& r, int32_t x, int32_t y, int32_t nPatchWidth, const unsigned char* pLine2,
                  unsigned char* pLine1)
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
    // The darkest of P0 (pLine2), P1 right of it, P2 below it and P3 below
    // right; on equal luma the earlier one.
    const int64_t nRowBytes = static_cast<int64_t>(kPatchPixelBytes) * nPatchWidth;
    const unsigned char* block[4] = {pLine2, pLine2 + kPatchPixelBytes, pLine2 + nRowBytes,
                                     pLine2 + nRowBytes + kPatchPixelBytes};
    const unsigned char* chosen = block[0];
    for (const unsigned char* p : block) {
        if (p[kY] < chosen[kY]) {
            chosen = p;
        }
    }
    // The pair the crop read (for an odd pitch too).
    unsigned char* pChroma = pLine1 + r.ChromaOffset(x, y);
    pChroma[0] = chosen[kCb];
    pChroma[1] = chosen[kCr];
}

}  // namespace plain
