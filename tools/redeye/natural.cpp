#include "tools/redeye/natural.h"

#include <algorithm>
#include <cmath>

#include "tools/redeye/outcome.h"

namespace redeye_tool {

namespace {

// Redness R - max(G, B) from which remaining red is treated, and at which in full.
constexpr int kRedStart = 10;
constexpr int kRedFull = 50;
// The library's fully corrected pupil pixels: Cr at most this far above the lowest in the circle.
constexpr int kFullCorrectionSpread = 3;
// How far the red left moves to the corrected pupil chroma: in full in the
// circle and the first ring, three quarters on the last, so that the edge of
// the area does not show as a seam. (A half on the last ring, or falling by
// thirds, left red crescents that a viewer sees on enlarged photos, and 1 %
// more of the red; the edge was not visible either way.)
constexpr double kRingReach[kNaturalRing + 1] = {1.0, 1.0, 0.75};
// Luma lost per step of Cr when red light is removed: 0.299 / 0.5.
constexpr double kLumaPerCr = 0.598;

// The pupil circle and the ring beyond it, inside the eye contour.
class NaturalArea {
public:
    explicit NaturalArea(const EyeResult& eye)
        : m_cx(eye.pupil.nCenterX),
          m_cy(eye.pupil.nCenterY),
          m_r(eye.pupil.nRadius),
          m_contour(ContourPolygon::Of(eye.box))
    {
    }

    // kRingReach by ring (the circle, then the rings beyond it); 0 outside the area.
    double Reach(long x, long y) const
    {
        const long d2 = (x - m_cx) * (x - m_cx) + (y - m_cy) * (y - m_cy);
        for (long k = 0; k <= kNaturalRing; ++k) {
            if (d2 < (m_r + 1 + k) * (m_r + 1 + k)) {
                return m_contour.Contains(static_cast<double>(x), static_cast<double>(y)) ? kRingReach[k] : 0.0;
            }
        }
        return 0.0;
    }

    bool InCircle(long x, long y) const
    {
        return (x - m_cx) * (x - m_cx) + (y - m_cy) * (y - m_cy) < (m_r + 1) * (m_r + 1) &&
               m_contour.Contains(static_cast<double>(x), static_cast<double>(y));
    }

    // The area's bounding square, clipped to the frame: [first, last] each way.
    long First(long centre) const { return std::max(centre - m_r - kNaturalRing, 0L); }
    long Last(long centre, uint32_t size) const
    {
        return std::min(centre + m_r + kNaturalRing, static_cast<long>(size) - 1);
    }
    long Cx() const { return m_cx; }
    long Cy() const { return m_cy; }

private:
    long m_cx;
    long m_cy;
    long m_r;
    ContourPolygon m_contour;
};

int Cr(const Nv12Frame& frame, long x, long y)
{
    return frame.bytes[frame.ChromaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) + 1];
}

struct Chroma {
    double cb = 0;
    double cr = 0;
};

// The chroma of the pupil pixels the library corrected in full: the mean of
// those in the circle whose Cr went down and ended within kFullCorrectionSpread
// of the lowest; false when the library lowered no Cr there.
bool CorrectedPupilChroma(const Nv12Frame& before, const Nv12Frame& frame, const NaturalArea& area, Chroma& target)
{
    int lowest = 256;
    for (long y = area.First(area.Cy()); y <= area.Last(area.Cy(), frame.height); ++y) {
        for (long x = area.First(area.Cx()); x <= area.Last(area.Cx(), frame.width); ++x) {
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
    for (long y = area.First(area.Cy()); y <= area.Last(area.Cy(), frame.height); ++y) {
        for (long x = area.First(area.Cx()); x <= area.Last(area.Cx(), frame.width); ++x) {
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
    const size_t at = frame.ChromaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    int redness = -255;
    for (long dy = 0; dy < 2 && y + dy < static_cast<long>(frame.height); ++dy) {
        for (long dx = 0; dx < 2 && x + dx < static_cast<long>(frame.width); ++dx) {
            uint8_t rgb[3];
            YccToRgb(frame.bytes[frame.LumaOffset(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy))],
                     frame.bytes[at], frame.bytes[at + 1], rgb);
            redness = std::max(redness, rgb[0] - std::max(rgb[1], rgb[2]));
        }
    }
    return redness;
}

// The smallest reach of the pair's pixels: a pair is recoloured only as far as all its pixels lie in the area.
double PairReach(const NaturalArea& area, const Nv12Frame& frame, long x, long y)
{
    double reach = 1.0;
    for (long dy = 0; dy < 2; ++dy) {
        for (long dx = 0; dx < 2; ++dx) {
            const bool inFrame = x + dx < static_cast<long>(frame.width) && y + dy < static_cast<long>(frame.height);
            reach = std::min(reach, inFrame ? area.Reach(x + dx, y + dy) : 1.0);
        }
    }
    return reach;
}

// The red left: each chroma pair moves towards the target by its redness and reach.
void RecolourRedLeft(Nv12Frame& frame, const NaturalArea& area, const Chroma& target)
{
    for (long y = area.First(area.Cy()) & ~1L; y <= area.Last(area.Cy(), frame.height); y += 2) {
        for (long x = area.First(area.Cx()) & ~1L; x <= area.Last(area.Cx(), frame.width); x += 2) {
            const double reach = PairReach(area, frame, x, y);
            const double redness =
                std::clamp(static_cast<double>(PairRedness(frame, x, y) - kRedStart) / (kRedFull - kRedStart), 0.0, 1.0);
            const size_t at = frame.ChromaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            const double share = reach * redness;
            if (share <= 0 || target.cr >= frame.bytes[at + 1]) {
                continue;
            }
            frame.bytes[at] = static_cast<uint8_t>(std::lround(frame.bytes[at] + share * (target.cb - frame.bytes[at])));
            frame.bytes[at + 1] =
                static_cast<uint8_t>(std::lround(frame.bytes[at + 1] + share * (target.cr - frame.bytes[at + 1])));
        }
    }
}

// The flash's brightness: luma down by the red light removed, the catchlight kept.
void Darken(const Nv12Frame& before, Nv12Frame& frame, const NaturalArea& area)
{
    for (long y = area.First(area.Cy()); y <= area.Last(area.Cy(), frame.height); ++y) {
        for (long x = area.First(area.Cx()); x <= area.Last(area.Cx(), frame.width); ++x) {
            const int fall = Cr(before, x, y) - Cr(frame, x, y);
            if (fall <= 0 || area.Reach(x, y) <= 0) {
                continue;
            }
            uint8_t& luma = frame.bytes[frame.LumaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y))];
            const double keep = std::clamp(static_cast<double>(kCatchlightFull - luma) /
                                               (kCatchlightFull - kCatchlightStart), 0.0, 1.0);
            const long darker = luma - std::lround(kNaturalDarkening * kLumaPerCr * fall * keep);
            luma = static_cast<uint8_t>(std::max(darker, 0L));
        }
    }
}

}  // namespace

bool InNaturalArea(const EyeResult& eye, uint32_t x, uint32_t y)
{
    return eye.outcome == EyeOutcome::Corrected && NaturalArea(eye).Reach(x, y) > 0;
}

void MakePupilsNatural(const Nv12Frame& before, Nv12Frame& frame, const std::vector<EyeResult>& eyes)
{
    for (const EyeResult& eye : eyes) {
        if (eye.outcome != EyeOutcome::Corrected || eye.pupil.nRadius <= 0) {
            continue;
        }
        const NaturalArea area(eye);
        Chroma target;
        if (!CorrectedPupilChroma(before, frame, area, target)) {
            continue;
        }
        RecolourRedLeft(frame, area, target);
        Darken(before, frame, area);
    }
}

}  // namespace redeye_tool
