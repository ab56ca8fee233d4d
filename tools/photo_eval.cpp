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
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "tools/redeye/file_io.h"
#include "tools/redeye/image_io.h"
#include "tools/redeye/nv12.h"
#include "tools/redeye/outcome.h"

namespace {

using redeye_tool::RgbImage;

constexpr long kRedEyePixels = 1;
constexpr double kWellCorrected = 0.8;

struct ReferenceEye {
    std::string file;
    std::string name;  // "face 0 R"
    int box[4];        // x, y, w, h
    redeye_tool::ContourPolygon contour;
};

std::vector<ReferenceEye> ReadLandmarks(const std::string& path)
{
    std::ifstream in(path);
    std::vector<ReferenceEye> eyes;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string field;
        while (std::getline(fields, field, '\t')) {
            f.push_back(field);
        }
        if (f.size() < 13) {
            continue;
        }
        ReferenceEye eye;
        eye.file = f[0];
        eye.name = "face " + f[1] + " " + f[2];
        for (int k = 0; k < 4; ++k) {
            eye.box[k] = std::stoi(f[3 + k]);
        }
        for (int k = 0; k < 6; ++k) {
            std::sscanf(f[7 + k].c_str(), "%lf,%lf", &eye.contour.x[k], &eye.contour.y[k]);
        }
        eyes.push_back(eye);
    }
    return eyes;
}

using redeye_tool::kVisibleChange;

// Whether some channel moved by more than tolerance.
bool Changed(const uint8_t* a, const uint8_t* b, int tolerance)
{
    for (int c = 0; c < 3; ++c) {
        if (std::abs(a[c] - b[c]) > tolerance) {
            return true;
        }
    }
    return false;
}

double Luma(const uint8_t* p)
{
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// The picture of name in dir; a WebP reference is read from its PNG decode beside it.
std::string PictureIn(const std::string& dir, const std::string& name)
{
    namespace fs = std::filesystem;
    fs::path p = fs::path(dir) / name;
    if (p.extension() == ".webp") {
        p.replace_extension(".png");
    }
    return p.string();
}

RgbImage Decode(const std::string& path)
{
    const std::vector<uint8_t> bytes = redeye_tool::ReadFileBytes(path);
    return redeye_tool::LooksLikePng(bytes) ? redeye_tool::DecodePng(bytes) : redeye_tool::DecodeJpeg(bytes);
}

// Whether the library's red chroma image takes the pixel's colour at all: it
// is 0 outside the library's red hues, where the correction's weight is 0 too
// (but for the closing of the weights and the blur), so no record can make the
// library correct such pixels.
class LibraryRedHue {
public:
    LibraryRedHue() : m_detector(1, 1, kNoPoints, kNoPoints, CalibrationData::GetInstance().GetParam())
    {
        m_ready = m_detector.Init() == 0;
    }

    bool Takes(const uint8_t* pRgb)
    {
        const redeye_tool::Ycc ycc = redeye_tool::RgbToYcc(pRgb[0], pRgb[1], pRgb[2]);
        *m_detector.m_pEyeYuv = ycc.cb;
        m_detector.m_pEyeYuv[1] = ycc.cr;
        m_detector.m_pEyeYuv[2] = ycc.y;
        m_detector.CalculateEyeChroma(m_detector.m_pEyeYuv, m_detector.m_pEyeChroma);
        return m_ready && *m_detector.m_pEyeChroma > 0;
    }

private:
    static constexpr unsigned int kNoPoints[kContourPointNum] = {};
    RedeyeDetect m_detector;
    bool m_ready = false;
};

struct Totals {
    long redBefore = 0;
    long redRemoved = 0;
    int redEyes = 0;
    int wellCorrected = 0;
    int withinReach = 0;  // red eyes with kWellCorrected of their red in the library's red hues
    long changedOutside = 0;       // by more than kVisibleChange
    long changedOutsideAtAll = 0;  // by any amount
    double lumaBefore = 0;
    double lumaAfter = 0;
    long lumaPixels = 0;
    int missing = 0;
};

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
    const std::vector<ReferenceEye> eyes = ReadLandmarks(argv[1]);
    Totals t;
    LibraryRedHue hue;
    std::string loadedFile;
    RgbImage before;
    RgbImage after;
    for (const ReferenceEye& eye : eyes) {
        if (eye.file != loadedFile) {
            loadedFile = eye.file;
            try {
                before = Decode(PictureIn(argv[2], eye.file));
                after = Decode(PictureIn(argv[3], eye.file));
            } catch (const std::exception& e) {
                std::cerr << eye.file << ": " << e.what() << '\n';
                before = after = RgbImage();
            }
        }
        if (before.width == 0 || after.width != before.width || after.height != before.height) {
            ++t.missing;
            continue;
        }
        long red = 0;
        long removed = 0;
        long inHue = 0;
        long outside = 0;
        double lumaBefore = 0;
        double lumaAfter = 0;
        const int x0 = std::max(eye.box[0], 0);
        const int y0 = std::max(eye.box[1], 0);
        const int x1 = std::min(eye.box[0] + eye.box[2], before.width - 1);
        const int y1 = std::min(eye.box[1] + eye.box[3], before.height - 1);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const uint8_t* b = before.At(x, y);
                const uint8_t* a = after.At(x, y);
                if (!eye.contour.Contains(x, y)) {
                    outside += Changed(a, b, kVisibleChange) ? 1 : 0;
                    t.changedOutsideAtAll += Changed(a, b, 0) ? 1 : 0;
                    continue;
                }
                if (redeye_tool::IsStronglyRed(b)) {
                    ++red;
                    removed += redeye_tool::IsStronglyRed(a) ? 0 : 1;
                    inHue += hue.Takes(b) ? 1 : 0;
                    lumaBefore += Luma(b);
                    lumaAfter += Luma(a);
                }
            }
        }
        t.changedOutside += outside;
        const bool redEye = red >= kRedEyePixels;
        if (redEye) {
            ++t.redEyes;
            t.redBefore += red;
            t.redRemoved += removed;
            t.wellCorrected += removed >= kWellCorrected * static_cast<double>(red) ? 1 : 0;
            t.withinReach += inHue >= kWellCorrected * static_cast<double>(red) ? 1 : 0;
            t.lumaBefore += lumaBefore;
            t.lumaAfter += lumaAfter;
            t.lumaPixels += red;
        }
        if (verbose) {
            std::printf("%-34s %-9s width %4d  red %6ld  removed %5.1f %%  luma %5.1f -> %5.1f  outside %4ld  in the "
                        "library's hues %5.1f %%%s\n",
                        eye.file.c_str(), eye.name.c_str(), eye.box[2], red,
                        red > 0 ? 100.0 * static_cast<double>(removed) / static_cast<double>(red) : 0.0,
                        red > 0 ? lumaBefore / static_cast<double>(red) : 0.0,
                        red > 0 ? lumaAfter / static_cast<double>(red) : 0.0, outside,
                        red > 0 ? 100.0 * static_cast<double>(inHue) / static_cast<double>(red) : 0.0,
                        redEye ? "" : "  (not red)");
        }
    }
    const auto share = [](double part, double whole) { return whole > 0 ? 100.0 * part / whole : 0.0; };
    std::printf("red pixels removed: %.1f %% (%ld of %ld)\n", share(static_cast<double>(t.redRemoved),
                                                                     static_cast<double>(t.redBefore)),
                t.redRemoved, t.redBefore);
    std::printf("red eyes with >= 80 %% removed: %d of %d\n", t.wellCorrected, t.redEyes);
    std::printf("red eyes with >= 80 %% of their red in the library's red hues (the most it can reach): %d of %d\n",
                t.withinReach, t.redEyes);
    std::printf("pixels changed outside the contours in the boxes: %ld by more than %d levels (%ld at all)\n",
                t.changedOutside, kVisibleChange, t.changedOutsideAtAll);
    std::printf("mean luma of the formerly red pixels: %.1f before, %.1f after\n",
                t.lumaPixels > 0 ? t.lumaBefore / static_cast<double>(t.lumaPixels) : 0.0,
                t.lumaPixels > 0 ? t.lumaAfter / static_cast<double>(t.lumaPixels) : 0.0);
    if (t.missing > 0) {
        std::printf("eyes without a readable before/after pair: %d\n", t.missing);
    }
    return 0;
}
