// Connected-region labelling of one mask value, with per-region records and a
// 16-bit label image.
#ifndef REDEYE_REGION_REGION_MASK_H
#define REDEYE_REGION_REGION_MASK_H

#include <cstdint>

#include "base/channel_lanes.h"
#include "base/patch_layout.h"

struct RegionItem {
    int32_t nArea;    // pixels in the region
    int16_t nLabel;   // index in the table after labelling; union-find link while labelling; -1 = rejected by a caller
    int16_t nLeft;    // bounding box, inclusive
    int16_t nTop;
    int16_t nRight;
    int16_t nBottom;
};

// No labelling opens more provisional labels than this, whatever the table holds.
constexpr int kLabelLimit = 3072;

// The records of the table the stages label into.
constexpr int kRegionMaxItemNum = 2048;

// Root index of table entry nIndex while labelling: merged entries hold the
// complement of the entry they were merged into, roots hold their own index.
// Both labellings (by runs, and the pixel scan plain::LabelRegion) walk the
// forest with it.
inline int RootIndex(const RegionItem* pItems, int nIndex)
{
    while (pItems[nIndex].nLabel < 0) {
        nIndex = ~pItems[nIndex].nLabel;
    }
    return nIndex;
}

class RegionMask {
public:
    RegionMask() = default;
    ~RegionMask();
    RegionMask(const RegionMask&) = delete;
    RegionMask& operator=(const RegionMask&) = delete;

    // Allocates the item table (nMaxItemNum records) and the label image. 0 / -1.
    [[nodiscard]] int Init(int nWidth, int nHeight, int nMaxItemNum);

    // Labels the regions of pixels equal to nValue (nConnect 8: 8-connected, else
    // 4-connected). Returns the number of regions, 0 when there is none or a
    // pointer is missing, -1 when the labelling limit is hit or the relabelling
    // map cannot be allocated (the table is then left provisional).
    int LabelRegion(const unsigned char* pImage, int nConnect, unsigned char nValue);

    int32_t m_nItemNum = 0;
    RegionItem* m_pItems = nullptr;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    uint8_t* m_pWorkBuffer = nullptr;
    uint16_t* m_pLabelImage = nullptr;

    int32_t m_nMaxItemNum = 0;  // capacity of m_pItems, as given to Init
};

// Helpers for the scans of stages 2 and 3 that visit the runs of one mask
// value in a row and the patch pixels under them.
namespace mask_runs {

// The first column from nFrom on (below nWidth) whose byte differs from
// nValue, or nWidth (nFrom if that is larger).
int RunEnd(const unsigned char* pRow, int nFrom, int nWidth, unsigned char nValue);

// Sums of the three bytes of patch pixels (3 bytes a pixel) over runs of
// pixels, exact in 32 bits for up to 2^31 / 255 pixels in all.
class ChannelSums {
public:
    // Adds the nCount pixels from pPixels.
    void AddRun(const unsigned char* pPixels, int nCount);
    // The sum of byte nChannel (0..2) of every pixel added.
    int Sum(int nChannel);

private:
    // Sixteen and eight pixels at a time, into the same accumulators.
    using WideLanes = ChannelLanes<kVectorBytes>;
    using NarrowLanes = ChannelLanes<kVectorBytes / 2>;

    static constexpr int kMaxBlocks = WideLanes::kMaxBlocks;

    // The run's blocks of sixteen pixels, then one of eight if eight remain;
    // returns the pixels taken.
    int AddBlocks(const unsigned char* pPixels, int nCount);
    // nBlocks blocks of Lanes (at most kMaxBlocks - m_nBlocks); the
    // accumulators are emptied at the limit.
    template <class Lanes>
    void AddBlocksOf(const unsigned char* pPixels, int nBlocks);
    // The accumulators' lanes moved to the sums. Kept out of line, so that
    // the registers it needs do not weigh on AddRun.
    __attribute__((noinline)) void Empty();

    WordVector m_accumulators[kPatchPixelBytes] = {};
    int m_nBlocks = 0;  // blocks added since the accumulators were emptied
    int m_nSum[kPatchPixelBytes] = {0, 0, 0};
};

}  // namespace mask_runs

#endif
