// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Automatic eyes: faces found by dlib's frontal face detector (HOG features
// and linear classifiers built into dlib, no model file) and their 68 landmarks
// from dlib's shape predictor, whose model file comes from Debian's
// libdlib-data. Optional at build time (REDEYE_WITH_DLIB); without it every
// entry point below reports that detection is missing.
//
// Threads: the landmark model is loaded once per process and only read
// afterwards, so workers share it; each worker has its own FaceFinder, whose
// detector (a copy of one built once) keeps scanning state.
#ifndef REDEYE_PHOTO_EYES_FACE_DETECT_H
#define REDEYE_PHOTO_EYES_FACE_DETECT_H

#include <memory>
#include <string>
#include <vector>

#include "photo/eyes/eye_boxes.h"
#include "photo/format/nv12.h"

namespace redeye_tool {

// Whether this build has face detection.
bool FaceDetectionBuiltIn();
// What to tell a user who asks for detection in a build without it.
std::string NoFaceDetectionText();
// The landmark model: the one of the installed libdlib-data package as the
// build converted it for fast loading (landmark_trees.h), installed beside the
// photo calibration or in the build tree, else dlib's file itself.
std::string DefaultLandmarkModelPath();

class LandmarkModel;

// Loads the model (once per path and process): a model in the flat layout is
// mapped and checked at once; of dlib's own file the header is checked at
// once and the trees decoded on a thread of their own, which the first
// landmarks wait for. Throws
// ToolError naming the file when it is missing or not a 68-point model, or
// without detection; a file that breaks off after its header fails each
// picture whose faces need landmarks (FaceFinder::Find throws).
std::shared_ptr<const LandmarkModel> LoadLandmarkModel(const std::string& path);

// The 68 landmarks (in dlib's order) of the face in the given box of the
// frame's top-left width x height luma pixels; waits for the model.
std::vector<PixelPoint> FaceLandmarks(const LandmarkModel& model, const Nv12Frame& frame, int width, int height,
                                      const PixelRect& face);

class FaceFinder {
public:
    explicit FaceFinder(std::shared_ptr<const LandmarkModel> model);
    ~FaceFinder();
    FaceFinder(const FaceFinder&) = delete;
    FaceFinder& operator=(const FaceFinder&) = delete;

    // The faces in the top-left width x height pixels of the frame's luma,
    // from left to right, searched at the sizes FaceSearch::Find gives
    // (face_search.h): small pictures enlarged for the detector, whose
    // smallest face is about 80 pixels, very large ones reduced, and a second
    // search inside a grey border where none is found, for close-ups whose
    // face runs out of the picture.
    std::vector<DetectedFace> Find(const Nv12Frame& frame, int width, int height);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace redeye_tool

#endif
