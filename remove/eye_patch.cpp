// Moving pixels between the caller's NV12 frame and the detector's eye patch:
// the crop (CropImage) and the write-back (FixImage). Their kernels are in
// eye_patch_kernels.h.
//
// Fast forms and the plain forms they match (reference/eye_patch.cpp),
// checked by tests/remove/eye_patch_equivalence_test.cpp:
//   CropImage (sixteen pixels a step)                 plain::CropImage
//   FixImage (two patch rows, sixteen pixels a step)  plain::FixImage
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/lanes.h"
#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "reference/plain_forms.h"
#include "remove/eye_patch_kernels.h"
#include "remove/redeye_remove.h"

int64_t RedeyeRemove::LumaOffset(int32_t x, int32_t y) const
{
    return static_cast<int64_t>(y) * m_nPitch + x;
}

int64_t RedeyeRemove::ChromaOffset(int32_t x, int32_t y) const
{
    return static_cast<int64_t>(m_nWidth) * m_nHeight + static_cast<int64_t>(y / 2) * m_nPitch + (x & ~1);
}

RedeyeRemove::FrameArea RedeyeRemove::ClipToFrame(const SEyeBox& eyeBox, int64_t nRowEnd, int64_t nColEnd) const
{
    // The box's bounds are read as signed values, as the frame addressing
    // uses them.
    return {std::max(static_cast<int32_t>(eyeBox.top), 0), std::max(static_cast<int32_t>(eyeBox.left), 0),
            static_cast<int32_t>(std::min<int64_t>(nRowEnd, m_nHeight)),
            static_cast<int32_t>(std::min<int64_t>(nColEnd, m_nWidth))};
}

void RedeyeRemove::NarrowToPitch(int32_t nPitch)
{
    // Deliberately kept from the first version of this code: a pitch below
    // the width narrows the frame for this call and every later one, the
    // chroma plane included (ChromaOffset then starts it at the narrower
    // width times the height). Callers' frames have a pitch of at least the
    // width, so the narrowing never shows with them.
    m_nWidth = std::min(m_nWidth, nPitch);
}

void RedeyeRemove::CropImage(const unsigned char* pYUV420NV12, int32_t nPitch, unsigned char* pEyeYuv,
                             const SEyeBox& eyeBox)
{
    if (kPlainKernels) {
        plain::CropImage(*this, pYUV420NV12, nPitch, pEyeYuv, eyeBox);
        return;
    }
    if (pYUV420NV12 == nullptr || pEyeYuv == nullptr) {
        REDEYE_LOGE(kNullPointer);
        return;
    }
    // The whole box, its last row and column included.
    const FrameArea area = ClipToFrame(eyeBox, static_cast<int64_t>(static_cast<int32_t>(eyeBox.bottom)) + 1,
                                       static_cast<int64_t>(static_cast<int32_t>(eyeBox.right)) + 1);
    NarrowToPitch(nPitch);
    if (area.IsEmpty()) {
        return;
    }
    const int32_t lastRow = area.rowEnd - 1;
    const int32_t lastCol = area.colEnd - 1;
    const int64_t rowBytes = static_cast<int64_t>(kPatchPixelBytes) * (lastCol - area.firstCol + 1);
    for (int32_t y = area.firstRow; y <= lastRow; ++y) {
        // The frame addressing of this row: luma at LumaOffset(0, y), chroma
        // pairs at ChromaOffset(0, y) plus the even column.
        CropRow(pYUV420NV12 + LumaOffset(0, y), pYUV420NV12 + ChromaOffset(0, y), area.firstCol, lastCol,
                pEyeYuv + (y - area.firstRow) * rowBytes, y == lastRow);
    }
}

void RedeyeRemove::FixImage(unsigned char* pYUV420NV12, int32_t nPitch, unsigned char* pEyeYuv,
                            const SEyeBox& eyeBox)
{
    if (kPlainKernels) {
        plain::FixImage(*this, pYUV420NV12, nPitch, pEyeYuv, eyeBox);
        return;
    }
    if (pYUV420NV12 == nullptr) {
        REDEYE_LOG_NULL("pYUV420NV12");
        return;
    }
    if (pEyeYuv == nullptr) {
        REDEYE_LOG_NULL("pEyeYuv");
        return;
    }
    // Deliberately kept from the first version of this code: the write-back
    // ends before the box's last row and column (bottom and right are
    // inclusive), which therefore keep their frame bytes.
    const FrameArea area = ClipToFrame(eyeBox, static_cast<int32_t>(eyeBox.bottom), static_cast<int32_t>(eyeBox.right));
    NarrowToPitch(nPitch);
    if (area.IsEmpty()) {
        return;
    }
    const int32_t firstRow = area.firstRow;
    const int32_t firstCol = area.firstCol;
    const int32_t rowEnd = area.rowEnd;
    const int32_t colEnd = area.colEnd;
    // The patch rows are as long as the crop wrote them: the evened box width.
    const int32_t nPatchWidth = static_cast<int32_t>(eyeBox.right - eyeBox.left + 1u);
    const int64_t nPatchRowBytes = static_cast<int64_t>(kPatchPixelBytes) * nPatchWidth;
    if (kVectorSteps && WritesAreDistinct(firstRow, rowEnd, firstCol, colEnd, m_nPitch,
                                          static_cast<int64_t>(m_nWidth) * m_nHeight)) {
        // No byte is written twice: two patch rows (one chroma row) at a time.
        int32_t y = firstRow;
        if ((y & 1) != 0) {
            FixLumaRow(pEyeYuv, pYUV420NV12 + LumaOffset(0, y), firstCol, colEnd);
            ++y;
        }
        for (; y < rowEnd; y += 2) {
            const unsigned char* pPixel = pEyeYuv + nPatchRowBytes * (y - firstRow);
            unsigned char* pLuma1 = (y + 1 < rowEnd) ? pYUV420NV12 + LumaOffset(0, y + 1) : nullptr;
            FixBlockRow(pPixel, nPatchRowBytes, pYUV420NV12 + LumaOffset(0, y), pLuma1,
                        pYUV420NV12 + ChromaOffset(0, y), firstCol, colEnd);
        }
        return;
    }
    // Pixel by pixel, luma then chroma, so that the frame's bytes are written
    // in the same order whatever the pitch; chroma is written only for even
    // columns of even rows, the top-left pixels of the 2 x 2 blocks.
    for (int32_t y = firstRow; y < rowEnd; ++y) {
        const unsigned char* pPixel = pEyeYuv + kPatchPixelBytes * static_cast<int64_t>(y - firstRow) * nPatchWidth;
        unsigned char* pLumaRow = pYUV420NV12 + LumaOffset(0, y);
        if ((y & 1) != 0) {
            // Luma only: eight pixels' bytes gathered into one store.
            int32_t x = firstCol;
            for (; x + 8 <= colEnd; x += 8, pPixel += 8 * kPatchPixelBytes) {
                uint64_t nEight = 0;
                for (int k = 0; k < 8; ++k) {
                    nEight |= static_cast<uint64_t>(pPixel[kPatchPixelBytes * k + kY]) << (8 * k);
                }
                StoreLittleEndian(nEight, pLumaRow + x);
            }
            for (; x < colEnd; ++x, pPixel += kPatchPixelBytes) {
                pLumaRow[x] = pPixel[kY];
            }
            continue;
        }
        // What plain::FixImageCbCr writes for the even columns, at the row's chroma
        // pairs (the pointers here are never null).
        unsigned char* pChromaRow = pYUV420NV12 + ChromaOffset(0, y);
        int32_t x = firstCol;
        if ((x & 1) != 0 && x < colEnd) {
            pLumaRow[x] = pPixel[kY];
            ++x;
            pPixel += kPatchPixelBytes;
        }
        // An even column and the odd one after it: luma, the block's chroma,
        // luma, as the pixel-by-pixel order writes them.
        for (; x + 1 < colEnd; x += 2, pPixel += 2 * kPatchPixelBytes) {
            pLumaRow[x] = pPixel[kY];
            const unsigned char* pChosen = DarkestOfBlock(pPixel, nPatchRowBytes);
            pChromaRow[x] = pChosen[kCb];
            pChromaRow[x + 1] = pChosen[kCr];
            pLumaRow[x + 1] = pPixel[kPatchPixelBytes + kY];
        }
        if (x < colEnd) {
            pLumaRow[x] = pPixel[kY];
            const unsigned char* pChosen = DarkestOfBlock(pPixel, nPatchRowBytes);
            pChromaRow[x] = pChosen[kCb];
            pChromaRow[x + 1] = pChosen[kCr];
        }
    }
}
