// Breadth-first region growing over one eye patch, in two variants: by red
// chroma (ProcessGrowth) and by YCbCr statistics inside a circle
// (ProcessGrowthYUV).
#ifndef REDEYE_REGION_REGION_GROW_H
#define REDEYE_REGION_REGION_GROW_H

#include <cstddef>
#include <cstdint>

#include "base/patch_layout.h"

class RegionGrow {
public:
    RegionGrow(int nWidth, int nHeight);
    ~RegionGrow();
    RegionGrow(const RegionGrow&) = delete;
    RegionGrow& operator=(const RegionGrow&) = delete;

    // Binds the mask, the eye patch and the red chroma image (all of the
    // constructor's size). 0 / -1.
    [[nodiscard]] int Init(unsigned char* pMask, unsigned char* pEyeYuv, unsigned char* pChroma);

    // Chroma-driven growth: takes 0 pixels reachable from the mask's boundary.
    void ProcessGrowth(int nChromaThrd, int nYDiff, int nChromaDiff);

    // Growth circle for ProcessGrowthYUV. 0 / -1 (circle not inside the patch).
    [[nodiscard]] int SetGrowthRange(int nCenterX, int nCenterY, int nRadius);
    // Grows the pixels of nValue by the colour statistics of their own pixels.
    void ProcessGrowthYUV(int nValue, int nYDiff, int nCbCrDiff);
    int CalcYCbCrSum(int nValue, int* pPoints, int& nPointNum);

    int32_t m_nWidth;
    int32_t m_nHeight;
    uint8_t* m_pEyeMask = nullptr;
    uint8_t* m_pEyeYuv = nullptr;
    uint8_t* m_pEyeChroma = nullptr;
    int32_t m_nCenterX = 0;
    int32_t m_nCenterY = 0;
    int32_t m_nRadius = 0;
    int64_t m_nMean[kPatchPixelBytes] = {0, 0, 0};
    int64_t m_nSpread[kPatchPixelBytes] = {0, 0, 0};

private:
    // Chroma growth (ProcessGrowth).
    // The seeds of ProcessGrowth in raster order into pSeeds; their number.
    int CollectChromaSeeds(int* pSeeds) const;
    // One breadth-first step of plain::DoGrowth from pFrom[0 .. nFromNum) with the
    // new points into pTo; their number.
    int ChromaGrowthStep(const int* pFrom, int nFromNum, int* pTo, int nChromaThrd, int nYDiff,
                         int nChromaDiff) const;
    // Whether the pixel at nNIndex (mask 0) joins from the region pixel at
    // nPIndex: the growth tests 3 to 7 of plain::DoGrowth.
    bool AcceptsChromaNeighbour(ptrdiff_t nPIndex, ptrdiff_t nNIndex, int nChromaThrd, int nYDiff,
                                int nChromaDiff) const;

    // YCbCr growth (ProcessGrowthYUV).
    // The steps of plain::DoGrowthYUV from the nSeedNum seeds at the front of pQueue,
    // as one queue in the lower half of the point list; nValue is not 0.
    void GrowYuvQueue(int* pQueue, int nSeedNum, int nValue, int nYDiff, int nCbCrDiff);
};

#endif
