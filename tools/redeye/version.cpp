// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The text of `redeye --version`. The versions come from the build (CMake's
// project version, the shared library's SOVERSION and the version script's node).
#include "tools/redeye/version.h"

#include <filesystem>

#include "photo/correct/calibration_choice.h"
#include "photo/eyes/face_detect.h"

namespace redeye_tool {

std::string VersionText()
{
    const std::string photo = PhotoCalibrationPath();
    std::error_code ec;
    const bool photoThere = std::filesystem::is_regular_file(photo, ec);
    std::string text = std::string("redeye ") + REDEYE_VERSION + "\n";
    text += std::string("library: libredeye_remove.so.") + REDEYE_SOVERSION + " (redeye_remove " + REDEYE_VERSION +
            ", exports " + REDEYE_EXPORTS_NODE + "), linked statically\n";
    text += "calibration: " + (photoThere ? photo : photo + " (missing: pictures fail until --calib or --library)") +
            " for pictures (PNG, JPEG, HEIC, AVIF), built-in for raw NV12 frames and with --library\n";
    const std::string faces =
        FaceDetectionBuiltIn() ? "dlib, landmark model " + DefaultLandmarkModelPath() : std::string("not built in");
    text += "face detection: " + faces + "\n";
    return text;
}

}  // namespace redeye_tool
