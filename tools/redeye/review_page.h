// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The review page of `redeye review`: one HTML file with its style and script
// inside (no server, nothing fetched: it works offline from a file manager).
// The eyes come as one JSON blob that a small script turns into cards.
#ifndef REDEYE_TOOLS_REDEYE_REVIEW_PAGE_H
#define REDEYE_TOOLS_REDEYE_REVIEW_PAGE_H

#include <string>

namespace redeye_tool {

// The name of the eyes file the page saves.
constexpr char kKeptEyesFile[] = "kept-eyes.json";

// The page for data, a JSON document:
//   {"title": "...", "command": ["redeye", "fix", ...] (what applies the saved file, its name left to the page),
//    "images": [{"name": "a.jpg", "input": "...", "listable": true}, ...],
//    "eyes": [{"image": 0, "number": 1, "outcome": "corrected", "red_left": 3, "source": "face 1, right eye",
//              "without_face": false, "box": [...], "contour": [...], "before": "eyes/1b.jpg",
//              "after": "eyes/1a.jpg"}, ...]}
// where box and contour are the record to give again (the one the library ran on).
std::string ReviewPageHtml(const std::string& dataJson);

}  // namespace redeye_tool

#endif
