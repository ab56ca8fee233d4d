// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Natural pupils: the tool's finish and darkening after the library (natural.h).
#include "photo/correct/natural.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "photo/correct/outcome.h"

namespace redeye_tool {

namespace {

// Redness R - max(G, B) from which remaining red is finished, and at which in full.
constexpr int kRedStart = 10;
constexpr int kRedFull = 50;
// The library's fully corrected pupil pixels: Cr at most this far above the lowest in the circle.
constexpr int kFullCorrectionSpread = 3;
// The iris ring the darkening takes its level from: inside the contour, from
// the end of the pupil area on, kIrisRingShare of the radius wide (at least
// kIrisRingMin pixels), leaving out pixels as red as a pupil.
constexpr double kIrisRingShare = 0.5;
constexpr long kIrisRingMin = 3;
constexpr long kIrisRingLeast = 8;  // fewer ring pixels: no level, no darkening
// The catchlight: pupil pixels from kCatchlightGap above the body's median and
// kCatchlightRatio times it, on at most kCatchlightShare of the circle or
// kCatchlightLeast pixels (in a small pupil the flash's spot is a larger
// part); kept in full from there, and in part from kCatchlightSoft levels
// below.
constexpr int kCatchlightGap = 40;
constexpr double kCatchlightRatio = 1.5;
constexpr double kCatchlightShare = 0.15;
constexpr double kCatchlightLeast = 6;
constexpr double kCatchlightSoft = 30;
// A flash pupil (HoldsAFlashPupil): a red circle, or a body brighter than
// the iris ring by a ratio and a level.
constexpr double kLeastPupilRedness = 0.3;
constexpr double kBrightPupilRatio = 1.5;
constexpr double kBrightPupilLuma = 120;
// Only the corrected pupil is darkened: a pixel in full where its Cr fell by
// half the circle's median fall (at least kLeastFall), in part where it fell
// less, not at all where it did not fall (lashes, lids, the iris, the catchlight).
constexpr double kFallShare = 0.5;
constexpr double kLeastFall = 4;

uint8_t Luma(const Nv12Frame& frame, long x, long y)
{
    return frame.bytes[frame.LumaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y))];
}

int Cr(const Nv12Frame& frame, long x, long y)
{
    return frame.bytes[frame.ChromaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) + 1];
}

void RgbAt(const Nv12Frame& frame, long x, long y, uint8_t* pRgb)
{
    const size_t at = frame.ChromaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    YccToRgb(Luma(frame, x, y), frame.bytes[at], frame.bytes[at + 1], pRgb);
}

// The pupil area of one corrected eye: for each pixel of the square around
// the circle and its ring, how far the finishing reaches there (by ring: 1,
// 1, kLastRingReach; 0 outside the area).
class PupilArea {
public:
    PupilArea(const Nv12Frame& before, const EyeResult& eye)
        : m_cx(eye.pupil.nCenterX),
          m_cy(eye.pupil.nCenterY),
          m_r(eye.pupil.nRadius),
          m_x0(std::max(m_cx - m_r - kNaturalRing, 0L)),
          m_y0(std::max(m_cy - m_r - kNaturalRing, 0L)),
          m_x1(std::min(m_cx + m_r + kNaturalRing, static_cast<long>(before.width) - 1)),
          m_y1(std::min(m_cy + m_r + kNaturalRing, static_cast<long>(before.height) - 1)),
          m_contour(ContourPolygon::Of(eye.box.box))
    {
        if (m_x1 < m_x0 || m_y1 < m_y0) {
            return;
        }
        m_reach.assign(static_cast<size_t>(Width()) * static_cast<size_t>(m_y1 - m_y0 + 1), 0.0);
        std::deque<long> joined;
        for (long y = m_y0; y <= m_y1; ++y) {
            for (long x = m_x0; x <= m_x1; ++x) {
                if (RingReach(x, y) > 0 && InContour(x, y)) {
                    m_reach[Index(x, y)] = RingReach(x, y);
                    joined.push_back(static_cast<long>(Index(x, y)));
                }
            }
        }
        JoinPupilBeyondContour(before, joined);
    }

    double Reach(long x, long y) const
    {
        return Holds(x, y) ? m_reach[Index(x, y)] : 0.0;
    }
    bool InCircle(long x, long y) const { return Reach(x, y) > 0 && Distance2(x, y) < (m_r + 1) * (m_r + 1); }
    bool InContour(long x, long y) const
    {
        return m_contour.Contains(static_cast<double>(x), static_cast<double>(y));
    }
    long Radius() const { return m_r; }
    long Distance2(long x, long y) const { return (x - m_cx) * (x - m_cx) + (y - m_cy) * (y - m_cy); }
    long Cx() const { return m_cx; }
    long Cy() const { return m_cy; }
    long X0() const { return m_x0; }
    long Y0() const { return m_y0; }
    long X1() const { return m_x1; }
    long Y1() const { return m_y1; }

private:
    // By distance alone: the circle and the first ring 1, the last kLastRingReach, beyond 0.
    double RingReach(long x, long y) const
    {
        const long d2 = Distance2(x, y);
        if (d2 < (m_r + kNaturalRing) * (m_r + kNaturalRing)) {
            return 1.0;
        }
        return d2 < (m_r + 1 + kNaturalRing) * (m_r + 1 + kNaturalRing) ? kLastRingReach : 0.0;
    }

    // Beyond the contour, the pupil's own pixels joined (8-connected) to the area inside it.
    void JoinPupilBeyondContour(const Nv12Frame& before, std::deque<long>& joined)
    {
        while (!joined.empty()) {
            const long at = joined.front();
            joined.pop_front();
            const long x = m_x0 + at % Width();
            const long y = m_y0 + at / Width();
            for (long ny = y - 1; ny <= y + 1; ++ny) {
                for (long nx = x - 1; nx <= x + 1; ++nx) {
                    if (!Holds(nx, ny) || m_reach[Index(nx, ny)] > 0 || RingReach(nx, ny) <= 0) {
                        continue;
                    }
                    uint8_t rgb[3];
                    RgbAt(before, nx, ny, rgb);
                    if (IsPupilRed(rgb)) {
                        m_reach[Index(nx, ny)] = RingReach(nx, ny);
                        joined.push_back(static_cast<long>(Index(nx, ny)));
                    }
                }
            }
        }
    }

    bool Holds(long x, long y) const { return !m_reach.empty() && x >= m_x0 && x <= m_x1 && y >= m_y0 && y <= m_y1; }
    long Width() const { return m_x1 - m_x0 + 1; }
    size_t Index(long x, long y) const { return static_cast<size_t>((y - m_y0) * Width() + (x - m_x0)); }

    long m_cx;
    long m_cy;
    long m_r;
    long m_x0;
    long m_y0;
    long m_x1;
    long m_y1;
    ContourPolygon m_contour;
    std::vector<double> m_reach;
};

struct Chroma {
    double cb = 0;
    double cr = 0;
};

// The chroma of the pupil pixels the library corrected in full: the mean of
// those in the circle whose Cr went down and ended within kFullCorrectionSpread
// of the lowest; false when the library lowered no Cr there.
bool CorrectedPupilChroma(const Nv12Frame& before, const Nv12Frame& frame, const PupilArea& area, Chroma& target)
{
    int lowest = 256;
    for (long y = area.Y0(); y <= area.Y1(); ++y) {
        for (long x = area.X0(); x <= area.X1(); ++x) {
            if (area.InCircle(x, y) && Cr(frame, x, y) < Cr(before, x, y)) {
                lowest = std::min(lowest, Cr(frame, x, y));
            }
        }
    }
    if (lowest > 255) {
        return false;
    }
    double cb = 0;
    double cr = 0;
    long n = 0;
    for (long y = area.Y0(); y <= area.Y1(); ++y) {
        for (long x = area.X0(); x <= area.X1(); ++x) {
            if (area.InCircle(x, y) && Cr(frame, x, y) < Cr(before, x, y) &&
                Cr(frame, x, y) <= lowest + kFullCorrectionSpread) {
                const size_t at = frame.ChromaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                cb += frame.bytes[at];
                cr += frame.bytes[at + 1];
                ++n;
            }
        }
    }
    target = {cb / static_cast<double>(n), cr / static_cast<double>(n)};
    return true;
}

// The largest R - max(G, B) of the chroma pair's pixels at (x, y) (x, y even).
int PairRedness(const Nv12Frame& frame, long x, long y)
{
    int redness = -255;
    for (long dy = 0; dy < 2 && y + dy < static_cast<long>(frame.height); ++dy) {
        for (long dx = 0; dx < 2 && x + dx < static_cast<long>(frame.width); ++dx) {
            uint8_t rgb[3];
            RgbAt(frame, x + dx, y + dy, rgb);
            redness = std::max(redness, rgb[0] - std::max(rgb[1], rgb[2]));
        }
    }
    return redness;
}

// How far a chroma pair is recoloured: the smallest reach of its pixels in
// the area. A pixel beyond the area does not hold the pair back when it was
// as red as a pupil itself (the pupil's edge, one pixel past the ring); any
// other (lid, skin, iris) keeps the pair as it is. 0: not at all.
double PairReach(const PupilArea& area, const Nv12Frame& before, long x, long y)
{
    double reach = 2.0;
    for (long dy = 0; dy < 2; ++dy) {
        for (long dx = 0; dx < 2; ++dx) {
            if (x + dx >= static_cast<long>(before.width) || y + dy >= static_cast<long>(before.height)) {
                continue;
            }
            const double here = area.Reach(x + dx, y + dy);
            if (here > 0) {
                reach = std::min(reach, here);
                continue;
            }
            uint8_t rgb[3];
            RgbAt(before, x + dx, y + dy, rgb);
            if (!IsPupilRed(rgb)) {
                return 0.0;
            }
        }
    }
    return reach > 1.0 ? 0.0 : reach;
}

// Finishing: each chroma pair moves towards the target by its redness and
// reach. True when some pair changed.
bool FinishRedLeft(const Nv12Frame& before, Nv12Frame& frame, const PupilArea& area, const Chroma& target)
{
    bool changed = false;
    for (long y = area.Y0() & ~1L; y <= area.Y1(); y += 2) {
        for (long x = area.X0() & ~1L; x <= area.X1(); x += 2) {
            const double reach = PairReach(area, before, x, y);
            const double redness =
                std::clamp(static_cast<double>(PairRedness(frame, x, y) - kRedStart) / (kRedFull - kRedStart), 0.0, 1.0);
            const size_t at = frame.ChromaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            const double share = reach * redness;
            if (share <= 0 || target.cr >= frame.bytes[at + 1]) {
                continue;
            }
            const uint8_t cb = static_cast<uint8_t>(std::lround(frame.bytes[at] + share * (target.cb - frame.bytes[at])));
            const uint8_t cr =
                static_cast<uint8_t>(std::lround(frame.bytes[at + 1] + share * (target.cr - frame.bytes[at + 1])));
            changed = changed || cb != frame.bytes[at] || cr != frame.bytes[at + 1];
            frame.bytes[at] = cb;
            frame.bytes[at + 1] = cr;
        }
    }
    return changed;
}

double Median(std::vector<int>& values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The median luma of the iris ring around the pupil area, or -1 where the ring is too thin to tell.
double IrisLevel(const Nv12Frame& before, const PupilArea& area)
{
    const long inner = area.Radius() + 1 + kNaturalRing;
    const long outer = inner + std::max(kIrisRingMin, std::lround(kIrisRingShare * static_cast<double>(area.Radius())));
    std::vector<int> luma;
    for (long y = std::max(area.Cy() - outer, 0L); y <= std::min(area.Cy() + outer, static_cast<long>(before.height) - 1);
         ++y) {
        for (long x = std::max(area.Cx() - outer, 0L);
             x <= std::min(area.Cx() + outer, static_cast<long>(before.width) - 1); ++x) {
            const long d2 = area.Distance2(x, y);
            if (d2 < inner * inner || d2 >= outer * outer || !area.InContour(x, y)) {
                continue;
            }
            uint8_t rgb[3];
            RgbAt(before, x, y, rgb);
            if (!IsPupilRed(rgb)) {
                luma.push_back(Luma(before, x, y));
            }
        }
    }
    return static_cast<long>(luma.size()) < kIrisRingLeast ? -1.0 : Median(luma);
}

// How one pupil is darkened: each pixel's luma is multiplied by
// 1 - weight x (1 - scale), the weight falling off towards the edge, where
// the library corrected less, and over the catchlight.
class Darkening {
public:
    // False when the pupil cannot or need not be darkened: no iris ring to
    // take a level from, no corrected pixel, or a body already dark enough.
    bool Plan(const Nv12Frame& before, const Nv12Frame& frame, const PupilArea& area)
    {
        const double iris = IrisLevel(before, area);
        std::vector<int> circle;
        std::vector<int> falls;
        for (long y = area.Y0(); y <= area.Y1(); ++y) {
            for (long x = area.X0(); x <= area.X1(); ++x) {
                if (!area.InCircle(x, y)) {
                    continue;
                }
                circle.push_back(Luma(frame, x, y));
                if (Cr(before, x, y) > Cr(frame, x, y)) {
                    falls.push_back(Cr(before, x, y) - Cr(frame, x, y));
                }
            }
        }
        if (iris < 0 || falls.empty()) {
            return false;
        }
        m_fullFall = std::max(kLeastFall, kFallShare * Median(falls));
        const double body = Median(circle);
        m_scale = body > 0 ? std::min(1.0, kPupilShare * iris / body) : 1.0;
        m_catchlight = std::max(body + kCatchlightGap, kCatchlightRatio * body);
        const auto bright = std::count_if(circle.begin(), circle.end(), [this](int v) { return v >= m_catchlight; });
        m_keepCatchlight = static_cast<double>(bright) <=
                           std::max(kCatchlightShare * static_cast<double>(circle.size()), kCatchlightLeast);
        return m_scale < 1.0;
    }

    // The factor for the pixel at (x, y) of the area.
    double Factor(const Nv12Frame& before, const Nv12Frame& frame, const PupilArea& area, long x, long y) const
    {
        if (area.Reach(x, y) <= 0) {
            return 1.0;
        }
        const int luma = Luma(frame, x, y);
        const double keep =
            m_keepCatchlight ? std::clamp((luma - m_catchlight + kCatchlightSoft) / kCatchlightSoft, 0.0, 1.0) : 0.0;
        const double corrected = std::clamp((Cr(before, x, y) - Cr(frame, x, y)) / m_fullFall, 0.0, 1.0);
        return 1.0 - area.Reach(x, y) * corrected * (1.0 - keep) * (1.0 - m_scale);
    }

private:
    double m_scale = 1.0;
    double m_fullFall = kLeastFall;
    double m_catchlight = 255;
    bool m_keepCatchlight = true;
};

// Darkening: luma and, so that a dark pupil does not turn a deep colour,
// the distance of chroma from neutral, both by the pixels' factors (RGB
// scaled as a whole); a chroma pair takes the mean factor of its pixels,
// where all four lie in the area. True when some pixel changed.
bool Darken(const Nv12Frame& before, Nv12Frame& frame, const PupilArea& area)
{
    Darkening darkening;
    if (!darkening.Plan(before, frame, area)) {
        return false;
    }
    const long x0 = area.X0() & ~1L;
    const long y0 = area.Y0() & ~1L;
    const long w = area.X1() - x0 + 1;
    std::vector<double> factor(static_cast<size_t>(w * (area.Y1() - y0 + 1)), 1.0);
    for (long y = y0; y <= area.Y1(); ++y) {
        for (long x = x0; x <= area.X1(); ++x) {
            factor[static_cast<size_t>((y - y0) * w + (x - x0))] = darkening.Factor(before, frame, area, x, y);
        }
    }
    bool changed = false;
    for (long y = y0; y <= area.Y1(); ++y) {
        for (long x = x0; x <= area.X1(); ++x) {
            uint8_t& luma = frame.bytes[frame.LumaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y))];
            const uint8_t darker =
                static_cast<uint8_t>(std::lround(luma * factor[static_cast<size_t>((y - y0) * w + (x - x0))]));
            changed = changed || darker != luma;
            luma = darker;
        }
    }
    for (long y = y0; y + 1 <= area.Y1(); y += 2) {
        for (long x = x0; x + 1 <= area.X1(); x += 2) {
            if (PairReach(area, before, x, y) <= 0) {
                continue;
            }
            double mean = 0;
            for (long k = 0; k < 4; ++k) {
                mean += factor[static_cast<size_t>((y + k / 2 - y0) * w + (x + k % 2 - x0))] / 4.0;
            }
            const size_t at = frame.ChromaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            for (size_t c = at; c < at + 2; ++c) {
                const uint8_t scaled = static_cast<uint8_t>(std::lround(128.0 + (frame.bytes[c] - 128.0) * mean));
                changed = changed || scaled != frame.bytes[c];
                frame.bytes[c] = scaled;
            }
        }
    }
    return changed;
}

// Whether the library's circle holds a flash pupil: its median pixel red by
// at least kLeastPupilRedness of its R (R - max(G, B) over R: a red pupil's
// colour is mostly red, skin's and lids' hardly a quarter), or (a golden or
// white flash pupil) a body kBrightPupilRatio times as bright as the iris
// ring and at least kBrightPupilLuma. A circle the library put on skin or on a lid,
// where a slipped contour led it, holds neither, and the tool leaves the
// library's result there as it is: darkened, such a patch would show as a
// dark stain.
bool HoldsAFlashPupil(const Nv12Frame& before, const PupilArea& area)
{
    std::vector<double> redness;
    std::vector<int> luma;
    for (long y = area.Y0(); y <= area.Y1(); ++y) {
        for (long x = area.X0(); x <= area.X1(); ++x) {
            if (!area.InCircle(x, y)) {
                continue;
            }
            uint8_t rgb[3];
            RgbAt(before, x, y, rgb);
            redness.push_back(static_cast<double>(rgb[0] - std::max(rgb[1], rgb[2])) / std::max(1, int{rgb[0]}));
            luma.push_back(Luma(before, x, y));
        }
    }
    if (luma.empty()) {
        return false;
    }
    std::nth_element(redness.begin(), redness.begin() + static_cast<long>(redness.size() / 2), redness.end());
    if (redness[redness.size() / 2] >= kLeastPupilRedness) {
        return true;
    }
    const double iris = IrisLevel(before, area);
    const double body = Median(luma);
    return iris >= 0 && body >= kBrightPupilLuma && body >= kBrightPupilRatio * iris;
}

}  // namespace

bool IsPupilRed(const uint8_t* pRgb)
{
    const int excess = pRgb[0] - std::max(pRgb[1], pRgb[2]);
    return pRgb[0] > kStrongRedMinR && excess > kStrongRedMinExcess && 2 * excess >= pRgb[0];
}

bool InPupilArea(const Nv12Frame& before, const EyeResult& eye, uint32_t x, uint32_t y)
{
    return eye.outcome == EyeOutcome::Corrected && eye.pupil.nRadius > 0 && PupilArea(before, eye).Reach(x, y) > 0;
}

void MakePupilsNatural(const Nv12Frame& before, Nv12Frame& frame, std::vector<EyeResult>& eyes)
{
    for (EyeResult& eye : eyes) {
        if (eye.outcome != EyeOutcome::Corrected || eye.pupil.nRadius <= 0) {
            continue;
        }
        eye.natural = true;
        const PupilArea area(before, eye);
        if (!HoldsAFlashPupil(before, area)) {
            continue;
        }
        Chroma target;
        eye.finished = CorrectedPupilChroma(before, frame, area, target) && FinishRedLeft(before, frame, area, target);
        eye.darkened = Darken(before, frame, area);
    }
}

}  // namespace redeye_tool
