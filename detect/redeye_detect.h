// The per-eye detector: five stages over one eye patch that decide whether it
// holds a red pupil and, if so, recolour the pupil's chroma in the patch.
//
// The stage methods and their steps are called only by DoCorrect; they and the
// members are public so that each stage can be tested on its own.
#ifndef REDEYE_DETECT_REDEYE_DETECT_H
#define REDEYE_DETECT_REDEYE_DETECT_H

#include <cstdint>

#include "calibration/redeye_calib_param.h"

class RegionMask;

constexpr int kContourPointNum = 6;

class RedeyeDetect {
public:
    // Width and height of the patch; the six contour points relative to it; the
    // calibration record, which must outlive the detector. Allocates nothing.
    RedeyeDetect(int nWidth, int nHeight, const unsigned int (&nEyePositionX)[kContourPointNum],
                 const unsigned int (&nEyePositionY)[kContourPointNum], const RedeyeCalibParam& calibParam);
    ~RedeyeDetect();
    RedeyeDetect(const RedeyeDetect&) = delete;
    RedeyeDetect& operator=(const RedeyeDetect&) = delete;

    // Allocates and lays out the working memory. 0 / -1.
    [[nodiscard]] int Init();

    // Bytes of working memory a patch of nWidth x nHeight needs (WorkBytes),
    // or 0 when the size is not positive or does not fit an allocation.
    static int64_t WorkBufferSize(int nWidth, int nHeight);
    // Lays out the working memory exactly as Init does, but in memory the
    // caller owns and that outlives the detector (m_pWorkBuffer stays null, so
    // the destructor releases nothing). 0, or -1 without a message when the
    // memory is missing or smaller than WorkBufferSize; Init can then be
    // called instead.
    [[nodiscard]] int InitInBuffer(unsigned char* pBuffer, int64_t nBufferSize);

    // Runs the stages in order; 1 when the pupil was recoloured in m_pEyeYuv,
    // 0 otherwise (the patch is then unchanged).
    int DoCorrect();

    // Stage 1: red chroma image and first eye mask.
    int InitMask();
    void CalculateEyeChroma(const unsigned char* pEyeYuv, unsigned char* pEyeChroma) const;
    void OverlayCenterMask(unsigned char* pEyeChroma, unsigned int* pEyePositionX, unsigned int* pEyePositionY,
                           int nWidth, int nHeight);
    int CalculateEyeMask(unsigned char* pEyeMask, const unsigned char* pEyeChroma, int nWidth, int nHeight);

    // Threshold selection.
    int GetBestThreshold(const unsigned char* pImage, int nWidth, int nHeight) const;
    int CalOtsuThrd(int mint, int maxt, const unsigned int (&hist)[256], int& otsuThrd) const;

    // Grey-level opening and closing with a square window, in place.
    void RegionOpen(unsigned char* pImage, unsigned char* pTemp, int nWidth, int nHeight, int nSize) const;
    void RegionClose(unsigned char* pImage, unsigned char* pTemp, int nWidth, int nHeight, int nSize) const;

    // Stage 2: red region check.
    int CheckRedEye();
    int CheckRegionItem(RegionMask& regionMask, int& nIndex);
    void RecalculateEyeMask(const unsigned short* pLabelImage, int nIndex);
    void CalcRegionRgb(int& nMaxV, int& nMinV, int& nR, int& nG, int& nB);

    // Stage 3: flash spot.
    void DetectFlashSpot();
    void CheckFlashSpot() const;
    void CalRegionItemHist(RegionMask& regionMask, int* pHist, int& nFlashIndex) const;
    void CalFlashSpotMask(int nCenterX, int nCenterY, int& nFlashIndex);

    // Stage 4: pupil ball.
    int DetectPupilBall(int nPupilBallThrd);
    void GetPupilBallGravity(const unsigned char* pMask, unsigned short& nCenterX, unsigned short& nCenterY) const;
    int GetPupilBallRadius(int nCenterX, int nCenterY);
    int GetRedEdgeImage(int* pHist, int nMaxIndex, int nCenterX, int nCenterY, const int (&nRect)[4]);
    void CalcPupilBallData(int nCenterX, int nCenterY, int nRadius);

    // Stage 5: correction and boundary blending.
    void CorrectRedEye();
    void CalcDampingCircle();
    void DoBoundaryBlur();

    // Given to the constructor.
    const RedeyeCalibParam* m_pCalibParam;  // not owned
    int32_t m_nWidth;
    int32_t m_nHeight;
    unsigned int m_nEyePositionX[kContourPointNum];  // the contour points, relative to the patch
    unsigned int m_nEyePositionY[kContourPointNum];

    // Laid out by Init (or InitInBuffer) in the one working memory; the patch
    // is filled by the caller, the images by the stages.
    unsigned char* m_pWorkBuffer = nullptr;  // the one allocation, owned (null after InitInBuffer)
    unsigned char* m_pEyeYuv = nullptr;      // eye patch, 3 bytes a pixel: Cb, Cr, Y
    unsigned char* m_pEyeChroma = nullptr;   // red chroma image
    unsigned char* m_pEyeMask = nullptr;     // eye mask: 255 red, 128 flash spot, 0 other; then weights
    unsigned char* m_pTempBuffer = nullptr;  // scratch, 8 planes
    unsigned char* m_pCenterMask = nullptr;  // 1 inside the eye polygon, 0 outside

    // Mean chroma inside and outside the mask: stage 1 (threshold mask),
    // stage 2 (chosen region), stage 4 (pupil disc); each later stage reads
    // what the last writer left.
    int32_t m_nInChroma = 0;
    int32_t m_nOutChroma = 0;

    // Stage 2: the chosen red region's box, mean colour, size and colour
    // measures (m_nPixelNum is rewritten by stage 4 as the pupil's size).
    int32_t m_nLeft = 0;
    int32_t m_nTop = 0;
    int32_t m_nRight = 0;
    int32_t m_nBottom = 0;
    int32_t m_nMeanY = 0;
    int32_t m_nMeanCr = 0;
    int32_t m_nMeanCb = 0;
    int32_t m_nPixelNum = 0;
    int32_t m_nHue = 0;
    int32_t m_nSaturation = 0;
    int32_t m_nMaxRgb = 0;

    // Stage 4: the pupil disc, its fill score and the target chroma offsets
    // of the surround, which stage 5 recolours towards.
    int32_t m_nRadius = 0;
    int32_t m_nCenterX = 0;
    int32_t m_nCenterY = 0;
    uint64_t m_nPupilRatio = 0;
    int32_t m_nTargetCr = 0;
    int32_t m_nTargetCb = 0;

    // The verdict: set to 1 by stage 1 and back to 0 by the stage (1, 2 or 4)
    // that gives up; and the last stage DoCorrect ran (1..5).
    int32_t m_nRedEyeFlag = 0;
    int32_t m_nLastStage = 0;  // for reports

private:
    void LayOut(unsigned char* pStart);
};

#endif
