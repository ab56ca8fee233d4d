// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// dlib's frontal face detector searching a picture at the sizes that suit it
// (face_search.h). This file is compiled once for each instruction set: the
// build sets REDEYE_FACE_SEARCH_BUILD to the build's name (baseline, avx2),
// which names its namespace, and REDEYE_FACE_SEARCH_ENTRY (Baseline, Avx2),
// which names its entry point, and compiles the AVX2 one with -mavx2 -mfma.
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "photo/eyes/face_search.h"

#ifndef REDEYE_FACE_SEARCH_BUILD
#define REDEYE_FACE_SEARCH_BUILD baseline
#define REDEYE_FACE_SEARCH_ENTRY Baseline
#endif
#define REDEYE_JOIN2(a, b) a##b
#define REDEYE_JOIN(a, b) REDEYE_JOIN2(a, b)
#define REDEYE_FACE_SEARCH_NAMESPACE REDEYE_JOIN(face_search_, REDEYE_FACE_SEARCH_BUILD)

namespace redeye_tool {
namespace REDEYE_FACE_SEARCH_NAMESPACE {

namespace {

// The detector's smallest face is about 80 x 80 pixels at the size it
// searches, and a search costs the square of that size. A small picture is
// enlarged so that the smallest face worth finding comes to that size: one of
// kSmallestShare of the picture's longer side, but of kSmallestFace pixels at
// the least, whose eyes (about 10 pixels wide) still hold a pupil the library
// can correct. Up to kSearchAbove pixels a picture is searched at its own
// size (faces from 80 pixels), and a larger one at kSearchAbove (faces from
// 2.7 % of its longer side).
constexpr double kDetectorFace = 80;
constexpr double kSmallestShare = 0.08;
constexpr double kSmallestFace = 48;
constexpr double kSearchAbove = 3000;
// When the first search finds no face, the picture is searched again inside a
// grey border of this part of its size on each side, for a close-up whose face
// runs out of the picture; only faces of at least kBorderFace of the picture's
// shorter side are sought there, since a smaller face lies inside the picture
// far enough for the first search.
constexpr double kBorder = 0.35;
constexpr unsigned char kBorderGrey = 128;
constexpr double kBorderFace = 0.5;

using GreyImage = dlib::array2d<unsigned char>;

dlib::rectangle Scaled(const dlib::rectangle& r, double scale)
{
    return dlib::rectangle(std::lround(r.left() / scale), std::lround(r.top() / scale),
                           std::lround(r.right() / scale), std::lround(r.bottom() / scale));
}

// The detector is read once (from the form serialized at build time, else
// built from the filters dlib carries as compressed text, which takes 0.3 s),
// and each search copies it.
dlib::frontal_face_detector ReadDetector()
{
#if defined(REDEYE_FACE_DETECTOR_DATA)
    std::istringstream in(
        std::string(reinterpret_cast<const char*>(kFrontalFaceDetectorData), kFrontalFaceDetectorSize));
    dlib::frontal_face_detector detector;
    dlib::deserialize(detector, in);
    return detector;
#else
    return dlib::get_frontal_face_detector();
#endif
}

const dlib::frontal_face_detector& BuiltDetector()
{
    static const dlib::frontal_face_detector detector = ReadDetector();
    return detector;
}

// The scale of the first search (see kDetectorFace).
double SearchScale(const GreyImage& picture)
{
    const double longer = static_cast<double>(std::max(picture.nc(), picture.nr()));
    const double enlarged = kDetectorFace / std::max(kSmallestFace, kSmallestShare * longer);
    return std::max(enlarged, std::min(1.0, kSearchAbove / longer));
}

class DlibFaceSearch : public FaceSearch {
public:
    std::vector<FaceBox> Find(const uint8_t* grey, long width, long height, long stride) override
    {
        GreyImage picture(height, width);
        for (long y = 0; y < height; ++y) {
            std::copy(grey + y * stride, grey + y * stride + width, &picture[y][0]);
        }
        std::vector<dlib::rectangle> rects = SearchAt(picture, SearchScale(picture));
        if (rects.empty()) {
            rects = SearchWithBorder(picture);
        }
        std::vector<FaceBox> faces;
        for (const dlib::rectangle& r : rects) {
            faces.push_back({r.left(), r.top(), r.right(), r.bottom()});
        }
        return faces;
    }

private:
    // Faces in picture coordinates, the picture searched at scale times its size.
    std::vector<dlib::rectangle> SearchAt(const GreyImage& picture, double scale)
    {
        if (scale == 1) {
            return m_detector(picture);
        }
        GreyImage resized(std::max(1L, std::lround(picture.nr() * scale)),
                          std::max(1L, std::lround(picture.nc() * scale)));
        dlib::resize_image(picture, resized);
        std::vector<dlib::rectangle> faces;
        for (const dlib::rectangle& r : m_detector(resized)) {
            faces.push_back(Scaled(r, static_cast<double>(resized.nc()) / picture.nc()));
        }
        return faces;
    }

    std::vector<dlib::rectangle> SearchWithBorder(const GreyImage& picture)
    {
        const long bx = std::lround(picture.nc() * kBorder);
        const long by = std::lround(picture.nr() * kBorder);
        GreyImage padded(picture.nr() + 2 * by, picture.nc() + 2 * bx);
        dlib::assign_all_pixels(padded, kBorderGrey);
        for (long y = 0; y < picture.nr(); ++y) {
            for (long x = 0; x < picture.nc(); ++x) {
                padded[y + by][x + bx] = picture[y][x];
            }
        }
        // A face of kBorderFace of the shorter side at the detector's smallest,
        // never finer than the first search.
        const double shorter = static_cast<double>(std::min(picture.nc(), picture.nr()));
        const double scale = std::min(SearchScale(picture), kDetectorFace / (kBorderFace * shorter));
        std::vector<dlib::rectangle> faces;
        for (const dlib::rectangle& r : SearchAt(padded, scale)) {
            faces.push_back(dlib::translate_rect(r, -bx, -by));
        }
        return faces;
    }

    dlib::frontal_face_detector m_detector = BuiltDetector();
};

}  // namespace

}  // namespace REDEYE_FACE_SEARCH_NAMESPACE
}  // namespace redeye_tool

extern "C" redeye_tool::FaceSearch* REDEYE_JOIN(RedeyeNewFaceSearch, REDEYE_FACE_SEARCH_ENTRY)()
{
    return new redeye_tool::REDEYE_FACE_SEARCH_NAMESPACE::DlibFaceSearch();
}
