// The detector's tuning record: 275 signed 32-bit values.
#ifndef REDEYE_CALIBRATION_REDEYE_CALIB_PARAM_H
#define REDEYE_CALIBRATION_REDEYE_CALIB_PARAM_H

#include <cstdint>

constexpr int kChromaVectorSize = 2;
constexpr int kChromaYcTableSize = 256;

struct RedeyeCalibParam {
    int32_t chromaVector1[kChromaVectorSize];   // (cb, cr) direction: one side of the red sector
    int32_t chromaVector2[kChromaVectorSize];   // direction of the redness measure
    int32_t chromaVector3[kChromaVectorSize];   // (cb, cr) direction: other side of the red sector
    int32_t chromaYcTable[kChromaYcTableSize];  // gain by luma, 1/256 units
    int32_t pupilBallThrd;                      // least pupil fill score (exclusive)
    int32_t maxINF;                             // least brightest RGB component of the red region
    int32_t maxSUP;                             // brightness that passes whatever the saturation
    int32_t saturationINF;                      // least saturation (percent) below maxSUP
    int32_t hueINF;                             // red hue band: hueINF..359 ...
    int32_t hueSUP;                             // ... and 0..hueSUP (degrees)
    int32_t meanGapINF;                         // least gap of chroma means inside/outside
    int32_t sizeRatio;                          // largest box aspect, in tenths
    int32_t minArea;                            // least red region area, pixels
    int32_t marginMinRatio;                     // region box must lie beyond this percent ...
    int32_t marginMaxRatio;                     // ... and before this percent of the patch
    int32_t openSelThrd;                        // opening window (and border frame) size
    int32_t closeSelThrd;                       // closing window size
};

static_assert(sizeof(RedeyeCalibParam) == 275 * sizeof(int32_t), "RedeyeCalibParam holds 275 int32 values");

#endif
