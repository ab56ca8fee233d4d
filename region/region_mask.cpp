#include "region/region_mask.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "region/byte_scan.h"

namespace {

// No labelling opens more provisional labels than this, whatever the table holds.
constexpr int kLabelLimit = 3072;

bool FitsInt32(int64_t nValue)
{
    return nValue >= INT32_MIN && nValue <= INT32_MAX;
}

// Bytes of the work buffer: nMaxItemNum records followed by nWidth x nHeight
// 16-bit labels, as a signed 32-bit size. A size that leaves the 32-bit range
// on the way is reported as 0, i.e. as not positive.
int32_t WorkBufferSize(int nWidth, int nHeight, int nMaxItemNum)
{
    const int64_t nItemBytes = static_cast<int64_t>(nMaxItemNum) * static_cast<int64_t>(sizeof(RegionItem));
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    if (!FitsInt32(nItemBytes) || !FitsInt32(nPixels)) {
        return 0;
    }
    const int64_t nLabelBytes = nPixels * static_cast<int64_t>(sizeof(uint16_t));
    if (!FitsInt32(nLabelBytes) || !FitsInt32(nItemBytes + nLabelBytes)) {
        return 0;
    }
    return static_cast<int32_t>(nItemBytes + nLabelBytes);
}

// Root index of provisional label nLabel (1-based): merged entries hold the
// complement of the entry they were merged into, roots hold their own index.
short FindRoot(const RegionItem* pItems, int nLabel)
{
    int nIndex = nLabel - 1;
    while (pItems[nIndex].nLabel < 0) {
        nIndex = ~pItems[nIndex].nLabel;
    }
    return pItems[nIndex].nLabel;
}

// Appends the root of a labelled neighbour to pto[1 .. nNum - 1] unless it is
// already listed.
void AddNeighbourRoot(const RegionItem* pItems, unsigned short nNeighbourLabel, short (&pto)[5], int& nNum)
{
    const short nRoot = FindRoot(pItems, nNeighbourLabel);
    for (int k = 1; k < nNum; ++k) {
        if (pto[k] == nRoot) {
            return;
        }
    }
    pto[nNum] = nRoot;
    ++nNum;
}

// Opens provisional label m_nItemNum + 1 for the pixel at column i, row j.
// -1 when nLimit labels are already open.
int CalcRegionItemOne(RegionMask& region, int nLimit, unsigned short* pLabel, int i, int j)
{
    if (region.m_nItemNum >= nLimit) {
        return -1;
    }
    const int n = region.m_nItemNum;
    RegionItem& item = region.m_pItems[n];
    item.nArea = 1;
    item.nLabel = static_cast<int16_t>(n);
    item.nLeft = static_cast<int16_t>(i);
    item.nRight = static_cast<int16_t>(i);
    item.nTop = static_cast<int16_t>(j);
    item.nBottom = static_cast<int16_t>(j);
    region.m_nItemNum = n + 1;
    *pLabel = static_cast<unsigned short>(n + 1);
    return 0;
}

}  // namespace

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
            m_pItems[m].nLabel = static_cast<int16_t>(~FindRoot(m_pItems, m + 1));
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
