// Connected-region labelling of one mask value (LabelRegion): regions by runs
// of the value with a union-find table, the pixel scan for images the runs
// cannot take, and the label image renumbered to the compacted table. Its
// kernels are in region_mask_kernels.h.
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
    const int nLimit = (m_nMaxItemNum < kLabelLimit) ? m_nMaxItemNum : kLabelLimit;
    const int nW = m_nWidth;
    if (nW >= 1 && nW <= kRunImageMax && m_nHeight <= kRunImageMax) {
        const int nRegions = LabelRuns(*this, pImage, nConnect == 8, nValue, nLimit);
        if (nRegions != kUsePixelScan) {
            return nRegions;
        }
        // The pixel scan starts afresh and leaves its own provisional state.
        REDEYE_MEMSET_S(m_pLabelImage, nLabelBytes, 0, nLabelBytes);
        m_nItemNum = 0;
    }
    // The pixel scan: every pixel of nValue in raster order.
    for (int j = 0; j < m_nHeight; ++j) {
        const unsigned char* pRowPixels = pImage + static_cast<ptrdiff_t>(j) * nW;
        unsigned short* pRowLabels = m_pLabelImage + static_cast<ptrdiff_t>(j) * nW;
        // Only the pixels of nValue, in raster order, found with a byte search.
        for (int i = byte_scan::NextOf(pRowPixels, 0, nW, nValue); i < nW;
             i = byte_scan::NextOf(pRowPixels, i + 1, nW, nValue)) {
            const unsigned char* pPixel = pRowPixels + i;
            unsigned short* pLabel = pRowLabels + i;
            // Roots of the labelled neighbours: left, up, then up-left and up-right.
            short pto[5] = {static_cast<short>(nValue), 0, 0, 0, 0};
            int nNum = 1;
            if (i > 0 && pPixel[-1] == nValue) {
                AddNeighbourRoot(m_pItems, pLabel[-1], pto, nNum);
            }
            if (j > 0 && pPixel[-nW] == nValue) {
                AddNeighbourRoot(m_pItems, pLabel[-nW], pto, nNum);
            }
            if (nConnect == 8 && j > 0) {
                if (i > 0 && pPixel[-nW - 1] == nValue) {
                    AddNeighbourRoot(m_pItems, pLabel[-nW - 1], pto, nNum);
                }
                if (i < nW - 1 && pPixel[-nW + 1] == nValue) {
                    AddNeighbourRoot(m_pItems, pLabel[-nW + 1], pto, nNum);
                }
            }
            if (nNum == 1) {
                if (CalcRegionItemOne(*this, nLimit, pLabel, i, j) != 0) {
                    REDEYE_LOG_RETURN_ERROR("CalcRegionItemOne(pto, i, j)");
                    return -1;
                }
            } else {
                CalcRegionItems(pLabel, pto, nNum, j, i);
            }
        }
    }
    if (m_nItemNum < 1) {
        return 0;
    }
    // Point every merged record straight at its root.
    for (int m = 0; m < m_nItemNum; ++m) {
        if (m_pItems[m].nLabel < 0) {
            m_pItems[m].nLabel = static_cast<int16_t>(~RootLabel(m_pItems, m + 1));
        }
    }
    return CalcLabelImage();
}

void RegionMask::CalcRegionItems(unsigned short* pLabel, short (&pto)[5], int nNum, int nRow, int nCol) const
{
    // The smallest root index survives; it is the first label opened in the region.
    if (nNum > 2) {
        for (int k = 2; k < nNum; ++k) {
            if (pto[k] < pto[1]) {
                const short nSwap = pto[1];
                pto[1] = pto[k];
                pto[k] = nSwap;
            }
        }
    }
    RegionItem& survivor = m_pItems[pto[1]];
    for (int k = nNum - 1; k >= 2; --k) {
        RegionItem& merged = m_pItems[pto[k]];
        survivor.nArea += merged.nArea;
        if (merged.nLeft < survivor.nLeft) {
            survivor.nLeft = merged.nLeft;
        }
        if (merged.nTop < survivor.nTop) {
            survivor.nTop = merged.nTop;
        }
        if (merged.nRight > survivor.nRight) {
            survivor.nRight = merged.nRight;
        }
        if (merged.nBottom > survivor.nBottom) {
            survivor.nBottom = merged.nBottom;
        }
        merged.nLabel = static_cast<int16_t>(~survivor.nLabel);
    }
    survivor.nArea += 1;
    if (nCol < survivor.nLeft) {
        survivor.nLeft = static_cast<int16_t>(nCol);
    }
    if (nCol > survivor.nRight) {
        survivor.nRight = static_cast<int16_t>(nCol);
    }
    if (nRow < survivor.nTop) {
        survivor.nTop = static_cast<int16_t>(nRow);
    }
    if (nRow > survivor.nBottom) {
        survivor.nBottom = static_cast<int16_t>(nRow);
    }
    *pLabel = static_cast<unsigned short>(survivor.nLabel + 1);
}

int RegionMask::CalcLabelImage()
{
    const int n = m_nItemNum;
    if (n < 1) {
        return 0;
    }
    unsigned short* histmap = new (std::nothrow) unsigned short[static_cast<size_t>(2 * n)];
    if (histmap == nullptr) {
        REDEYE_LOG_NULL("histmap");
        return -1;
    }
    // First half: the 1-based root of every provisional label.
    for (int m = 0; m < n; ++m) {
        const int nLabel = m_pItems[m].nLabel;
        histmap[m] = static_cast<unsigned short>((nLabel < 0) ? -nLabel : nLabel + 1);
    }
    // Compact the roots to the front in their order; the second half maps each
    // root to its new 1-based number.
    unsigned short* newNumber = histmap + n;
    int c = 0;
    for (int m = 0; m < n; ++m) {
        if (m_pItems[m].nLabel >= 0) {
            m_pItems[c] = m_pItems[m];
            m_pItems[c].nLabel = static_cast<int16_t>(c);
            newNumber[m] = static_cast<unsigned short>(c + 1);
            ++c;
        }
    }
    const int nPixels = m_nWidth * m_nHeight;
    for (int k = 0; k < nPixels; ++k) {
        // Four unlabelled pixels at a time are passed over.
        uint64_t nFour = 0;
        if (nPixels - k >= 4) {
            std::memcpy(&nFour, m_pLabelImage + k, sizeof(nFour));
            if (nFour == 0) {
                k += 3;
                continue;
            }
        }
        const unsigned short nLabel = m_pLabelImage[k];
        if (nLabel != 0) {
            m_pLabelImage[k] = newNumber[histmap[nLabel - 1] - 1];
        }
    }
    m_nItemNum = c;
    delete[] histmap;
    return c;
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
