// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Pictures for people to look at: before and after side by side, eye boxes
// outlined, and a grid of labelled close-ups of the eyes, in pages of a
// bounded size however many eyes there are.
#ifndef REDEYE_PHOTO_VIEW_RENDER_H
#define REDEYE_PHOTO_VIEW_RENDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "photo/correct/removal.h"
#include "photo/eyes/eye_boxes.h"
#include "photo/format/image_io.h"
#include "photo/picture/footprint.h"

namespace redeye_tool {

// "3 corrected", "5 partly 37%", "6 red left 92%" (corrected, but most of the
// red is left), "2 rejected", "4 not processed", with what
// the tool did after the library (", finished, darkened"); number counts from 1.
std::string EyeLabel(int number, const EyeResult& eye);

// The pages of the side-by-side picture of a width x height picture (as
// shown, upright) with these eyes. The first page holds before | gap | after,
// reduced to fit kMaxSideBySideWidth, and below it a grid of cells, one an
// eye, in the eyes' order: each the eye's surroundings before | after,
// enlarged (to 240 pixels high, at most 8 times; never less than 1:1, nor
// less than the overview shows them), under a label (EyeLabel). The further
// pages hold the cells that did not fit.
// Each eye box is outlined (green when corrected, yellow when partly
// corrected, pink when corrected with most of the red left, orange when rejected; dashed when the eye was taken to a frame of
// its own, with one small square per step of reduction above its top-left
// corner when at a reduced scale; above its top-right corner a blue square
// when the tool finished the pupil and a black one in a white frame when it
// darkened it) and its contour points are marked, and so is each detected
// face (violet), in a width of a few canvas pixels whatever the scale; the
// inputs are not changed.
class SideBySidePages {
public:
    SideBySidePages(int width, int height, const std::vector<EyeResult>& eyes);

    size_t Count() const { return m_pageStarts.size(); }
    // Page index (from 0), at most kMaxSideBySideWidth x kMaxSideBySideHeight.
    RgbImage Page(size_t index, const RgbImage& before, const RgbImage& after, const std::vector<EyeResult>& eyes,
                  const std::vector<DetectedFace>& faces = {}) const;

    // Where each cell lies (for tests): its page, and its rectangle there.
    struct Cell {
        size_t page = 0;
        int x = 0;
        int y = 0;  // the label's top; the crops follow below it
        int width = 0;
        int height = 0;
        int cropWidth = 0;  // each crop's size on the canvas
        int cropHeight = 0;
        int64_t srcX = 0;  // the picture region shown
        int64_t srcY = 0;
        int64_t srcW = 0;
        int64_t srcH = 0;
    };
    const std::vector<Cell>& Cells() const { return m_cells; }

private:
    int m_width;
    int m_height;
    int m_overviewWidth = 0;
    int m_overviewHeight = 0;
    std::vector<Cell> m_cells;
    std::vector<size_t> m_pageStarts;  // the first cell of each page
    std::vector<int> m_pageHeights;
};

// The first page alone (the demo's picture, and a picture of few eyes).
RgbImage SideBySide(const RgbImage& before, const RgbImage& after, const std::vector<EyeResult>& eyes,
                    const std::vector<DetectedFace>& faces = {});

// The name of page index of a side-by-side named path: path itself for the
// first, then NAME-2.png, NAME-3.png, ...
std::string SideBySidePageName(const std::string& path, size_t index);

}  // namespace redeye_tool

#endif
