// The plain forms of the library's optimised routines: each written as the
// algorithm reads, pixel by pixel and loop by loop, with the same results,
// members and log lines as the routine it stands for. They are the reference
// of the equivalence tests (tests/<stage>/*_equivalence_test.cpp), the
// fallbacks some fast forms hand their rare cases to, and, in a build with
// REDEYE_PLAIN_KERNELS=ON, the routines themselves: each optimised routine
// then calls its plain form at its one dispatch point (if (kPlainKernels)).
//
// Each function carries the name of the routine it stands for, so that the
// log lines naming their function read the same; the object whose members the
// routine uses comes first.
#ifndef REDEYE_REFERENCE_PLAIN_FORMS_H
#define REDEYE_REFERENCE_PLAIN_FORMS_H

#include <cstdint>

#include "interface/redeye_remove.h"

class RedeyeDetect;
class RegionGrow;
class RegionMask;
class RedeyeRemove;

// Whether the library runs on its plain forms (CMake option REDEYE_PLAIN_KERNELS).
#ifdef REDEYE_PLAIN_KERNELS
constexpr bool kPlainKernels = true;
#else
constexpr bool kPlainKernels = false;
#endif

namespace plain {

// reference/threshold.cpp: the histogram pixel by pixel, the Otsu search
// summing both classes for every level.
int GetBestThreshold(const RedeyeDetect& d, const unsigned char* pImage, int nWidth, int nHeight);
int CalOtsuThrd(int mint, int maxt, const unsigned int (&hist)[256], int& otsuThrd);

// reference/morphology.cpp: every window scanned in full.
void RegionOpen(unsigned char* pImage, unsigned char* pTemp, int nWidth, int nHeight, int nSize);
void RegionClose(unsigned char* pImage, unsigned char* pTemp, int nWidth, int nHeight, int nSize);

// reference/eye_mask.cpp (stage 1): a division per pixel, the contour's
// crossings counted per pixel, the mask by a loop over the patch.
void CalculateEyeChroma(const RedeyeDetect& d, const unsigned char* pEyeYuv, unsigned char* pEyeChroma);
void OverlayCenterMask(RedeyeDetect& d, unsigned char* pEyeChroma, const unsigned int* pEyePositionX,
                       const unsigned int* pEyePositionY, int nWidth, int nHeight);
int CalculateEyeMask(RedeyeDetect& d, unsigned char* pEyeMask, const unsigned char* pEyeChroma, int nWidth,
                     int nHeight);

// reference/red_region.cpp (stage 2): the stage with the pixel-scan
// labelling, the region mask over the whole patch, the colour over the box.
int CheckRedEye(RedeyeDetect& d);
void RecalculateEyeMask(RedeyeDetect& d, const unsigned short* pLabelImage, int nIndex);
void CalcRegionRgb(RedeyeDetect& d, int& nMaxV, int& nMinV, int& nR, int& nG, int& nB);

// reference/flash_spot.cpp (stage 3): the stage, the box histogram and the
// spot's growth by scans of the whole patch.
void DetectFlashSpot(RedeyeDetect& d);
void CalRegionItemHist(const RedeyeDetect& d, RegionMask& regionMask, int* pHist, int& nFlashIndex);
void CalFlashSpotMask(RedeyeDetect& d, int nCenterX, int nCenterY, int& nFlashIndex);

// reference/pupil_ball.cpp (stage 4): the centre, the Sobel edges and the
// pupil's sums pixel by pixel.
void GetPupilBallGravity(const RedeyeDetect& d, const unsigned char* pMask, unsigned short& nCenterX,
                         unsigned short& nCenterY);
int GetRedEdgeImage(const RedeyeDetect& d, int* pHist, int nMaxIndex, int nCenterX, int nCenterY,
                    const int (&nRect)[4]);
void CalcPupilBallData(RedeyeDetect& d, int nCenterX, int nCenterY, int nRadius);

// reference/correction.cpp (stage 5): the rings, weights, recolouring and
// blur over the whole patch.
void CorrectRedEye(RedeyeDetect& d);
void CalcDampingCircle(RedeyeDetect& d);
void DoBoundaryBlur(RedeyeDetect& d);

// reference/region_mask.cpp: the labelling of every pixel in turn, then the
// compaction of the labels.
int LabelRegion(RegionMask& region, const unsigned char* pImage, int nConnect, unsigned char nValue);

// reference/region_grow.cpp: every pixel tested for a seed, then breadth-first
// steps, each step's points copied to the front of the list.
void ProcessGrowth(const RegionGrow& g, int nChromaThrd, int nYDiff, int nChromaDiff);
int DoGrowth(const RegionGrow& g, int* pPoints, int nPointNum, int nChromaThrd, int nYDiff, int nChromaDiff);

// reference/region_grow_yuv.cpp: the sums by a scan of every pixel, then
// breadth-first steps as in ProcessGrowth.
void ProcessGrowthYUV(RegionGrow& g, int nValue, int nYDiff, int nCbCrDiff);
int CalcYCbCrSum(RegionGrow& g, int nValue, int* pPoints, int& nPointNum);
int DoGrowthYUV(const RegionGrow& g, int* pPoints, int nPointNum, int nValue, int nYDiff, int nCbCrDiff);

// reference/eye_patch.cpp: crop and write-back pixel by pixel.
void CropImage(RedeyeRemove& r, const unsigned char* pYUV420NV12, int32_t nPitch, unsigned char* pEyeYuv,
               const SEyeBox& eyeBox);
void FixImage(RedeyeRemove& r, unsigned char* pYUV420NV12, int32_t nPitch, const unsigned char* pEyeYuv,
              const SEyeBox& eyeBox);
// The chroma pair of the 2 x 2 block whose top-left pixel is (x, y), from its
// darkest patch pixel (pLine2 is the patch pixel of (x, y), pLine1 the
// frame); odd x or y writes nothing.
void FixImageCbCr(const RedeyeRemove& r, int32_t x, int32_t y, int32_t nPatchWidth, const unsigned char* pLine2,
                  unsigned char* pLine1);

}  // namespace plain

#endif
