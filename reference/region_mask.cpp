// Plain form of region/region_mask.cpp: the labelling of every pixel in
// raster order (provisional labels joined by union-find, the smallest root
// surviving each merge), then the compaction of the roots and the relabelling
// of the label image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "log/redeye_log.h"
#include "reference/plain_forms.h"
#include "region/region_mask.h"

namespace {

// The root's own label of provisional label nLabel (1-based).
short RootLabel(const RegionItem* pItems, int nLabel)
{
    return pItems[RootIndex(pItems, nLabel - 1)].nLabel;
}

// Appends the root of a labelled neighbour to pto[1 .. nNum - 1] unless listed.
void AddRoot(const RegionItem* pItems, unsigned short nLabel, short (&pto)[5], int& nNum)
{
    const short nRoot = RootLabel(pItems, nLabel);
    for (int k = 1; k < nNum; ++k) {
        if (pto[k] == nRoot) {
            return;
        }
    }
    pto[nNum++] = nRoot;
}

// Joins the pixel (nCol, nRow) and the roots pto[1 .. nNum - 1] into the
// smallest of them, the first label opened in the region.
void MergeInto(RegionItem* pItems, unsigned short* pLabel, short (&pto)[5], int nNum, int nRow, int nCol)
{
    for (int k = 2; k < nNum; ++k) {
        if (pto[k] < pto[1]) {
            std::swap(pto[1], pto[k]);
        }
    }
    RegionItem& survivor = pItems[pto[1]];
    for (int k = nNum - 1; k >= 2; --k) {
        RegionItem& merged = pItems[pto[k]];
        survivor.nArea += merged.nArea;
        survivor.nLeft = std::min(survivor.nLeft, merged.nLeft);
        survivor.nTop = std::min(survivor.nTop, merged.nTop);
        survivor.nRight = std::max(survivor.nRight, merged.nRight);
        survivor.nBottom = std::max(survivor.nBottom, merged.nBottom);
        merged.nLabel = static_cast<int16_t>(~survivor.nLabel);
    }
    // The pixel's true column and row against the 16-bit box, which wraps
    // beyond 32767.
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

// Numbers the roots in their order, compacts their records to the front and
// relabels the image; the number of regions.
int CompactLabels(RegionMask& region)
{
    const int n = region.m_nItemNum;
    RegionItem* pItems = region.m_pItems;
    for (int m = 0; m < n; ++m) {
        if (pItems[m].nLabel < 0) {
            pItems[m].nLabel = static_cast<int16_t>(~RootLabel(pItems, m + 1));
        }
    }
    // rootOf: the 1-based root of every provisional label; number: the new
    // 1-based number of every root.
    std::vector<unsigned short> rootOf(static_cast<size_t>(n));
    std::vector<unsigned short> number(static_cast<size_t>(n));
    for (int m = 0; m < n; ++m) {
        const int nLabel = pItems[m].nLabel;
        rootOf[m] = static_cast<unsigned short>((nLabel < 0) ? -nLabel : nLabel + 1);
    }
    int c = 0;
    for (int m = 0; m < n; ++m) {
        if (pItems[m].nLabel >= 0) {
            pItems[c] = pItems[m];
            pItems[c].nLabel = static_cast<int16_t>(c);
            number[m] = static_cast<unsigned short>(c + 1);
            ++c;
        }
    }
    for (int k = 0; k < region.m_nWidth * region.m_nHeight; ++k) {
        const unsigned short nLabel = region.m_pLabelImage[k];
        if (nLabel != 0) {
            region.m_pLabelImage[k] = number[rootOf[nLabel - 1] - 1];
        }
    }
    region.m_nItemNum = c;
    return c;
}

}  // namespace

namespace plain {

int LabelRegion(RegionMask& region, const unsigned char* pImage, int nConnect, unsigned char nValue)
{
    const int nW = region.m_nWidth;
    const int nH = region.m_nHeight;
    for (ptrdiff_t k = 0; k < static_cast<ptrdiff_t>(nW) * nH; ++k) {
        region.m_pLabelImage[k] = 0;
    }
    region.m_nItemNum = 0;
    const int nLimit = std::min(region.m_nMaxItemNum, kLabelLimit);
    RegionItem* pItems = region.m_pItems;
    for (int j = 0; j < nH; ++j) {
        for (int i = 0; i < nW; ++i) {
            const ptrdiff_t k = static_cast<ptrdiff_t>(j) * nW + i;
            if (pImage[k] != nValue) {
                continue;
            }
            const unsigned char* pPixel = pImage + k;
            unsigned short* pLabel = region.m_pLabelImage + k;
            // Roots of the labelled neighbours: left, up, then up-left and up-right.
            short pto[5] = {static_cast<short>(nValue), 0, 0, 0, 0};
            int nNum = 1;
            if (i > 0 && pPixel[-1] == nValue) {
                AddRoot(pItems, pLabel[-1], pto, nNum);
            }
            if (j > 0 && pPixel[-nW] == nValue) {
                AddRoot(pItems, pLabel[-nW], pto, nNum);
            }
            if (nConnect == 8 && j > 0) {
                if (i > 0 && pPixel[-nW - 1] == nValue) {
                    AddRoot(pItems, pLabel[-nW - 1], pto, nNum);
                }
                if (i < nW - 1 && pPixel[-nW + 1] == nValue) {
                    AddRoot(pItems, pLabel[-nW + 1], pto, nNum);
                }
            }
            if (nNum > 1) {
                MergeInto(pItems, pLabel, pto, nNum, j, i);
                continue;
            }
            // A new provisional label.
            const int n = region.m_nItemNum;
            if (n >= nLimit) {
                REDEYE_LOG_RETURN_ERROR("CalcRegionItemOne(pto, i, j)");
                return -1;
            }
            pItems[n] = {1, static_cast<int16_t>(n), static_cast<int16_t>(i), static_cast<int16_t>(j),
                         static_cast<int16_t>(i), static_cast<int16_t>(j)};
            region.m_nItemNum = n + 1;
            *pLabel = static_cast<unsigned short>(n + 1);
        }
    }
    return (region.m_nItemNum < 1) ? 0 : CompactLabels(region);
}

}  // namespace plain
