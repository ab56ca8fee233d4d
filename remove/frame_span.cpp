// The span of frame bytes the NV12 addressing reaches, formed in 64 bits.
#include "remove/frame_span.h"

#include <algorithm>

#include "remove/redeye_remove.h"

uint64_t FrameSpan(uint32_t nWidth, uint32_t nHeight, int32_t nPitch)
{
    if (nWidth == 0 || nHeight == 0 || nWidth > kMaxFrameSide || nHeight > kMaxFrameSide || nPitch <= 0) {
        return 0;
    }
    const uint64_t pitch = static_cast<uint64_t>(nPitch);
    const uint64_t lastLuma = (static_cast<uint64_t>(nHeight) - 1) * pitch + (nWidth - 1);
    const uint64_t chromaBase = std::min<uint64_t>(nWidth, pitch) * nHeight;
    // Halving the rows and clearing the column's low bit finds the last CbCr pair. A 5x5 frame at
    // pitch 8 gives 25 + 2 * 8 + 4 + 1 = 46, beyond the last luma byte 36, so the span is 47.
    const uint64_t lastCr = chromaBase + static_cast<uint64_t>((nHeight - 1) / 2) * pitch + ((nWidth - 1) & ~1u) + 1;
    return std::max(lastLuma, lastCr) + 1;
}
