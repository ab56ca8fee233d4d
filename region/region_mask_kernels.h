// The kernels of the region labelling, for region_mask.cpp only (file-local, in an unnamed namespace): the labelling
// by runs with its union-find table and the relabelling of the label image; the pixel scan they fall back on is
// plain::LabelRegion (reference/region_mask.cpp).
#ifndef REDEYE_REGION_REGION_MASK_KERNELS_H
#define REDEYE_REGION_REGION_MASK_KERNELS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "region/region_mask.h"
#include "base/byte_scan.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"

namespace {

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

// ---------------------------------------------------------------------------
// Run labelling. The rows are cut into runs of nValue pixels, and each run is
// joined to the runs of the row above that touch it. It leaves the same label
// image and the same table as the pixel scan (plain::LabelRegion):
// - The first pixel of a region in raster order has no labelled neighbour, so
//   the pixel scan opens a label there, and a merge always keeps the smaller
//   root: each region ends up under the label of its first pixel, and the
//   regions are numbered in the raster order of their first pixels. Here a
//   run opens a label only when it touches no run above (the region's first
//   run always does), and a merge keeps the smaller root too, which gives the
//   same numbering.
// - Area and box are a count and a minimum / maximum over the region's pixels.
//   With every column and row below 32768 the 16-bit records hold them
//   without wrapping, so the order of pixels and merges does not matter;
//   wider or taller images take the pixel scan.
// - The pixel scan fails when it would open more than nLimit labels. It opens
//   one at the first pixel of a run exactly when that pixel has no nValue
//   neighbour above it (up, and for 8-connectivity up-left and up-right). The
//   runs count these and hand an image with too many to the pixel scan, which
//   then leaves its own provisional state. A run that opens a label here
//   opens one in the pixel scan too, so the table never needs more records.

// Widest and tallest image whose columns and rows fit the 16-bit records.
constexpr int kRunImageMax = 32768;
// Result of LabelRuns when the pixel scan has to label the image.
constexpr int kUsePixelScan = -2;
// Runs of one row kept on the stack for images up to this width.
constexpr int kStackRunRow = 128;

struct Run {
    int32_t nBegin;  // columns [nBegin, nEnd)
    int32_t nEnd;
    int32_t nRoot;   // table index of the run's region when it was labelled
};

// Merges root nFrom into root nInto (nInto < nFrom).
void MergeRoots(RegionItem* pItems, int nInto, int nFrom)
{
    RegionItem& into = pItems[nInto];
    const RegionItem& from = pItems[nFrom];
    into.nArea += from.nArea;
    into.nLeft = std::min(into.nLeft, from.nLeft);
    into.nTop = std::min(into.nTop, from.nTop);
    into.nRight = std::max(into.nRight, from.nRight);
    into.nBottom = std::max(into.nBottom, from.nBottom);
    pItems[nFrom].nLabel = static_cast<int16_t>(~nInto);
}

// Whether the pixel scan opens a label at column x of row j > 0: no nValue
// pixel above it, nor (8-connectivity) above-left or above-right.
bool OpensPixelScanLabel(const unsigned char* pUp, int x, int nWidth, bool bEight, unsigned char nValue)
{
    if (pUp[x] == nValue) {
        return false;
    }
    return !(bEight && ((x > 0 && pUp[x - 1] == nValue) || (x < nWidth - 1 && pUp[x + 1] == nValue)));
}

// Relabels the nCount labels of pLabels: a label l >= nFirst becomes
// pNumber[l - 1]; smaller ones, and 0, stay. Eight labels at a time are
// tested at once.
void RenumberLabels(uint16_t* pLabels, size_t nCount, uint16_t nFirst, const uint16_t* pNumber)
{
    constexpr size_t kLanes = sizeof(WordVector) / sizeof(uint16_t);
    const WordVector below = WordVector{} + static_cast<uint16_t>(nFirst - 1);
    size_t k = 0;
    for (; k + kLanes <= nCount; k += kLanes) {
        if (!AnyLane(LoadVector<WordVector>(pLabels + k) > below)) {
            continue;
        }
        for (size_t t = k; t < k + kLanes; ++t) {
            if (pLabels[t] >= nFirst) {
                pLabels[t] = pNumber[pLabels[t] - 1];
            }
        }
    }
    for (; k < nCount; ++k) {
        if (pLabels[k] >= nFirst) {
            pLabels[k] = pNumber[pLabels[k] - 1];
        }
    }
}

// The run labelling of one image, run by run in raster order. The runs of
// the current row and of the row above are kept; a byte search over the
// whole image from the end of a run finds the next one, however many empty
// rows lie between.
class RunLabeller {
public:
    RunLabeller(RegionMask& region, const unsigned char* pImage, bool bEight, unsigned char nValue, int nLimit,
                Run* pRuns, int nRowRuns)
        : m_region(region),
          m_pImage(pImage),
          m_nWidth(region.m_nWidth),
          m_nValue(nValue),
          m_bEight(bEight),
          m_nLimit(nLimit),
          m_pAbove(pRuns),
          m_pCurrent(pRuns + nRowRuns)
    {
    }

    // Labels every run; false when the pixel scan would open more than
    // nLimit labels.
    bool LabelAll()
    {
        const int nPixels = m_nWidth * m_region.m_nHeight;
        for (int i = byte_scan::NextOf(m_pImage, 0, nPixels, m_nValue); i < nPixels;) {
            if (i - m_nRowStart >= m_nWidth) {
                MoveToRowOf(i);
            }
            const int x0 = i - m_nRowStart;
            const int x1 = mask_runs::RunEnd(m_pImage + m_nRowStart, x0 + 1, m_nWidth, m_nValue);
            if (!AddRun(x0, x1)) {
                return false;
            }
            // Column x1 is not of the value (or starts the next row).
            i = byte_scan::NextOf(m_pImage, m_nRowStart + x1, nPixels, m_nValue);
        }
        return true;
    }

private:
    // Moves on to the row of pixel i; the current row's runs become the row
    // above when that row follows it directly.
    void MoveToRowOf(int i)
    {
        int nRow = m_nRow;
        int nRowStart = m_nRowStart;
        while (i - nRowStart >= m_nWidth) {
            nRowStart += m_nWidth;
            ++nRow;
        }
        if (nRow == m_nRow + 1) {
            std::swap(m_pAbove, m_pCurrent);
            m_nAboveNum = m_nCurrentNum;
        } else {
            m_nAboveNum = 0;
        }
        m_nCurrentNum = 0;
        m_nAbove = 0;
        m_nRow = nRow;
        m_nRowStart = nRowStart;
    }

    // Joins the run [x0, x1) of the current row to the runs above that touch
    // it and records it. False when the pixel scan would open one label too many.
    bool AddRun(int x0, int x1)
    {
        const int j = m_nRow;
        if (j == 0 || OpensPixelScanLabel(m_pImage + m_nRowStart - m_nWidth, x0, m_nWidth, m_bEight, m_nValue)) {
            if (++m_nOpened > m_nLimit) {
                return false;
            }
        }
        // A run above [b, e) touches [x0, x1) when b < x1 + s and e + s > x0.
        const int s = m_bEight ? 1 : 0;
        while (m_nAbove < m_nAboveNum && m_pAbove[m_nAbove].nEnd + s <= x0) {
            ++m_nAbove;
        }
        RegionItem* pItems = m_region.m_pItems;
        int nRoot = -1;
        for (int b = m_nAbove; b < m_nAboveNum && m_pAbove[b].nBegin < x1 + s; ++b) {
            const int r = RootIndex(pItems, m_pAbove[b].nRoot);
            if (nRoot < 0) {
                nRoot = r;
            } else if (r < nRoot) {
                MergeRoots(pItems, r, nRoot);
                nRoot = r;
            } else if (r > nRoot) {
                MergeRoots(pItems, nRoot, r);
            }
        }
        if (nRoot < 0) {
            nRoot = m_region.m_nItemNum++;
            pItems[nRoot] = {0, static_cast<int16_t>(nRoot), static_cast<int16_t>(x0), static_cast<int16_t>(j),
                             static_cast<int16_t>(x0), static_cast<int16_t>(j)};
        }
        RegionItem& item = pItems[nRoot];
        item.nArea += x1 - x0;
        item.nLeft = std::min(item.nLeft, static_cast<int16_t>(x0));
        item.nRight = std::max(item.nRight, static_cast<int16_t>(x1 - 1));
        item.nBottom = static_cast<int16_t>(j);
        uint16_t* pLabels = m_region.m_pLabelImage + m_nRowStart;
        std::fill(pLabels + x0, pLabels + x1, static_cast<uint16_t>(nRoot + 1));
        m_pCurrent[m_nCurrentNum++] = {x0, x1, nRoot};
        return true;
    }

    RegionMask& m_region;
    const unsigned char* m_pImage;
    int m_nWidth;
    unsigned char m_nValue;
    bool m_bEight;
    int m_nLimit;
    Run* m_pAbove;       // runs of the row above the current one
    Run* m_pCurrent;     // runs of the current row so far
    int m_nAboveNum = 0;
    int m_nCurrentNum = 0;
    int m_nAbove = 0;    // first run above that can still touch a run of the current row
    int m_nRow = -1;
    int m_nRowStart = -m_nWidth;
    int m_nOpened = 0;   // labels the pixel scan opens for the runs so far
};

// Numbers the roots of the table in order, compacts their records to the
// front and renumbers the label image. Returns the number of regions.
int NumberRegions(RegionMask& region)
{
    const int n = region.m_nItemNum;
    RegionItem* pItems = region.m_pItems;
    uint16_t number[kLabelLimit];
    int nFirstChanged = 0;  // 1-based label of the first entry whose number changes
    int c = 0;
    for (int m = 0; m < n; ++m) {
        // The root of a merged entry lies before it and is numbered already.
        number[m] = (pItems[m].nLabel >= 0) ? static_cast<uint16_t>(++c) : number[RootIndex(pItems, m)];
        if (nFirstChanged == 0 && number[m] != m + 1) {
            nFirstChanged = m + 1;
        }
    }
    if (nFirstChanged != 0) {
        // Labels from nFirstChanged on were written from its first row on:
        // the row where that entry was opened, its box's top.
        const int nTop = pItems[nFirstChanged - 1].nTop;
        const ptrdiff_t nFrom = static_cast<ptrdiff_t>(nTop) * region.m_nWidth;
        const size_t nCount = static_cast<size_t>(static_cast<ptrdiff_t>(region.m_nHeight - nTop) * region.m_nWidth);
        RenumberLabels(region.m_pLabelImage + nFrom, nCount, static_cast<uint16_t>(nFirstChanged), number);
    }
    c = 0;
    for (int m = 0; m < n; ++m) {
        if (pItems[m].nLabel >= 0) {
            pItems[c] = pItems[m];
            pItems[c].nLabel = static_cast<int16_t>(c);
            ++c;
        }
    }
    region.m_nItemNum = c;
    return c;
}

// The run labelling of the whole image: the number of regions, or
// kUsePixelScan when the pixel scan must label it (too many labels, or no
// memory for the runs of a wide image).
int LabelRuns(RegionMask& region, const unsigned char* pImage, bool bEight, unsigned char nValue, int nLimit)
{
    const int nW = region.m_nWidth;
    // A row holds at most (nW + 1) / 2 runs.
    const int nRowRuns = (nW + 1) / 2;
    Run stackRuns[2 * kStackRunRow];
    Run* pHeapRuns = nullptr;
    Run* pRuns = stackRuns;
    if (nRowRuns > kStackRunRow) {
        pHeapRuns = new (std::nothrow) Run[2 * static_cast<size_t>(nRowRuns)];
        if (pHeapRuns == nullptr) {
            return kUsePixelScan;
        }
        pRuns = pHeapRuns;
    }
    const bool bLabelled = RunLabeller(region, pImage, bEight, nValue, nLimit, pRuns, nRowRuns).LabelAll();
    delete[] pHeapRuns;
    if (!bLabelled) {
        return kUsePixelScan;
    }
    return (region.m_nItemNum < 1) ? 0 : NumberRegions(region);
}

}  // namespace

#endif
