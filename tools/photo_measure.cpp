// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The photo measure shared by redeye_photo_eval and redeye_calib_tune (see
// photo_measure.h).
#include "tools/photo_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "calibration/calibration_data.h"
#include "photo/base/file_io.h"
#include "photo/format/nv12.h"

namespace photo_measure {

namespace {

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

// Squared Euclidean distance of each pixel of a w x h grid to the nearest
// marked one (a large number where none is): Felzenszwalb and Huttenlocher's
// lower envelope of parabolas, by columns and then by rows.
std::vector<double> SquaredDistances(const std::vector<uint8_t>& marked, int w, int h)
{
    constexpr double kFar = 1e12;
    std::vector<double> d(marked.size());
    for (size_t i = 0; i < marked.size(); ++i) {
        d[i] = marked[i] ? 0.0 : kFar;
    }
    const auto pass = [](std::vector<double>& f) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        const int n = static_cast<int>(f.size());
        std::vector<double> out(f.size());
        std::vector<int> v(f.size());
        std::vector<double> z(f.size() + 1);
        const auto meet = [&f](int q, int p) {
            return ((f[q] + q * q) - (f[p] + p * p)) / (2.0 * (q - p));
        };
        int k = 0;
        v[0] = 0;
        z[0] = -kInf;
        z[1] = kInf;
        for (int q = 1; q < n; ++q) {
            double s = meet(q, v[k]);
            while (s <= z[k]) {
                --k;
                s = meet(q, v[k]);
            }
            ++k;
            v[k] = q;
            z[k] = s;
            z[k + 1] = kInf;
        }
        k = 0;
        for (int q = 0; q < n; ++q) {
            while (z[k + 1] < q) {
                ++k;
            }
            out[q] = (q - v[k]) * (q - v[k]) + f[v[k]];
        }
        f = out;
    };
    std::vector<double> line;
    for (int x = 0; x < w; ++x) {
        line.resize(h);
        for (int y = 0; y < h; ++y) {
            line[y] = d[static_cast<size_t>(y) * w + x];
        }
        pass(line);
        for (int y = 0; y < h; ++y) {
            d[static_cast<size_t>(y) * w + x] = line[y];
        }
    }
    for (int y = 0; y < h; ++y) {
        line.assign(d.begin() + static_cast<long>(y) * w, d.begin() + static_cast<long>(y + 1) * w);
        pass(line);
        std::copy(line.begin(), line.end(), d.begin() + static_cast<long>(y) * w);
    }
    return d;
}

// The pixel rectangle [x0, x1] x [y0, y1] of a reference box, inside the picture.
struct Area {
    int x0, y0, x1, y1;
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};

Area BoxArea(const ReferenceEye& eye, const RgbImage& picture, double across, double down)
{
    const double mx = across * eye.box[2];
    const double my = down * eye.box[3];
    return {std::max(static_cast<int>(std::floor(eye.box[0] - mx)), 0),
            std::max(static_cast<int>(std::floor(eye.box[1] - my)), 0),
            std::min(static_cast<int>(std::ceil(eye.box[0] + eye.box[2] + mx)), picture.width - 1),
            std::min(static_cast<int>(std::ceil(eye.box[1] + eye.box[3] + my)), picture.height - 1)};
}

}  // namespace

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

std::vector<std::vector<ReferenceEye>> EyesByPhoto(const std::vector<ReferenceEye>& eyes)
{
    std::vector<std::vector<ReferenceEye>> photos;
    for (const ReferenceEye& eye : eyes) {
        if (photos.empty() || photos.back().front().file != eye.file) {
            photos.emplace_back();
        }
        photos.back().push_back(eye);
    }
    return photos;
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

LibraryRedHue::LibraryRedHue() : m_detector(1, 1, kNoPoints, kNoPoints, CalibrationData::GetInstance().GetParam())
{
    m_ready = m_detector.Init() == 0;
}

bool LibraryRedHue::Takes(const uint8_t* pRgb)
{
    const redeye_tool::Ycc ycc = redeye_tool::RgbToYcc(pRgb[0], pRgb[1], pRgb[2]);
    *m_detector.m_pEyeYuv = ycc.cb;
    m_detector.m_pEyeYuv[1] = ycc.cr;
    m_detector.m_pEyeYuv[2] = ycc.y;
    m_detector.CalculateEyeChroma(m_detector.m_pEyeYuv, m_detector.m_pEyeChroma);
    return m_ready && *m_detector.m_pEyeChroma > 0;
}

EyeMeasure MeasureEye(const ReferenceEye& eye, const RgbImage& before, const RgbImage& after, LibraryRedHue& hue)
{
    EyeMeasure m;
    const Area a = BoxArea(eye, before, 0, 0);
    if (a.x1 < a.x0 || a.y1 < a.y0) {
        return m;
    }
    std::vector<uint8_t> red(static_cast<size_t>(a.Width()) * a.Height(), 0);
    for (int y = a.y0; y <= a.y1; ++y) {
        for (int x = a.x0; x <= a.x1; ++x) {
            const uint8_t* b = before.At(x, y);
            const uint8_t* p = after.At(x, y);
            if (!eye.contour.Contains(x, y)) {
                m.outside += Changed(p, b, kVisibleChange) ? 1 : 0;
                m.outsideAtAll += Changed(p, b, 0) ? 1 : 0;
                continue;
            }
            if (redeye_tool::IsStronglyRed(b)) {
                red[static_cast<size_t>(y - a.y0) * a.Width() + (x - a.x0)] = 1;
                ++m.red;
                m.removed += redeye_tool::IsStronglyRed(p) ? 0 : 1;
                m.inHue += hue.Takes(b) ? 1 : 0;
                m.lumaBefore += Luma(b);
                m.lumaAfter += Luma(p);
            }
        }
    }
    if (m.red == 0) {
        return m;
    }
    m.lumaBefore /= static_cast<double>(m.red);
    m.lumaAfter /= static_cast<double>(m.red);
    const std::vector<double> d2 = SquaredDistances(red, a.Width(), a.Height());
    const double reach = kRingStart - 1 + std::max(kRingMinWidth, kRingWidthShare * eye.box[2]);
    double ring = 0;
    long ringPixels = 0;
    for (int y = a.y0; y <= a.y1; ++y) {
        for (int x = a.x0; x <= a.x1; ++x) {
            const double d = d2[static_cast<size_t>(y - a.y0) * a.Width() + (x - a.x0)];
            if (d >= kRingStart * kRingStart && d <= reach * reach && eye.contour.Contains(x, y)) {
                ring += Luma(after.At(x, y));
                ++ringPixels;
            }
        }
    }
    m.ringLuma = ringPixels > 0 ? ring / static_cast<double>(ringPixels) : 0.0;
    return m;
}

// Pixels that were not red and changed by more than kCollateralChange outside
// every reference contour: in the photo, and in the eye boxes widened by
// kNearAcross of their width each side and kNearDown of their height above
// and below.
void MeasureCollateral(const std::vector<ReferenceEye>& eyes, const RgbImage& before, const RgbImage& after,
                       Totals& t)
{
    const size_t w = static_cast<size_t>(before.width);
    std::vector<uint8_t> inContour(w * static_cast<size_t>(before.height), 0);
    std::vector<uint8_t> nearEye(inContour.size(), 0);
    for (const ReferenceEye& eye : eyes) {
        const Area box = BoxArea(eye, before, 0, 0);
        for (int y = box.y0; y <= box.y1; ++y) {
            for (int x = box.x0; x <= box.x1; ++x) {
                inContour[y * w + x] |= eye.contour.Contains(x, y) ? 1 : 0;
            }
        }
        const Area wide = BoxArea(eye, before, kNearAcross, kNearDown);
        for (int y = wide.y0; y <= wide.y1; ++y) {
            std::fill_n(nearEye.begin() + static_cast<long>(y * w + wide.x0), wide.Width(), 1);
        }
    }
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            const uint8_t* b = before.At(x, y);
            if (inContour[y * w + x] || redeye_tool::IsStronglyRed(b) || !Changed(after.At(x, y), b, kCollateralChange)) {
                continue;
            }
            ++t.wholePhoto;
            t.nearEyes += nearEye[y * w + x];
        }
    }
}

void AddEye(const ReferenceEye& eye, const EyeMeasure& m, Totals& t, bool verbose)
{
    t.changedOutside += m.outside;
    t.changedOutsideAtAll += m.outsideAtAll;
    const bool redEye = m.red >= kRedEyePixels;
    const bool notDark = redEye && m.ringLuma > 0 && m.lumaAfter >= kDarkPupil * m.ringLuma;
    if (redEye) {
        ++t.redEyes;
        t.redBefore += m.red;
        t.redRemoved += m.removed;
        t.wellCorrected += m.removed >= kWellCorrected * static_cast<double>(m.red) ? 1 : 0;
        t.removedShares += static_cast<double>(m.removed) / static_cast<double>(m.red);
        t.withinReach += m.inHue >= kWellCorrected * static_cast<double>(m.red) ? 1 : 0;
        t.lumaBefore += m.lumaBefore * static_cast<double>(m.red);
        t.lumaAfter += m.lumaAfter * static_cast<double>(m.red);
        t.lumaPixels += m.red;
        t.eyeLuma.push_back(m.lumaAfter);
        t.notDark += notDark ? 1 : 0;
    }
    if (verbose) {
        const double red = static_cast<double>(m.red);
        std::printf("%-34s %-9s width %4d  red %6ld  removed %5.1f %%  luma %5.1f -> %5.1f (ring %5.1f%s)  "
                    "outside %4ld  in the library's hues %5.1f %%%s\n",
                    eye.file.c_str(), eye.name.c_str(), eye.box[2], m.red,
                    m.red > 0 ? 100.0 * static_cast<double>(m.removed) / red : 0.0, m.lumaBefore, m.lumaAfter,
                    m.ringLuma, notDark ? ", not dark" : "", m.outside,
                    m.red > 0 ? 100.0 * static_cast<double>(m.inHue) / red : 0.0, redEye ? "" : "  (not red)");
    }
}

void MeasurePhoto(const std::vector<ReferenceEye>& eyes, const RgbImage& before, const RgbImage& after,
                  LibraryRedHue& hue, Totals& t, bool verbose)
{
    const int redEyes = t.redEyes;
    const int wellCorrected = t.wellCorrected;
    for (const ReferenceEye& eye : eyes) {
        AddEye(eye, MeasureEye(eye, before, after, hue), t, verbose);
    }
    if (t.redEyes > redEyes && t.wellCorrected == wellCorrected) {
        t.uncorrectedPhotos.push_back(eyes.front().file);
    }
    const long nearEyes = t.nearEyes;
    const long wholePhoto = t.wholePhoto;
    MeasureCollateral(eyes, before, after, t);
    if (verbose) {
        std::printf("%-34s collateral %ld near the eyes, %ld in the photo\n", eyes.front().file.c_str(),
                    t.nearEyes - nearEyes, t.wholePhoto - wholePhoto);
    }
}

}  // namespace photo_measure
