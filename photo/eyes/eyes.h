// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Eye records from the command line and from eyes files.
//
// An eyes file is JSON in one of two forms:
//   {"eyes": [EYE, ...]}                          the same eyes for every input
//   {"images": {"NAME.jpg": [EYE, ...], ...}}     eyes by the input's file name
// where EYE is {"box": [left, top, right, bottom], "contour": [[x0, y0], ..., [x5, y5]]}:
// an inclusive box and six contour points in order around the eye, all in
// image pixels. Other members of an EYE are ignored. A key given twice in one
// object is an error.
// On the command line: --eye left,top,right,bottom:x0,y0,x1,y1,x2,y2,x3,y3,x4,y4,x5,y5
#ifndef REDEYE_PHOTO_EYES_EYES_H
#define REDEYE_PHOTO_EYES_EYES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "interface/redeye_remove.h"
#include "photo/picture/orientation.h"

namespace redeye_tool {

// What the report and the eyes file call an eye of the red pupil search.
constexpr const char* kFoundWithoutFace = "found without a face";

struct EyeInput {
    UprightBox box;  // in the upright picture's pixels, as a person gives it (orientation.h)
    std::string origin;  // where it was given, for messages: "eyes.json: /eyes/0", "--eye #1"
    bool withoutFace = false;  // found by the red pupil search (red_pupil_search.h), not on a face
};

struct EyeSet {
    bool byImage = false;                                 // the {"images": ...} form
    std::vector<EyeInput> common;                         // for every input
    std::map<std::string, std::vector<EyeInput>> images;  // by file name
};

// Throw ToolError naming source and the position: the byte offset for JSON
// syntax, the JSON pointer of the offending value for the schema.
EyeSet ParseEyesJson(const std::string& text, const std::string& source);
EyeSet LoadEyesJson(const std::string& path);

// One --eye value (index counts from 1, for messages). Throws UsageError.
EyeInput ParseEyeOption(const std::string& text, int index);
EyeSet EyesFromOptions(const std::vector<std::string>& options);

// The eyes file `redeye detect` writes, one eye a line so that a person can
// read and edit it: {"images": {"NAME": [EYE, ...], ...}} in the given order,
// each EYE with "face" and "eye" ("right", "left") as detected in pairs, the
// eyes found without a face after them with "eye": "found without a face".
struct NamedEyes {
    std::string name;  // the input's file name
    std::vector<EyeInput> eyes;
};
std::string EyesFileText(const std::vector<NamedEyes>& images);

// Whether an eyes file can hold the name (JSON strings are UTF-8).
bool ListableName(const std::string& name);

// The by-name form lists images by file name: throws UsageError when two
// inputs share one.
void CheckDistinctNames(const std::vector<std::string>& inputs);

// The eyes for an input, or null when the by-name form does not list its file name.
const std::vector<EyeInput>* EyesFor(const EyeSet& eyes, const std::string& inputPath);

// Throws ToolError for the first box with a side outside a width x height image.
void CheckEyesInside(const std::vector<EyeInput>& eyes, uint32_t width, uint32_t height);

// "[left, top, right, bottom]"
std::string BoxText(const SEyeBox& box);
// The record as --eye takes it: "left,top,right,bottom:x0,y0,...,x5,y5".
std::string EyeOptionText(const SEyeBox& box);

}  // namespace redeye_tool

#endif
