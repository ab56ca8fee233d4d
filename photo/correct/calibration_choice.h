// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Which calibration the library runs with for each input of a batch.
//
// The library's built-in calibration is tuned for camera frames: it takes
// only the red of a camera pipeline's pupils. Photos (PNG, JPEG) get the
// photo calibration shipped beside the library's own calibration file
// (redeye_calib_photo.xml, made by scripts/tune-photo-calibration.py); raw
// NV12 frames keep the built-in values. --calib FILE is used for every input,
// and --library runs every input with the built-in values, as the library
// alone does.
//
// The library reads one process-wide calibration record, so a batch runs in
// groups: every input of one calibration, then the next, with the record set
// between them while no worker runs.
#ifndef REDEYE_PHOTO_CORRECT_CALIBRATION_CHOICE_H
#define REDEYE_PHOTO_CORRECT_CALIBRATION_CHOICE_H

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "calibration/redeye_calib_param.h"

namespace redeye_tool {

constexpr char kPhotoCalibrationName[] = "redeye_calib_photo.xml";

// Loads the calibration file over the process-wide record; false when it
// does not load (said on err, in terms of the file). The library's lines
// about a file that loads go to err from threshold up.
bool LoadCalibration(const std::string& path, int threshold, std::ostream& err);

// The installed photo calibration (beside the executable's prefix:
// PREFIX/share/redeye_remove/), else the one of the source tree the tool was
// built from.
std::string PhotoCalibrationPath();

// Reads a calibration file (over the built-in values) without touching the
// process-wide record; throws ToolError naming the file and what is wrong
// with it when it does not load. The library's lines as for LoadCalibration.
RedeyeCalibParam ReadCalibration(const std::string& path, int threshold, std::ostream& err);

// The inputs of a batch that run with one calibration; calibration unset:
// the record as it stands (--calib FILE loaded over it).
struct CalibrationGroup {
    std::optional<RedeyeCalibParam> calibration;
    std::string name;             // "built-in", "photo", or the --calib file
    std::vector<size_t> inputs;   // indices into the batch, in input order
};

// Photos with photo, raw frames with the built-in values; empty groups left out.
std::vector<CalibrationGroup> GroupByCalibration(const std::vector<std::string>& inputs,
                                                 const RedeyeCalibParam& photo, const std::string& photoName);

}  // namespace redeye_tool

#endif
