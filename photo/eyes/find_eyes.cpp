// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The eyes of a picture found rather than given (find_eyes.h).
#include "photo/eyes/find_eyes.h"

#include "photo/eyes/red_pupil_search.h"

namespace redeye_tool {

// Faces are sought in the upright picture, their eyes are derived from them, and red pupils are
// searched for only if the caller asks and WithoutFaces agrees. FindUprightFaces turns the luma
// first unless the stored frame is already upright, so face boxes and the eyes made from them
// share upright pixels.
std::vector<DetectedFace> FindUprightFaces(FaceFinder& finder, const Nv12Frame& stored,
                                           const Orientation& orientation)
{
    const int width = static_cast<int>(orientation.UprightWidth());
    const int height = static_cast<int>(orientation.UprightHeight());
    if (orientation.Upright()) {
        return finder.Find(stored, width, height);
    }
    return finder.Find(orientation.UprightLuma(stored), width, height);
}

FoundEyes FindEyes(FaceFinder& finder, const Nv12Frame& stored, const Orientation& orientation, bool redPupilSearch)
{
    FoundEyes found;
    found.faces = FindUprightFaces(finder, stored, orientation);
    found.eyes = EyesFromFaces(found.faces, orientation.UprightWidth(), orientation.UprightHeight());
    if (redPupilSearch && WithoutFaces(found.faces, found.eyes)) {
        const std::vector<EyeInput> withoutFace = EyesFromRedPupils(
            FindRedPupils(stored, orientation), orientation.UprightWidth(), orientation.UprightHeight(), found.eyes);
        // Appending keeps the order FoundEyes promises: the last withoutFace entries are the ones
        // no face gave.
        found.eyes.insert(found.eyes.end(), withoutFace.begin(), withoutFace.end());
        found.withoutFace = withoutFace.size();
    }
    return found;
}

}  // namespace redeye_tool
