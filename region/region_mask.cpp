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

// Root index of table entry nIndex: merged entries hold the complement of the
// entry they were merged into, roots hold their own index. Both labellings
// (by runs and by pixels) walk the forest with it.
int RootIndex(const RegionItem* pItems, int nIndex)
{
    while (pItems[nIndex].nLabel < 0) {
        nIndex = ~pItems[nIndex].nLabel;
    }
    return nIndex;
}

// The root's own label of provisional label nLabel (1-based).
short RootLabel(const RegionItem* pItems, int nLabel)
{
    return pItems[RootIndex(pItems, nLabel - 1)].nLabel;
}

// Appends the root of a labelled neighbour to pto[1 .. nNum - 1] unless it is
// already listed.
void AddNeighbourRoot(const RegionItem* pItems, unsigned short nNeighbourLabel, short (&pto)[5], int& nNum)
{
    const short nRoot = RootLabel(pItems, nNeighbourLabel);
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

// ---------------------------------------------------------------------------
// Run labelling. The rows are cut into runs of nValue pixels, and each run is
// joined to the runs of the row above that touch it. It leaves the same label
// image and the same table as the pixel scan of LabelRegion:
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

namespace {

constexpr int kBlockPixels = 8;
// A 16-bit field takes one byte per block: 257 blocks fit, 256 are added
// before the fields are emptied.
constexpr int kBlocksMax = 256;
constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFULL;

}  // namespace

void ChannelSums::AddRun(const unsigned char* pPixels, int nCount)
{
    // The sums are kept in locals, so that they stay in registers (the pixel
    // bytes could otherwise alias the members).
    const unsigned char* pPixel = pPixels;
    int k = 0;
    while (kLittleEndian && nCount - k >= kBlockPixels) {
        const int nBlocks = std::min((nCount - k) / kBlockPixels, kBlocksMax - m_nBlocks);
        uint64_t nEven0 = m_even[0];
        uint64_t nEven1 = m_even[1];
        uint64_t nEven2 = m_even[2];
        uint64_t nOdd0 = m_odd[0];
        uint64_t nOdd1 = m_odd[1];
        uint64_t nOdd2 = m_odd[2];
        for (int b = 0; b < nBlocks; ++b, pPixel += kPatchPixelBytes * kBlockPixels) {
            uint64_t nWord0 = 0;
            uint64_t nWord1 = 0;
            uint64_t nWord2 = 0;
            std::memcpy(&nWord0, pPixel, sizeof(nWord0));
            std::memcpy(&nWord1, pPixel + sizeof(uint64_t), sizeof(nWord1));
            std::memcpy(&nWord2, pPixel + 2 * sizeof(uint64_t), sizeof(nWord2));
            nEven0 += nWord0 & kLowBytes;
            nEven1 += nWord1 & kLowBytes;
            nEven2 += nWord2 & kLowBytes;
            nOdd0 += (nWord0 >> 8) & kLowBytes;
            nOdd1 += (nWord1 >> 8) & kLowBytes;
            nOdd2 += (nWord2 >> 8) & kLowBytes;
        }
        m_even[0] = nEven0;
        m_even[1] = nEven1;
        m_even[2] = nEven2;
        m_odd[0] = nOdd0;
        m_odd[1] = nOdd1;
        m_odd[2] = nOdd2;
        k += nBlocks * kBlockPixels;
        m_nBlocks += nBlocks;
        if (m_nBlocks == kBlocksMax) {
            Empty();
        }
    }
    int nSum0 = 0;
    int nSum1 = 0;
    int nSum2 = 0;
    for (; k < nCount; ++k, pPixel += kPatchPixelBytes) {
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
    Empty();
    return m_nSum[nChannel];
}

void ChannelSums::Empty()
{
    if (m_nBlocks == 0) {
        return;  // the fields are empty
    }
    // Field f of word w holds byte 8 w + 2 f (even) or 8 w + 2 f + 1 (odd)
    // of each block, which is channel (byte mod 3) of its pixel.
    for (int w = 0; w < kPatchPixelBytes; ++w) {
        for (int f = 0; f < 4; ++f) {
            const int nByte = static_cast<int>(sizeof(uint64_t)) * w + 2 * f;
            m_nSum[nByte % kPatchPixelBytes] += static_cast<int>((m_even[w] >> (16 * f)) & 0xFFFF);
            m_nSum[(nByte + 1) % kPatchPixelBytes] += static_cast<int>((m_odd[w] >> (16 * f)) & 0xFFFF);
        }
        m_even[w] = 0;
        m_odd[w] = 0;
    }
    m_nBlocks = 0;
}

}  // namespace mask_runs
