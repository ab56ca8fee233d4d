// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The eyes of a picture found rather than given, the same for `redeye fix`,
// `redeye detect` and the callers of photo.h: the faces of the upright picture
// and their eyes, and, where no face gives an eye (WithoutFaces), the red
// pupils found without a face (red_pupil_search.h).
#ifndef REDEYE_PHOTO_EYES_FIND_EYES_H
#define REDEYE_PHOTO_EYES_FIND_EYES_H

#include <cstddef>
#include <vector>

#include "photo/eyes/eye_boxes.h"
#include "photo/eyes/eyes.h"
#include "photo/eyes/face_detect.h"
#include "photo/format/nv12.h"
#include "photo/picture/orientation.h"

namespace redeye_tool {

// The faces of the upright picture of the stored frame, in upright pixels.
std::vector<DetectedFace> FindUprightFaces(FaceFinder& finder, const Nv12Frame& stored,
                                           const Orientation& orientation);

struct FoundEyes {
    std::vector<DetectedFace> faces;
    // In upright pixels: two a face, in face order (DetectedEyeName), then
    // those found without a face (EyeInput::withoutFace).
    std::vector<EyeInput> eyes;
    size_t withoutFace = 0;  // how many of them were found without a face
};

// redPupilSearch: search for red pupils where no face gives an eye (not with
// the library alone).
FoundEyes FindEyes(FaceFinder& finder, const Nv12Frame& stored, const Orientation& orientation,
                   bool redPupilSearch);

}  // namespace redeye_tool

#endif
