// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Close-up eyes beyond the library's box limits, corrected around the library (large_eyes.h).
#include "photo/correct/large_eyes.h"

#include <algorithm>
#include <cmath>

#include "base/patch_layout.h"
#include "photo/base/library_box.h"
#include "remove/redeye_remove.h"

namespace redeye_tool {

namespace {

// Routes one eye box to the library in one of three ways and puts the outcome into the caller's
// frame. PlanEye chooses by size: the picture itself, a copy of the box's pixels in a separate
// frame, or an averaged-down copy. CorrectEye follows that plan, and CorrectEyeApart serves the
// two separate-frame routes. These build a frame with OwnFrameFor, run RunLibraryOnEye on a box
// shifted to that frame, then write pixels or chroma differences back. On success the pupil circle
// is converted to picture coordinates, because the library reports it relative to its own box.
constexpr int kBoxPoints = 6;  // contour points of an eye record

// The library's own frame limit, which a frame of its own must keep too.
constexpr uint32_t kMaxOwnFrameSide = kMaxFrameSide;

// A frame large enough that a box of w x h pixels is at most a quarter of it, with room for an odd start.
Nv12Frame OwnFrameFor(uint32_t w, uint32_t h)
{
    // The two extra pixels leave room for a box that starts at 1 and for its window of whole
    // pairs. With w = 6 the side is 32, and a quarter of that is 8.
    const uint32_t side = 4 * (w + 2);
    Nv12Frame frame = MakeNv12Frame({side, 4 * (h + 2), side});
    // Fills the chroma with 128, which is neutral. Width * height is where chroma begins because
    // the rows are packed, the pitch being the width itself.
    std::fill(frame.bytes.begin() + static_cast<long>(frame.width) * frame.height, frame.bytes.end(), uint8_t{128});
    return frame;
}

bool FitsOwnFrame(uint32_t w, uint32_t h)
{
    // Widened to 64 bits so that a huge size cannot wrap round and seem to fit.
    return 4 * (static_cast<uint64_t>(w) + 2) <= kMaxOwnFrameSide && 4 * (static_cast<uint64_t>(h) + 2) <= kMaxOwnFrameSide;
}

uint32_t EvenUp(uint32_t v)
{
    // 7 becomes 8 and 8 stays 8, so a reduced patch consists of whole chroma pairs.
    return (v + 1u) & ~1u;
}

}  // namespace

SEyeBox Moved(const SEyeBox& box, uint32_t dx, uint32_t dy)
{
    // Subtracts without a check: dx and dy must not exceed an edge or a contour point.
    SEyeBox moved = box;
    moved.left -= dx;
    moved.right -= dx;
    moved.top -= dy;
    moved.bottom -= dy;
    for (int k = 0; k < kBoxPoints; ++k) {
        moved.eyePositionX[k] -= dx;
        moved.eyePositionY[k] -= dy;
    }
    return moved;
}

void CopyWindow(const Nv12Frame& from, uint32_t fromX, uint32_t fromY, Nv12Frame& to, uint32_t toX, uint32_t toY,
                uint32_t w, uint32_t h)
{
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            to.bytes[to.LumaOffset(toX + x, toY + y)] = from.bytes[from.LumaOffset(fromX + x, fromY + y)];
        }
    }
    // One step per chroma pair. An odd w still copies its last pair whole: w = 5 visits x = 0, 2
    // and 4. Both start offsets must be even, or pixels would meet a different pair than in the
    // source.
    for (uint32_t y = 0; y < h; y += 2) {
        for (uint32_t x = 0; x < w; x += 2) {
            const size_t src = from.ChromaOffset(fromX + x, fromY + y);
            const size_t dst = to.ChromaOffset(toX + x, toY + y);
            to.bytes[dst] = from.bytes[src];
            to.bytes[dst + 1] = from.bytes[src + 1];
        }
    }
}

namespace {

void TakeReport(const EyeReport& report, EyeResult& eye)
{
    eye.outcome = report.outcome;
    eye.stage = report.nStage;
}

EyeResult InOwnFrame(RedeyeRemove& remover, Nv12Frame& frame, const SEyeBox& box)
{
    EyeResult eye;
    eye.box = UprightBox{box};
    eye.usedBox = UprightBox{box};
    eye.way = EyeWay::OwnFrame;
    // The window of whole chroma pairs around the box keeps the box's pairing.
    const uint32_t x0 = box.left & ~1u;
    const uint32_t y0 = box.top & ~1u;
    // right | 1 is the last pixel of the pair that holds the right edge; the minimum stops it at
    // the last column of an odd-width frame. A box from 5 to 10 gives x0 = 4 and w = 11 - 4 + 1 =
    // 8.
    const uint32_t w = std::min(box.right | 1u, frame.width - 1u) - x0 + 1u;
    const uint32_t h = std::min(box.bottom | 1u, frame.height - 1u) - y0 + 1u;
    Nv12Frame own = OwnFrameFor(EvenedSize(box.left, box.right), EvenedSize(box.top, box.bottom));
    CopyWindow(frame, x0, y0, own, 0, 0, w, h);
    // The moved box starts at 0 or 1, with the same parity as in the picture, so the library sees
    // the same pixels sharing chroma.
    const EyeReport report = RunLibraryOnEye(remover, own, Moved(box, x0, y0), eye.log);
    TakeReport(report, eye);
    // Copied back whatever the outcome; a pixel that did not change simply gets its own value
    // again.
    CopyWindow(own, 0, 0, frame, x0, y0, w, h);
    if (eye.outcome == EyeOutcome::Corrected) {
        // The circle is relative to the reported box, and that box to the window, so both offsets
        // are added: x0 = 4, box left 1 and centre 3 give 8.
        eye.pupil = {static_cast<int32_t>(x0 + report.eyeBox.left) + report.pupil.nCenterX,
                     static_cast<int32_t>(y0 + report.eyeBox.top) + report.pupil.nCenterY, report.pupil.nRadius};
    }
    return eye;
}

// The box averaged down by scale: its pixels, one chroma pair per 2 x 2 of
// them, the points scaled; corrected in a frame of its own.
class ReducedPatch {
public:
    ReducedPatch(const Nv12Frame& frame, const SEyeBox& box, int scale)
        : m_frame(frame),
          m_box(box),
          m_scale(static_cast<uint32_t>(scale)),
          m_width(EvenedSize(box.left, box.right)),
          m_height(EvenedSize(box.top, box.bottom)),
          m_smallWidth(EvenUp((m_width + m_scale - 1) / m_scale)),
          m_smallHeight(EvenUp((m_height + m_scale - 1) / m_scale)),
          m_small(OwnFrameFor(m_smallWidth, m_smallHeight))
    {
        // Needs the sizes and m_small from the initialisers above, and reads the picture before
        // anything is corrected.
        AverageDown();
    }

    EyeReport Correct(RedeyeRemove& remover, std::vector<LibraryLine>& log)
    {
        // Taken before the library writes into m_small, since Delta subtracts this copy from the
        // result. BringBack therefore depends on Correct having run.
        const Nv12Frame before = m_small;
        const EyeReport report = RunLibraryOnEye(remover, m_small, SmallBox(), log);
        m_before = before;
        return report;
    }

    // Adds the reduced patch's chroma change to the full-size frame.
    void BringBack(Nv12Frame& frame) const
    {
        const uint32_t x0 = m_box.left & ~1u;
        const uint32_t y0 = m_box.top & ~1u;
        // Starts at the even pixel at or before the box and visits each pair the evened box
        // touches: left 5 and width 6 give pairs at 4, 6, 8 and 10.
        for (uint32_t y = y0; y < m_box.top + m_height; y += 2) {
            for (uint32_t x = x0; x < m_box.left + m_width; x += 2) {
                const double u = PairPosition(x, m_box.left);
                const double v = PairPosition(y, m_box.top);
                // Pairs at the border can lie slightly outside the reduced grid, for example at
                // -0.25, so the position is clamped before rounding to an index.
                const long nearestX = std::lround(std::clamp(u, 0.0, m_smallWidth / 2.0 - 1));
                const long nearestY = std::lround(std::clamp(v, 0.0, m_smallHeight / 2.0 - 1));
                // Without this test, interpolation would spread the correction into pairs whose
                // nearest reduced pair the library left alone.
                if (Delta(nearestX, nearestY, 0) == 0 && Delta(nearestX, nearestY, 1) == 0) {
                    continue;
                }
                const size_t at = frame.ChromaOffset(x, y);
                for (int c = 0; c < 2; ++c) {
                    // The difference is added to the pair's own value, so variation finer than the
                    // reduced patch survives. The sum is clamped before narrowing: 250 + 12 is
                    // stored as 255, not wrapped to 6.
                    const long value = frame.bytes[at + static_cast<size_t>(c)] + std::lround(Interpolated(u, v, c));
                    frame.bytes[at + static_cast<size_t>(c)] = static_cast<uint8_t>(std::clamp(value, 0L, 255L));
                }
            }
        }
    }

    // The reduced circle in full-size pixels.
    PupilCircle FullSize(const EyeReport& report) const
    {
        // s / 2 moves from the first to the middle pixel of the block. At scale 3, reduced pixel
        // 10 covers 30 to 32 and maps to 31, and radius 4 becomes 12.
        const int32_t s = static_cast<int32_t>(m_scale);
        return {static_cast<int32_t>(m_box.left) + report.pupil.nCenterX * s + s / 2,
                static_cast<int32_t>(m_box.top) + report.pupil.nCenterY * s + s / 2, report.pupil.nRadius * s};
    }

private:
    // The full-size pixel that reduced pixel i's sub-pixel k stands for (the last column repeats past the box).
    uint32_t Source(uint32_t first, uint32_t size, uint32_t i, uint32_t k) const
    {
        // Rounding up can create columns past the box. A width of 500 at scale 3 gives 168
        // columns; the last would begin at 501 and reads 499 instead.
        return first + std::min(i * m_scale + k, size - 1);
    }

    void AverageDown()
    {
        const uint32_t n = m_scale * m_scale;
        for (uint32_t j = 0; j < m_smallHeight; ++j) {
            for (uint32_t i = 0; i < m_smallWidth; ++i) {
                uint32_t sum = 0;
                for (uint32_t b = 0; b < m_scale; ++b) {
                    for (uint32_t a = 0; a < m_scale; ++a) {
                        sum += m_frame.bytes[m_frame.LumaOffset(Source(m_box.left, m_width, i, a),
                                                                Source(m_box.top, m_height, j, b))];
                    }
                }
                // Adding n / 2 rounds to nearest: at scale 2 a sum of 10 gives (10 + 2) / 4 = 3.
                m_small.bytes[m_small.LumaOffset(i, j)] = static_cast<uint8_t>((sum + n / 2) / n);
            }
        }
        // A reduced pair covers 2 x 2 reduced pixels, hence 4 * n samples. Sampling per pixel
        // weighs each full-size pair by its overlap with the block, which also handles a box with
        // an odd start.
        const uint32_t pairN = 4 * n;
        for (uint32_t j = 0; j < m_smallHeight; j += 2) {
            for (uint32_t i = 0; i < m_smallWidth; i += 2) {
                uint32_t sum[2] = {0, 0};
                for (uint32_t b = 0; b < 2 * m_scale; ++b) {
                    for (uint32_t a = 0; a < 2 * m_scale; ++a) {
                        const size_t at = m_frame.ChromaOffset(Source(m_box.left, m_width, i, a),
                                                               Source(m_box.top, m_height, j, b));
                        sum[0] += m_frame.bytes[at];
                        sum[1] += m_frame.bytes[at + 1];
                    }
                }
                const size_t at = m_small.ChromaOffset(i, j);
                m_small.bytes[at] = static_cast<uint8_t>((sum[0] + pairN / 2) / pairN);
                m_small.bytes[at + 1] = static_cast<uint8_t>((sum[1] + pairN / 2) / pairN);
            }
        }
    }

    SEyeBox SmallBox() const
    {
        SEyeBox small = m_box;
        small.left = 0;
        small.top = 0;
        // The edges are inclusive, so the last column is the width minus one.
        small.right = m_smallWidth - 1;
        small.bottom = m_smallHeight - 1;
        for (int k = 0; k < kBoxPoints; ++k) {
            // Divides the distance from the box edge by the scale, rounded to nearest: 7 at scale
            // 2 gives (14 + 2) / 4 = 4. The result is capped at the reduced width. A point left of
            // the box would wrap, so PlanEye's checks must come first.
            small.eyePositionX[k] = std::min((2 * (m_box.eyePositionX[k] - m_box.left) + m_scale) / (2 * m_scale),
                                             m_smallWidth);
            small.eyePositionY[k] = std::min((2 * (m_box.eyePositionY[k] - m_box.top) + m_scale) / (2 * m_scale),
                                             m_smallHeight);
        }
        return small;
    }

    // Where the full-size pair starting at p lies among the reduced pairs (their centres at 0, 1, ...).
    double PairPosition(uint32_t p, uint32_t first) const
    {
        // Takes the centre of the full-size pair, converts it to reduced pixels, then to pairs. At
        // scale 2 the pairs at first and first + 2 land at -0.25 and 0.25, evenly around reduced
        // pair 0.
        const double pixel = (static_cast<double>(p) + 1.0 - static_cast<double>(first)) / m_scale - 0.5;
        return (pixel - 0.5) / 2.0;
    }

    int Delta(long i, long j, int c) const
    {
        // Pair i starts at reduced pixel 2 * i. The bytes are subtracted as int, so a lowered
        // chroma gives a negative value.
        const size_t at = m_small.ChromaOffset(static_cast<uint32_t>(2 * i), static_cast<uint32_t>(2 * j)) +
                          static_cast<size_t>(c);
        return m_small.bytes[at] - m_before.bytes[at];
    }

    double Interpolated(double u, double v, int c) const
    {
        const long lastX = m_smallWidth / 2 - 1;
        const long lastY = m_smallHeight / 2 - 1;
        // Clamping holds the edge pair's value outside the grid, and i1 and j1 stop at the last
        // pair. At u = 0.25, deltas of -40 and 0 give -30.
        u = std::clamp(u, 0.0, static_cast<double>(lastX));
        v = std::clamp(v, 0.0, static_cast<double>(lastY));
        const long i = static_cast<long>(u);
        const long j = static_cast<long>(v);
        const long i1 = std::min(i + 1, lastX);
        const long j1 = std::min(j + 1, lastY);
        const double fu = u - static_cast<double>(i);
        const double fv = v - static_cast<double>(j);
        const double top = Delta(i, j, c) * (1 - fu) + Delta(i1, j, c) * fu;
        const double bottom = Delta(i, j1, c) * (1 - fu) + Delta(i1, j1, c) * fu;
        return top * (1 - fv) + bottom * fv;
    }

    // A reference, so the picture must outlive the patch; its pixels are read during construction.
    const Nv12Frame& m_frame;
    SEyeBox m_box;
    // Members are initialised in declaration order: the scale and evened sizes must stay ahead of
    // the reduced sizes, and those ahead of m_small.
    uint32_t m_scale;
    uint32_t m_width;  // the evened box
    uint32_t m_height;
    uint32_t m_smallWidth;
    uint32_t m_smallHeight;
    Nv12Frame m_small;
    Nv12Frame m_before;
};

EyeResult AtReducedScale(RedeyeRemove& remover, Nv12Frame& frame, const SEyeBox& box, int scale)
{
    EyeResult eye;
    eye.box = UprightBox{box};
    eye.usedBox = UprightBox{box};
    eye.way = EyeWay::ReducedScale;
    eye.scale = scale;
    ReducedPatch patch(frame, box, scale);
    const EyeReport report = patch.Correct(remover, eye.log);
    TakeReport(report, eye);
    // Unless the eye was corrected, the picture stays untouched and the circle keeps its default.
    if (eye.outcome == EyeOutcome::Corrected) {
        patch.BringBack(frame);
        eye.pupil = patch.FullSize(report);
    }
    return eye;
}

}  // namespace

EyePlan PlanEye(const Nv12Frame& frame, const SEyeBox& box)
{
    if (!PassesLibraryChecks(box, frame.width, frame.height)) {
        return {};
    }
    const uint32_t w = EvenedSize(box.left, box.right);
    const uint32_t h = EvenedSize(box.top, box.bottom);
    // Multiplied in 64 bits, as two large sides could overflow 32.
    const bool fitsPatch = static_cast<uint64_t>(w) * h <= static_cast<uint64_t>(kMaxPatchPixels);
    if (fitsPatch && WithinQuarterFrame(w, h, frame.width, frame.height)) {
        return {};
    }
    if (fitsPatch && FitsOwnFrame(w, h)) {
        return {EyeWay::OwnFrame, 1};
    }
    // Also reached by a long, thin box whose own frame would be too large. Growing scales shrink
    // both sides until they fit: with a limit of 65536 pixels, 600 x 400 becomes 300 x 200 = 60000
    // at scale 2. The rounding must match ReducedPatch's constructor, or the patch built could
    // exceed what was tested here.
    for (uint32_t scale = 2;; ++scale) {
        const uint32_t sw = EvenUp((w + scale - 1) / scale);
        const uint32_t sh = EvenUp((h + scale - 1) / scale);
        if (static_cast<uint64_t>(sw) * sh <= static_cast<uint64_t>(kMaxPatchPixels) && FitsOwnFrame(sw, sh)) {
            return {EyeWay::ReducedScale, static_cast<int>(scale)};
        }
    }
}

EyeResult CorrectEyeApart(RedeyeRemove& remover, Nv12Frame& frame, const SEyeBox& box, const EyePlan& plan)
{
    // A plan other than ReducedScale, InFrame included, runs unscaled in a separate frame.
    EyeResult eye = plan.way == EyeWay::ReducedScale ? AtReducedScale(remover, frame, box, plan.scale)
                                                     : InOwnFrame(remover, frame, box);
    // Replaces the way set by the helper, so an InFrame plan is still reported as InFrame.
    eye.way = plan.way;
    return eye;
}

EyeResult CorrectEye(RedeyeRemove& remover, Nv12Frame& frame, const SEyeBox& box)
{
    const EyePlan plan = PlanEye(frame, box);
    if (plan.way != EyeWay::InFrame) {
        return CorrectEyeApart(remover, frame, box, plan);
    }
    EyeResult eye;
    eye.box = UprightBox{box};
    eye.usedBox = UprightBox{box};
    const EyeReport report = RunLibraryOnEye(remover, frame, box, eye.log);
    TakeReport(report, eye);
    if (eye.outcome == EyeOutcome::Corrected) {
        // The reported box is already in picture coordinates here, so no window offset is added.
        eye.pupil = {static_cast<int32_t>(report.eyeBox.left) + report.pupil.nCenterX,
                     static_cast<int32_t>(report.eyeBox.top) + report.pupil.nCenterY, report.pupil.nRadius};
    }
    return eye;
}

std::string WayText(const EyeResult& eye)
{
    switch (eye.way) {
        case EyeWay::OwnFrame: return " in a frame of its own";
        case EyeWay::ReducedScale: return " at 1/" + std::to_string(eye.scale) + " scale";
        case EyeWay::InFrame: break;
    }
    return "";
}

}  // namespace redeye_tool
