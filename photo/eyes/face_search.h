// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The face search of dlib's frontal face detector (face_search_dlib.cpp),
// built more than once: for the x86-64 baseline (SSE2), and on x86-64 also for
// AVX2 with FMA, which dlib's HOG features and filters run a quarter faster
// on; NewFaceSearch picks the one the processor runs. Both give the same faces
// (the build keeps floating-point contraction off, so FMA changes no sum).
//
// Each build is its own object: its code lives in its own namespace, and the
// AVX2 object keeps only its entry point global (objcopy -G), so the linker
// never takes an inline function or template of one build for the other.
#ifndef REDEYE_PHOTO_EYES_FACE_SEARCH_H
#define REDEYE_PHOTO_EYES_FACE_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace redeye_tool {

#if defined(REDEYE_FACE_DETECTOR_DATA)
// dlib's frontal face detector, serialized at build time
// (face_detector_data_gen.cpp): each build of the search reads it in 3 ms,
// where building it from dlib's compressed text takes 0.3 s.
extern const size_t kFrontalFaceDetectorSize;
extern const unsigned char kFrontalFaceDetectorData[];
#endif

// A face's box in picture pixels, inclusive; it may reach past the picture.
struct FaceBox {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;

    bool operator==(const FaceBox& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// One worker's search, with its own copy of the detector (built once per
// build and process).
class FaceSearch {
public:
    virtual ~FaceSearch() = default;
    // The faces in a grey picture of width x height bytes whose rows lie
    // stride bytes apart, in the detector's order. A small picture is
    // enlarged until a face of 8 % of its longer side, or of 48 pixels at the
    // least, is the detector's smallest (80 pixels); one of up to 3000 pixels
    // is searched at its own size, a larger one at 3000. When no face is
    // found, it is searched again inside a grey border for faces of at least
    // half its shorter side.
    virtual std::vector<FaceBox> Find(const uint8_t* grey, long width, long height, long stride) = 0;
};

// The build this processor runs best.
std::unique_ptr<FaceSearch> NewFaceSearch();

#if defined(REDEYE_FACE_SEARCH_AVX2)
// Whether this processor (and its operating system) runs the AVX2 build.
bool ProcessorRunsAvx2FaceSearch();
#endif

}  // namespace redeye_tool

// Each build's entry point (C names, so the AVX2 object can keep exactly this
// one global). The AVX2 build exists on x86-64 only (REDEYE_FACE_SEARCH_AVX2),
// and must only be called where the processor has AVX2 and FMA.
extern "C" redeye_tool::FaceSearch* RedeyeNewFaceSearchBaseline();
#if defined(REDEYE_FACE_SEARCH_AVX2)
extern "C" redeye_tool::FaceSearch* RedeyeNewFaceSearchAvx2();
#endif

#endif
