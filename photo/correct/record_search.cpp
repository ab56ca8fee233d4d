// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The record search for detected eyes: the record kept whose result leaves the least red (record_search.h).
#include "photo/correct/record_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "photo/correct/large_eyes.h"
#include "photo/correct/outcome.h"
#include "photo/eyes/eye_boxes.h"

namespace redeye_tool {

namespace {

// Compares whole records, so the same contour with another box counts as a different candidate.
bool SameRecord(const SEyeBox& a, const SEyeBox& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Rounding can bring two scaled contours of a small eye to the same pixels; dropping the repeat
// saves a library run.
void AddOnce(std::vector<SEyeBox>& records, const SEyeBox& record)
{
    for (const SEyeBox& r : records) {
        if (SameRecord(r, record)) {
            return;
        }
    }
    records.push_back(record);
}

// The picture region the candidates are run in: whole chroma pairs around the
// detected box, with half its size again on every side (the scaled contours
// and the pupil hexagons mostly fit; one that does not is not tried).
struct Window {
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint32_t w = 0;
    uint32_t h = 0;

    // The box edges are inclusive: with x0 50 and w 200, a right edge of 249 fits and 250 does
    // not. Only the box is tested, not the contour points.
    bool Holds(const SEyeBox& box) const
    {
        return box.left >= x0 && box.top >= y0 && box.right < x0 + w && box.bottom < y0 + h;
    }
};

// A box from 101 to 200 grows by 50 on each side: the left edge 51 is lowered to 50, the right
// becomes 250, and the width is 201.
Window WindowAround(const SEyeBox& box, const Nv12Frame& frame)
{
    const uint32_t growX = (box.right - box.left + 1) / 2;
    const uint32_t growY = (box.bottom - box.top + 1) / 2;
    // The comparison keeps the unsigned subtraction from wrapping near the picture's edge. An even
    // origin keeps the window's chroma pairs aligned with the picture's.
    const uint32_t x0 = (box.left > growX ? box.left - growX : 0) & ~1u;
    const uint32_t y0 = (box.top > growY ? box.top - growY : 0) & ~1u;
    const uint32_t x1 = std::min(box.right + growX, frame.width - 1);
    const uint32_t y1 = std::min(box.bottom + growY, frame.height - 1);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool VisiblyChanged(const Nv12Frame& before, const Nv12Frame& after, uint32_t x, uint32_t y)
{
    const size_t at = after.ChromaOffset(x, y);
    // With luma kept, an unchanged chroma pair means an unchanged pixel, so the conversion can be
    // skipped.
    if (after.bytes[at] == before.bytes[at] && after.bytes[at + 1] == before.bytes[at + 1]) {
        return false;
    }
    const uint8_t luma = after.bytes[after.LumaOffset(x, y)];  // the library keeps luma
    uint8_t a[3];
    uint8_t b[3];
    YccToRgb(luma, before.bytes[at], before.bytes[at + 1], b);
    YccToRgb(luma, after.bytes[at], after.bytes[at + 1], a);
    for (int c = 0; c < 3; ++c) {
        if (std::abs(a[c] - b[c]) > kVisibleChange) {
            return true;
        }
    }
    return false;
}

// Pixels visibly changed outside the record's contour, within the contour's bounding box.
long ChangedOutside(const Nv12Frame& before, const Nv12Frame& after, const SEyeBox& record)
{
    const ContourPolygon contour = ContourPolygon::Of(record);
    const uint32_t left = *std::min_element(record.eyePositionX, record.eyePositionX + kContourPoints);
    const uint32_t right = *std::max_element(record.eyePositionX, record.eyePositionX + kContourPoints);
    const uint32_t top = *std::min_element(record.eyePositionY, record.eyePositionY + kContourPoints);
    const uint32_t bottom = *std::max_element(record.eyePositionY, record.eyePositionY + kContourPoints);
    long changed = 0;
    for (uint32_t y = top; y <= bottom && y < after.height; ++y) {
        for (uint32_t x = left; x <= right && x < after.width; ++x) {
            if (!contour.Contains(x, y) && VisiblyChanged(before, after, x, y)) {
                ++changed;
            }
        }
    }
    return changed;
}

// The candidates run on copies of the window, and the best so far.
class RecordSearch {
public:
    RecordSearch(RedeyeRemove& remover, const Nv12Frame& frame, const SEyeBox& detected)
        : m_remover(remover),
          m_frame(frame),
          m_window(WindowAround(detected, frame)),
          m_original(MakeNv12Frame({m_window.w, m_window.h, (m_window.w + 1u) & ~1u})),
          m_measured(Moved(detected, m_window.x0, m_window.y0))
    {
        CopyWindow(frame, m_window.x0, m_window.y0, m_original, 0, 0, m_window.w, m_window.h);
    }

    void Try(const SEyeBox& record)
    {
        // A record that does not fit is not run and does not count in Tried.
        if (!m_window.Holds(record)) {
            return;
        }
        // Each candidate starts from the untouched window, so no result builds on an earlier one.
        Nv12Frame copy = m_original;
        // The plan is made from the record in picture pixels, while the run itself takes it in
        // window pixels.
        const EyeResult eye = CorrectEyeApart(m_remover, copy, Moved(record, m_window.x0, m_window.y0),
                                              PlanEye(m_frame, record));
        // Both scores use the detected contour, not the candidate's own; otherwise a smaller
        // contour would win simply by counting fewer pixels.
        const long red = StrongRedInside(copy, m_measured);
        const long outside = ChangedOutside(m_original, copy, m_measured);
        if (m_tried == 0) {
            m_detectedOutside = outside;
        }
        ++m_tried;
        // If the detected record leaves 40 red and changes 2 outside, a candidate with 10 red is
        // taken at 5 outside but refused at 6. Equal red needs strictly fewer changes outside, so
        // a full tie keeps the earlier record.
        if (m_tried > 1 && (outside > m_detectedOutside + kOutsideSlack || red > m_red ||
                            (red == m_red && outside >= m_outside))) {
            return;
        }
        m_best = record;
        m_red = red;
        m_outside = outside;
        // Cleared first, so that a new best without a correction does not keep the circle of the
        // record it replaced.
        m_pupil = {};
        if (eye.outcome == EyeOutcome::Corrected) {
            m_pupil = {eye.pupil.nCenterX + static_cast<int32_t>(m_window.x0),
                       eye.pupil.nCenterY + static_cast<int32_t>(m_window.y0), eye.pupil.nRadius};
        }
    }

    const SEyeBox& Best() const { return m_best; }
    // The best result's pupil circle in picture pixels (radius 0: none).
    const PupilCircle& BestPupil() const { return m_pupil; }
    int Tried() const { return m_tried; }

private:
    RedeyeRemove& m_remover;
    const Nv12Frame& m_frame;
    Window m_window;
    Nv12Frame m_original;  // the window as the picture holds it
    SEyeBox m_measured;    // the detected record in the window
    int m_tried = 0;
    // Set by the first run and then fixed, so the allowance does not creep up as the best record
    // changes.
    long m_detectedOutside = 0;
    SEyeBox m_best{};
    long m_red = 0;
    long m_outside = 0;
    PupilCircle m_pupil{};
};

}  // namespace

// At most 11 records come out: the detected one, five scalings and five margins. The detected one
// must stay first for RecordSearch.
std::vector<SEyeBox> ContourCandidates(const SEyeBox& detected, uint32_t width, uint32_t height)
{
    std::vector<SEyeBox> records{detected};
    double cx = 0;
    double cy = 0;
    for (int k = 0; k < kContourPoints; ++k) {
        cx += detected.eyePositionX[k];
        cy += detected.eyePositionY[k];
    }
    // The centre is the mean of the contour points, not the middle of the box, so uneven margins
    // do not shift the scaling.
    cx /= kContourPoints;
    cy /= kContourPoints;
    for (const ContourScale& scale : kContourScales) {
        PixelPoint points[kContourPoints];
        for (int k = 0; k < kContourPoints; ++k) {
            // With the centre at y 100 and a vertical scale of 1.3, a point at y 90 moves to 87
            // and one at 110 to 113.
            points[k] = {std::lround(cx + scale.x * (detected.eyePositionX[k] - cx)),
                         std::lround(cy + scale.y * (detected.eyePositionY[k] - cy))};
        }
        AddOnce(records, EyeBoxFromContour(points, width, height));
    }
    PixelPoint points[kContourPoints];
    for (int k = 0; k < kContourPoints; ++k) {
        points[k] = {static_cast<long>(detected.eyePositionX[k]), static_cast<long>(detected.eyePositionY[k])};
    }
    for (const BoxMargins& m : kBoxMargins) {
        AddOnce(records, EyeBoxFromContour(points, width, height, m.x, m.y));
    }
    return records;
}

// Searches in two rounds, since the hexagons need a pupil circle that only the first round can
// supply, then applies the winner to the picture.
EyeResult CorrectDetectedEye(RedeyeRemove& remover, Nv12Frame& frame, const SEyeBox& detected)
{
    RecordSearch search(remover, frame, detected);
    const std::vector<SEyeBox> candidates = ContourCandidates(detected, frame.width, frame.height);
    for (const SEyeBox& record : candidates) {
        search.Try(record);
    }
    // A copy, because Try may replace the best circle: all the hexagons are then drawn around the
    // same pupil, even after one of them wins.
    const PupilCircle pupil = search.BestPupil();
    if (pupil.nRadius > 0) {
        for (double reach : kPupilHexagonReach) {
            search.Try(PupilHexagon(pupil, reach, frame.width, frame.height));
        }
    }
    // The search worked on copies; this run is the one that changes the picture, and the outcome
    // returned is its own.
    EyeResult eye = CorrectEye(remover, frame, search.Best());
    // Put back to the detected record so that red is later measured inside the detected contour,
    // and so that OutcomeText can tell when another record was used.
    eye.box = UprightBox{detected};
    eye.usedBox = UprightBox{search.Best()};
    eye.recordsTried = search.Tried();
    return eye;
}

}  // namespace redeye_tool
