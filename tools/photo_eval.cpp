// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// redeye_photo_eval: measures what `redeye fix` did to a set of photos with
// reference eye contours (an eye_landmarks.tsv: file, face, eye, box x, y, w,
// h, six "x,y" contour points). Run by scripts/photo-eval.sh; not a test.
//
//   redeye_photo_eval LANDMARKS.tsv BEFORE_DIR AFTER_DIR [-v]
//   redeye_photo_eval crop OUT.png SCALE X Y W H PICTURE...
//
// The second form writes the same crop of each picture, enlarged SCALE times
// (nearest neighbour), one under the other: before and after, to look at.
//
// Red is R > 90 and R - max(G, B) > 50. Per eye it counts the red pixels inside
// the contour before and after (the tool's own test, outcome.h); an eye is
// "red" with at least one of them. It prints the share of the red removed over
// all red eyes, the red eyes with at least 80 % removed, the pixels changed
// outside the contours inside the reference boxes (by more than
// kVisibleChange levels in some channel, and at all), and the mean full-range
// BT.601 luma of the formerly red pixels before and after, and the red eyes
// with 80 % of their red in the library's red hues (its red chroma image is 0
// elsewhere: the most any eye record can reach). -v adds one line per eye.
// The measure itself is photo_measure.h's, shared with redeye_calib_tune.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/photo_measure.h"
#include "photo/base/file_io.h"
#include "photo/format/image_io.h"

namespace {

using namespace photo_measure;
using redeye_tool::kVisibleChange;

int WriteCrops(int argc, char** argv)
{
    const int scale = std::atoi(argv[3]);
    const int x0 = std::atoi(argv[4]);
    const int y0 = std::atoi(argv[5]);
    const int w = std::atoi(argv[6]);
    const int h = std::atoi(argv[7]);
    const int n = argc - 8;
    RgbImage sheet(w * scale, (h * scale + 4) * n);
    for (int i = 0; i < n; ++i) {
        const RgbImage picture = Decode(argv[8 + i]);
        for (int y = 0; y < h * scale; ++y) {
            for (int x = 0; x < w * scale; ++x) {
                const int sx = std::min(std::max(x0 + x / scale, 0), picture.width - 1);
                const int sy = std::min(std::max(y0 + y / scale, 0), picture.height - 1);
                std::copy_n(picture.At(sx, sy), 3, sheet.At(x, i * (h * scale + 4) + y));
            }
        }
    }
    redeye_tool::WriteFileAtomic(argv[2], redeye_tool::EncodePng(sheet));
    return 0;
}

// Decodes the photo before and after and measures it; a photo without a readable pair counts as missing.
void MeasurePhotoFiles(const std::vector<ReferenceEye>& eyes, const std::string& beforeDir,
                       const std::string& afterDir, LibraryRedHue& hue, Totals& t, bool verbose)
{
    RgbImage before;
    RgbImage after;
    try {
        before = Decode(PictureIn(beforeDir, eyes.front().file));
        after = Decode(PictureIn(afterDir, eyes.front().file));
    } catch (const std::exception& e) {
        std::cerr << eyes.front().file << ": " << e.what() << '\n';
    }
    if (before.width == 0 || after.width != before.width || after.height != before.height) {
        t.missing += static_cast<int>(eyes.size());
        return;
    }
    MeasurePhoto(eyes, before, after, hue, t, verbose);
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void PrintTotals(const Totals& t)
{
    const auto share = [](double part, double whole) { return whole > 0 ? 100.0 * part / whole : 0.0; };
    std::printf("red pixels removed: %.1f %% (%ld of %ld)\n",
                share(static_cast<double>(t.redRemoved), static_cast<double>(t.redBefore)), t.redRemoved,
                t.redBefore);
    std::printf("red eyes with >= 80 %% removed: %d of %d\n", t.wellCorrected, t.redEyes);
    std::printf("red eyes with >= 80 %% of their red in the library's red hues: %d of %d\n", t.withinReach,
                t.redEyes);
    std::printf("pixels changed outside the contours in the boxes: %ld by more than %d levels (%ld at all)\n",
                t.changedOutside, kVisibleChange, t.changedOutsideAtAll);
    std::printf("pixels not red before changed by more than %d levels outside the contours: %ld in the widened "
                "boxes, %ld in the whole photos\n",
                kCollateralChange, t.nearEyes, t.wholePhoto);
    std::printf("mean luma of the formerly red pixels: %.1f before, %.1f after; per eye after: median %.1f\n",
                t.lumaPixels > 0 ? t.lumaBefore / static_cast<double>(t.lumaPixels) : 0.0,
                t.lumaPixels > 0 ? t.lumaAfter / static_cast<double>(t.lumaPixels) : 0.0, Median(t.eyeLuma));
    std::printf("red eyes not darker than %.1f x the ring around the pupil: %d of %d\n", kDarkPupil, t.notDark,
                t.redEyes);
    std::string photos;
    for (const std::string& name : t.uncorrectedPhotos) {
        photos += " " + name;
    }
    std::printf("photos with red eyes and none with >= 80 %% removed: %zu%s\n", t.uncorrectedPhotos.size(),
                photos.c_str());
    if (t.missing > 0) {
        std::printf("eyes without a readable before/after pair: %d\n", t.missing);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 8 && std::string(argv[1]) == "crop") {
        return WriteCrops(argc, argv);
    }
    if (argc < 4) {
        std::cerr << "usage: redeye_photo_eval LANDMARKS.tsv BEFORE_DIR AFTER_DIR [-v]\n";
        return 2;
    }
    const bool verbose = argc > 4 && std::string(argv[4]) == "-v";
    Totals t;
    LibraryRedHue hue;
    for (const std::vector<ReferenceEye>& photo : EyesByPhoto(ReadLandmarks(argv[1]))) {
        MeasurePhotoFiles(photo, argv[2], argv[3], hue, t, verbose);
    }
    PrintTotals(t);
    return 0;
}
