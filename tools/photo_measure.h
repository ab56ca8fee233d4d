// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The photo measure shared by redeye_photo_eval and redeye_calib_tune: reference
// eye contours of real photos (an eye_landmarks.tsv: file, face, eye, box x, y,
// w, h, six "x,y" contour points) and what a correction did inside and around
// them, before against after.
//
// Red is R > 90 and R - max(G, B) > 50 (the tool's own test, outcome.h). Per
// eye it counts the red pixels inside the contour before and after; an eye is
// "red" with at least one of them, "well corrected" with kWellCorrected of
// them removed. Collateral: pixels that were not red before and changed by
// more than kCollateralChange levels outside every contour, in the eye boxes
// widened by kNearAcross of their width each side and kNearDown of their
// height above and below, and in the whole photo.
#ifndef REDEYE_TOOLS_PHOTO_MEASURE_H
#define REDEYE_TOOLS_PHOTO_MEASURE_H

#include <string>
#include <vector>

#include "detect/redeye_detect.h"
#include "photo/format/image_io.h"
#include "photo/correct/outcome.h"

namespace photo_measure {

using redeye_tool::RgbImage;

constexpr long kRedEyePixels = 1;
constexpr double kWellCorrected = 0.8;
// A pixel not red before that changed by more than this counts as collateral.
constexpr int kCollateralChange = 10;
// The eye boxes widened for collateral: a share of the width each side, of the height above and below.
constexpr double kNearAcross = 0.15;
constexpr double kNearDown = 0.5;
// The ring around the formerly red pixels: inside the contour, from kRingStart
// to kRingStart - 1 + w pixels away, w a share of the box width, at least kRingMinWidth.
constexpr double kRingStart = 4;
constexpr double kRingWidthShare = 0.08;
constexpr double kRingMinWidth = 2;
// A pupil is dark when its mean luma is below this share of its ring's.
constexpr double kDarkPupil = 0.6;

struct ReferenceEye {
    std::string file;
    std::string name;  // "face 0 R"
    int box[4];        // x, y, w, h
    redeye_tool::ContourPolygon contour;
};

// The eyes of the file, in its order (after the header line).
std::vector<ReferenceEye> ReadLandmarks(const std::string& path);
// The eyes of each photo, runs of one file name in the file's order.
std::vector<std::vector<ReferenceEye>> EyesByPhoto(const std::vector<ReferenceEye>& eyes);

// The picture of name in dir; a WebP reference is read from its PNG decode beside it.
std::string PictureIn(const std::string& dir, const std::string& name);
// A PNG or JPEG file's pixels. Throws ToolError.
RgbImage Decode(const std::string& path);

// Whether the library's red chroma image takes the pixel's colour at all, with
// the process-wide calibration record: it is 0 outside the library's red hues,
// where the correction's weight is 0 too (but for the closing of the weights
// and the blur), so no record can make the library correct such pixels. One
// object a thread.
class LibraryRedHue {
public:
    LibraryRedHue();
    bool Takes(const uint8_t* pRgb);

private:
    static constexpr unsigned int kNoPoints[kContourPointNum] = {};
    RedeyeDetect m_detector;
    bool m_ready = false;
};

// Per eye, after correction: the formerly red pixels and the ring around them.
struct EyeMeasure {
    long red = 0;      // strongly red pixels inside the contour, before
    long removed = 0;  // of those, not strongly red after
    long inHue = 0;    // of those, in the library's red hues
    long outside = 0;  // changed by more than kVisibleChange outside the contour, in the reference box
    long outsideAtAll = 0;  // changed at all there
    double lumaBefore = 0;  // mean luma of the red pixels, before and after
    double lumaAfter = 0;
    double ringLuma = 0;  // mean luma after of the ring around them; 0 without a ring
};

struct Totals {
    long redBefore = 0;
    long redRemoved = 0;
    int redEyes = 0;
    int wellCorrected = 0;
    double removedShares = 0;  // over the red eyes, the sum of the share of their red removed
    int withinReach = 0;  // red eyes with kWellCorrected of their red in the library's red hues
    long changedOutside = 0;       // by more than kVisibleChange, in the reference boxes
    long changedOutsideAtAll = 0;  // by any amount
    long nearEyes = 0;      // not red before, changed by more than kCollateralChange, in the widened boxes
    long wholePhoto = 0;    // not red before, changed by more than kCollateralChange, anywhere
    double lumaBefore = 0;
    double lumaAfter = 0;
    long lumaPixels = 0;
    std::vector<double> eyeLuma;  // per red eye, the mean luma after of its formerly red pixels
    int notDark = 0;              // red eyes whose pupil is not darker than kDarkPupil x its ring
    std::vector<std::string> uncorrectedPhotos;  // photos with red eyes none of which is well corrected
    int missing = 0;
};

EyeMeasure MeasureEye(const ReferenceEye& eye, const RgbImage& before, const RgbImage& after, LibraryRedHue& hue);

// Adds the collateral of one photo (all its eyes) to t.nearEyes and t.wholePhoto.
void MeasureCollateral(const std::vector<ReferenceEye>& eyes, const RgbImage& before, const RgbImage& after,
                       Totals& t);

// Adds one eye to t; verbose prints its line.
void AddEye(const ReferenceEye& eye, const EyeMeasure& m, Totals& t, bool verbose);

// Adds one photo, before and after, with all its eyes to t: each eye, the
// photo among the uncorrected ones when it has red eyes and none well
// corrected, and its collateral.
void MeasurePhoto(const std::vector<ReferenceEye>& eyes, const RgbImage& before, const RgbImage& after,
                  LibraryRedHue& hue, Totals& t, bool verbose);

}  // namespace photo_measure

#endif
