// Connected-region labelling of one mask value (LabelRegion): regions by runs
// of the value with a union-find table, the pixel scan for images the runs
// cannot take, and the label image renumbered to the compacted table. Its
// kernels are in region_mask_kernels.h.
//
// Fast forms and the plain forms they match (reference/region_mask.cpp),
// checked by tests/region/region_mask_equivalence_test.cpp:
//   LabelRegion (runs joined to the runs above, the table numbered and the
//   labels renumbered from the first changed one)     plain::LabelRegion
// LabelRegion hands the images the runs cannot label to plain::LabelRegion,
// the pixel scan.
#include "region/region_mask.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/byte_scan.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"
#include "region/region_mask_kernels.h"

RegionMask::~RegionMask()
{
    if (m_pWorkBuffer != nullptr) {
        delete[] m_pWorkBuffer;
        m_pWorkBuffer = nullptr;
    }
    m_pItems = nullptr;
    m_pLabelImage = nullptr;
}

int RegionMask::Init(int nWidth, int nHeight, int nMaxItemNum)
{
    const int32_t nSize = WorkBufferSize(nWidth, nHeight, nMaxItemNum);
    if (nSize <= 0) {
        REDEYE_LOGE(kRegionMaskRectError, nWidth, nHeight);
        return -1;
    }
    m_pWorkBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(nSize)];
    if (m_pWorkBuffer == nullptr) {
        REDEYE_LOG_NULL("m_pWorkBuffer");
        return -1;
    }
    m_nItemNum = 0;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nMaxItemNum = nMaxItemNum;
    m_pItems = reinterpret_cast<RegionItem*>(m_pWorkBuffer);
    m_pLabelImage = reinterpret_cast<uint16_t*>(m_pWorkBuffer + static_cast<ptrdiff_t>(nMaxItemNum) *
                                                                     static_cast<ptrdiff_t>(sizeof(RegionItem)));
    return 0;
}

int RegionMask::LabelRegion(const unsigned char* pImage, int nConnect, unsigned char nValue)
{
    if (m_pLabelImage == nullptr) {
        REDEYE_LOG_NULL("m_pLabelImage");
        return 0;
    }
    if (m_pItems == nullptr) {
        REDEYE_LOG_NULL("m_pItems");
        return 0;
    }
    if (pImage == nullptr) {
        REDEYE_LOG_NULL("pImage");
        return 0;
    }
    const size_t nLabelBytes = static_cast<size_t>(static_cast<int64_t>(m_nWidth) * m_nHeight) * sizeof(uint16_t);
    REDEYE_MEMSET_S(m_pLabelImage, nLabelBytes, 0, nLabelBytes);

    m_nItemNum = 0;
    if (m_nHeight < 1) {
        return 0;
    }
    // Images whose columns and rows do not fit the 16-bit records, and those
    // on which the pixel scan would stop at its limit, take the pixel scan;
    // it starts afresh and leaves its own provisional state.
    const int nLimit = (m_nMaxItemNum < kLabelLimit) ? m_nMaxItemNum : kLabelLimit;
    if (!kPlainKernels && m_nWidth >= 1 && m_nWidth <= kRunImageMax && m_nHeight <= kRunImageMax) {
        const int nRegions = LabelRuns(*this, pImage, nConnect == 8, nValue, nLimit);
        if (nRegions != kUsePixelScan) {
            return nRegions;
        }
    }
    return plain::LabelRegion(*this, pImage, nConnect, nValue);
}

namespace mask_runs {

// Eight equal bytes at a time are passed over.
int RunEnd(const unsigned char* pRow, int nFrom, int nWidth, unsigned char nValue)
{
    const uint64_t nPattern = 0x0101010101010101ULL * nValue;
    int x = nFrom;
    while (nWidth - x >= static_cast<int>(sizeof(uint64_t))) {
        uint64_t nEight = 0;
        std::memcpy(&nEight, pRow + x, sizeof(nEight));
        const uint64_t nDiff = nEight ^ nPattern;
        if (nDiff != 0) {
            if (!kLittleEndian) {
                break;
            }
            // The lowest set bit lies in the first differing byte.
            return x + __builtin_ctzll(nDiff) / 8;
        }
        x += static_cast<int>(sizeof(uint64_t));
    }
    while (x < nWidth && pRow[x] == nValue) {
        ++x;
    }
    return x;
}

void ChannelSums::AddRun(const unsigned char* pPixels, int nCount)
{
    // Sixteen pixels at a time, then eight, then one by one.
    int k = 0;
    if (nCount >= NarrowLanes::kPixels) {
        k = AddBlocks(pPixels, nCount);
    }
    int nSum0 = 0;
    int nSum1 = 0;
    int nSum2 = 0;
    for (const unsigned char* pPixel = pPixels + kPatchPixelBytes * k; k < nCount; ++k, pPixel += kPatchPixelBytes) {
        nSum0 += pPixel[0];
        nSum1 += pPixel[1];
        nSum2 += pPixel[2];
    }
    m_nSum[0] += nSum0;
    m_nSum[1] += nSum1;
    m_nSum[2] += nSum2;
}

int ChannelSums::Sum(int nChannel)
{
    if (m_nBlocks > 0) {
        Empty();
    }
    return m_nSum[nChannel];
}

template <class Lanes>
void ChannelSums::AddBlocksOf(const unsigned char* pPixels, int nBlocks)
{
    // The accumulators are kept in locals, so that they stay in registers (the
    // pixel bytes could otherwise alias the members).
    WordVector accumulators[kPatchPixelBytes] = {m_accumulators[0], m_accumulators[1], m_accumulators[2]};
    const unsigned char* pBlock = pPixels;
    for (int b = 0; b < nBlocks; ++b, pBlock += Lanes::kBlockBytes) {
        Lanes::AddBlock(pBlock, accumulators);
    }
    for (int nKey = 0; nKey < kPatchPixelBytes; ++nKey) {
        m_accumulators[nKey] = accumulators[nKey];
    }
    m_nBlocks += nBlocks;
    if (m_nBlocks == kMaxBlocks) {
        Empty();
    }
}

int ChannelSums::AddBlocks(const unsigned char* pPixels, int nCount)
{
    int k = 0;
    while (nCount - k >= WideLanes::kPixels) {
        const int nBlocks = std::min((nCount - k) / WideLanes::kPixels, kMaxBlocks - m_nBlocks);
        AddBlocksOf<WideLanes>(pPixels + kPatchPixelBytes * k, nBlocks);
        k += nBlocks * WideLanes::kPixels;
    }
    if (nCount - k >= NarrowLanes::kPixels) {
        AddBlocksOf<NarrowLanes>(pPixels + kPatchPixelBytes * k, 1);
        k += NarrowLanes::kPixels;
    }
    return k;
}

void ChannelSums::Empty()
{
    for (int nKey = 0; nKey < kPatchPixelBytes; ++nKey) {
        WideLanes::AddToChannels(m_accumulators[nKey], nKey, m_nSum);
        m_accumulators[nKey] = WordVector{};
    }
    m_nBlocks = 0;
}

}  // namespace mask_runs
