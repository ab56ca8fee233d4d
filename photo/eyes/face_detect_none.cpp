// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The build without face detection.
#include "photo/base/tool_error.h"
#include "photo/eyes/face_detect.h"

namespace redeye_tool {

class LandmarkModel {};

struct FaceFinder::Impl {};

bool FaceDetectionBuiltIn()
{
    return false;
}

std::string NoFaceDetectionText()
{
    return "this redeye was built without face detection (dlib): give the eyes with --eyes or --eye";
}

std::string DefaultLandmarkModelPath()
{
    return "";
}

std::shared_ptr<const LandmarkModel> LoadLandmarkModel(const std::string& /*path*/)
{
    throw ToolError(NoFaceDetectionText());
}

std::vector<PixelPoint> FaceLandmarks(const LandmarkModel& /*model*/, const Nv12Frame& /*frame*/, int /*width*/,
                                      int /*height*/, const PixelRect& /*face*/)
{
    throw ToolError(NoFaceDetectionText());
}

FaceFinder::FaceFinder(std::shared_ptr<const LandmarkModel> /*model*/)
{
    throw ToolError(NoFaceDetectionText());
}

FaceFinder::~FaceFinder() = default;

std::vector<DetectedFace> FaceFinder::Find(const Nv12Frame& /*frame*/, int /*width*/, int /*height*/)
{
    throw ToolError(NoFaceDetectionText());
}

}  // namespace redeye_tool
