// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Red pupils found without a face (red_pupil_search.h): a reduced copy of the
// upright picture, its strongly red blobs, and the tests that make one a pupil.
#include "photo/eyes/red_pupil_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "photo/eyes/eye_boxes.h"
#include "photo/eyes/strong_red.h"

namespace redeye_tool {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The upright picture averaged over cells of factor x factor pixels (those at
// the right and bottom edges may be smaller), as RGB and luma.
class ReducedPicture {
public:
    ReducedPicture(const Nv12Frame& stored, const Orientation& orientation)
        : m_stored(stored), m_orientation(orientation)
    {
        const uint32_t longer = std::max(orientation.UprightWidth(), orientation.UprightHeight());
        factor = static_cast<int>((longer + kSearchSide - 1) / kSearchSide);
        factor = std::max(factor, 1);
        width = static_cast<int>((orientation.UprightWidth() + factor - 1) / factor);
        height = static_cast<int>((orientation.UprightHeight() + factor - 1) / factor);
        rgb.resize(static_cast<size_t>(width) * height * 3);
        luma.resize(static_cast<size_t>(width) * height);
        std::vector<uint32_t> cellOf(orientation.UprightWidth());
        for (uint32_t u = 0; u < cellOf.size(); ++u) {
            cellOf[u] = u / static_cast<uint32_t>(factor);
        }
        // One row of cells at a time: Y, Cb, Cr summed, and the pixels counted.
        std::vector<uint32_t> sums(static_cast<size_t>(width) * 4);
        const bool upright = orientation.Upright();  // the common case, without the mapping's calls
        for (uint32_t v = 0; v < orientation.UprightHeight(); ++v) {
            if (v % factor == 0) {
                std::fill(sums.begin(), sums.end(), 0u);
            }
            for (uint32_t u = 0; u < orientation.UprightWidth(); ++u) {
                const Ycc p = upright ? StoredPixel(u, v) : Pixel(u, v);
                uint32_t* pSum = &sums[static_cast<size_t>(cellOf[u]) * 4];
                pSum[0] += p.y;
                pSum[1] += p.cb;
                pSum[2] += p.cr;
                ++pSum[3];
            }
            if ((v + 1) % factor == 0 || v + 1 == orientation.UprightHeight()) {
                const size_t row = static_cast<size_t>(v / factor) * width;
                for (int x = 0; x < width; ++x) {
                    const uint32_t* pSum = &sums[static_cast<size_t>(x) * 4];
                    const auto mean = [&](int k) { return static_cast<uint8_t>((pSum[k] + pSum[3] / 2) / pSum[3]); };
                    luma[row + x] = mean(0);
                    YccToRgb(luma[row + x], mean(1), mean(2), &rgb[(row + x) * 3]);
                }
            }
        }
    }

    // A pixel of the full-size upright picture.
    Ycc Pixel(uint32_t u, uint32_t v) const
    {
        return StoredPixel(m_orientation.StoredX(u, v), m_orientation.StoredY(u, v));
    }
    Ycc StoredPixel(uint32_t x, uint32_t y) const
    {
        const size_t chroma = m_stored.ChromaOffset(x, y);
        return {m_stored.bytes[m_stored.LumaOffset(x, y)], m_stored.bytes[chroma], m_stored.bytes[chroma + 1]};
    }

    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    size_t Index(int x, int y) const { return static_cast<size_t>(y) * width + x; }
    const uint8_t* Rgb(int x, int y) const { return &rgb[Index(x, y) * 3]; }
    bool Red(int x, int y) const { return IsStronglyRed(Rgb(x, y)); }
    // Pink to red: skin in flash light, a halo, a lip; not an iris.
    bool Reddish(int x, int y) const
    {
        const uint8_t* p = Rgb(x, y);
        return p[0] - std::max(p[1], p[2]) > kMinReddishExcess;
    }
    // Bright and nearly neutral: sclera, a white wall, a catchlight.
    bool White(int x, int y) const
    {
        const uint8_t* p = Rgb(x, y);
        const int high = std::max({p[0], p[1], p[2]});
        const int low = std::min({p[0], p[1], p[2]});
        return luma[Index(x, y)] >= kMinWhiteLuma && high - low <= kMaxWhiteSpread;
    }

    int factor = 1;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> luma;

private:
    const Nv12Frame& m_stored;
    const Orientation& m_orientation;
};

struct Blob {
    std::vector<size_t> cells;  // the red cells, then the holes
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    size_t red = 0;             // red cells
    double centerX = 0;         // in cells, over red cells and holes
    double centerY = 0;
    double radius = 0;          // of a disc of the blob's area, in cells
    double meanExcess = 0;      // R - max(G, B) over the red cells
    double meanLuma = 0;
    bool touchesEdge = false;
};

// The 8-connected red cells from (x0, y0), marked in seen.
Blob GrowBlob(const ReducedPicture& picture, int x0, int y0, std::vector<uint8_t>& seen)
{
    Blob blob;
    blob.left = blob.right = x0;
    blob.top = blob.bottom = y0;
    std::vector<size_t> stack = {picture.Index(x0, y0)};
    seen[stack.back()] = 1;
    while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        blob.cells.push_back(i);
        const int x = static_cast<int>(i % picture.width);
        const int y = static_cast<int>(i / picture.width);
        blob.left = std::min(blob.left, x);
        blob.right = std::max(blob.right, x);
        blob.top = std::min(blob.top, y);
        blob.bottom = std::max(blob.bottom, y);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (picture.Inside(nx, ny) && seen[picture.Index(nx, ny)] == 0 && picture.Red(nx, ny)) {
                    seen[picture.Index(nx, ny)] = 1;
                    stack.push_back(picture.Index(nx, ny));
                }
            }
        }
    }
    blob.red = blob.cells.size();
    blob.touchesEdge = blob.left == 0 || blob.top == 0 || blob.right == picture.width - 1 ||
                       blob.bottom == picture.height - 1;
    return blob;
}

// Adds the blob's holes (cells of its box not reached from the box's edge
// without crossing a red cell of the blob), then its centre, radius and colour.
void FillAndMeasure(const ReducedPicture& picture, Blob& blob)
{
    const int w = blob.right - blob.left + 1;
    const int h = blob.bottom - blob.top + 1;
    std::vector<uint8_t> state(static_cast<size_t>(w) * h, 0);  // 1 blob, 2 outside
    for (size_t i : blob.cells) {
        const int x = static_cast<int>(i % picture.width) - blob.left;
        const int y = static_cast<int>(i / picture.width) - blob.top;
        state[static_cast<size_t>(y) * w + x] = 1;
    }
    std::vector<int> stack;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && state[static_cast<size_t>(y) * w + x] == 0) {
                state[static_cast<size_t>(y) * w + x] = 2;
                stack.push_back(y * w + x);
            }
        }
    }
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % w;
        const int y = i / w;
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : next) {
            if (n[0] >= 0 && n[1] >= 0 && n[0] < w && n[1] < h && state[static_cast<size_t>(n[1]) * w + n[0]] == 0) {
                state[static_cast<size_t>(n[1]) * w + n[0]] = 2;
                stack.push_back(n[1] * w + n[0]);
            }
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (state[static_cast<size_t>(y) * w + x] == 0) {
                blob.cells.push_back(picture.Index(blob.left + x, blob.top + y));
            }
        }
    }
    double sx = 0;
    double sy = 0;
    for (size_t i : blob.cells) {
        sx += static_cast<double>(i % picture.width);
        sy += static_cast<double>(i / picture.width);
    }
    const double n = static_cast<double>(blob.cells.size());
    blob.centerX = sx / n;
    blob.centerY = sy / n;
    blob.radius = std::sqrt(n / kPi);
    double excess = 0;
    double luma = 0;
    for (size_t k = 0; k < blob.red; ++k) {
        const uint8_t* p = &picture.rgb[blob.cells[k] * 3];
        excess += p[0] - std::max(p[1], p[2]);
        luma += picture.luma[blob.cells[k]];
    }
    blob.meanExcess = excess / static_cast<double>(blob.red);
    blob.meanLuma = luma / static_cast<double>(blob.red);
}

// The share of the cells at distances from inner to outer radii of the
// blob's centre (inside the picture) that pass test.
template <typename Test>
double RingShare(const ReducedPicture& picture, const Blob& blob, double inner, double outer, Test test)
{
    const double r0 = inner * blob.radius;
    const double r1 = outer * blob.radius;
    long count = 0;
    long passed = 0;
    for (int y = static_cast<int>(std::floor(blob.centerY - r1)); y <= static_cast<int>(std::ceil(blob.centerY + r1));
         ++y) {
        for (int x = static_cast<int>(std::floor(blob.centerX - r1));
             x <= static_cast<int>(std::ceil(blob.centerX + r1)); ++x) {
            const double d = std::hypot(x - blob.centerX, y - blob.centerY);
            if (d < r0 || d > r1 || !picture.Inside(x, y)) {
                continue;
            }
            ++count;
            passed += test(x, y) ? 1 : 0;
        }
    }
    return count == 0 ? 0.0 : static_cast<double>(passed) / static_cast<double>(count);
}

// The share of white cells in the band beside the blob: from 2 to 4 radii to
// the left (side -1) or right (+1), within 0.8 radii of its centre's height.
double ScleraShare(const ReducedPicture& picture, const Blob& blob, int side)
{
    const double r = blob.radius;
    long count = 0;
    long white = 0;
    for (int y = static_cast<int>(std::lround(blob.centerY - 0.8 * r));
         y <= static_cast<int>(std::lround(blob.centerY + 0.8 * r)); ++y) {
        for (double d = 2.0 * r; d <= 4.0 * r; d += 1.0) {
            const int x = static_cast<int>(std::lround(blob.centerX + side * d));
            if (!picture.Inside(x, y)) {
                continue;
            }
            ++count;
            white += picture.White(x, y) ? 1 : 0;
        }
    }
    return count == 0 ? 0.0 : static_cast<double>(white) / static_cast<double>(count);
}

// Full-size pixels within 1.2 radii of the centre at least kCatchlightLift
// above the blob's luma (and at least kMinCatchlightLuma), as a share of the
// disc; -1 when there are none.
double CatchlightShare(const ReducedPicture& picture, const Blob& blob, uint32_t width, uint32_t height)
{
    const double f = picture.factor;
    const double cx = (blob.centerX + 0.5) * f - 0.5;
    const double cy = (blob.centerY + 0.5) * f - 0.5;
    const double r = blob.radius * f;
    const double reach = 1.2 * r;
    const int threshold = std::max(kMinCatchlightLuma, static_cast<int>(blob.meanLuma) + kCatchlightLift);
    long bright = 0;
    const long top = std::max(0L, static_cast<long>(std::floor(cy - reach)));
    const long bottom = std::min(static_cast<long>(height) - 1, static_cast<long>(std::ceil(cy + reach)));
    const long left = std::max(0L, static_cast<long>(std::floor(cx - reach)));
    const long right = std::min(static_cast<long>(width) - 1, static_cast<long>(std::ceil(cx + reach)));
    for (long v = top; v <= bottom; ++v) {
        for (long u = left; u <= right; ++u) {
            if (std::hypot(u - cx, v - cy) <= reach &&
                picture.Pixel(static_cast<uint32_t>(u), static_cast<uint32_t>(v)).y >= threshold) {
                ++bright;
            }
        }
    }
    return bright == 0 ? -1.0 : static_cast<double>(bright) / (kPi * r * r);
}

struct Candidate {
    Blob blob;
    bool iris = false;        // the ring around it is not white
    int scleraSides = 0;      // 0..2: white beside it on the left, the right
};

// Size, shape, colour and place, from the reduced picture alone (the blob
// gets its holes and measures here).
bool PupilShaped(const ReducedPicture& picture, Blob& blob, uint32_t width, uint32_t height)
{
    const int w = blob.right - blob.left + 1;
    const int h = blob.bottom - blob.top + 1;
    const double shorter = std::min(width, height);
    if (blob.touchesEdge || blob.red < static_cast<size_t>(kMinCells) ||
        std::max(w, h) * picture.factor > kMaxDiameterShare * shorter) {
        return false;
    }
    FillAndMeasure(picture, blob);
    const double area = static_cast<double>(blob.cells.size());
    const double aspect = static_cast<double>(std::max(w, h)) / std::min(w, h);
    const double fill = area / (static_cast<double>(w) * h);
    const double holes = 1.0 - static_cast<double>(blob.red) / area;
    return blob.radius * picture.factor >= kMinRadius && aspect <= kMaxAspect && fill >= kMinFill &&
           fill <= kMaxFill && holes <= kMaxHoleShare && blob.meanExcess >= kMinMeanExcess &&
           RingShare(picture, blob, 1.5, 2.5, [&](int x, int y) { return picture.Red(x, y); }) <= kMaxRingRed;
}

// A blob shaped like a pupil, with a catchlight; its iris and sclera are
// noted in the candidate.
bool PupilLike(const ReducedPicture& picture, Candidate& candidate, uint32_t width, uint32_t height)
{
    Blob& blob = candidate.blob;
    if (!PupilShaped(picture, blob, width, height)) {
        return false;
    }
    const double catchlight = CatchlightShare(picture, blob, width, height);
    if (catchlight <= 0 || catchlight > kMaxCatchlightShare) {
        return false;
    }
    const double irisWhite = RingShare(picture, blob, 1.2, 1.5, [&](int x, int y) { return picture.White(x, y); });
    const double irisRed = RingShare(picture, blob, 1.2, 1.5, [&](int x, int y) { return picture.Reddish(x, y); });
    candidate.iris = irisWhite <= kMaxIrisWhite && irisRed <= kMaxIrisReddish;
    candidate.scleraSides = (ScleraShare(picture, blob, -1) >= kMinScleraWhite ? 1 : 0) +
                            (ScleraShare(picture, blob, 1) >= kMinScleraWhite ? 1 : 0);
    return true;
}

bool Partners(const Blob& a, const Blob& b)
{
    const double ratio = std::max(a.radius, b.radius) / std::min(a.radius, b.radius);
    const double dx = std::abs(a.centerX - b.centerX);
    const double dy = std::abs(a.centerY - b.centerY);
    const double r = (a.radius + b.radius) / 2;
    return ratio <= kMaxPairRadiusRatio && dy <= kMaxPairSlope * dx && dx >= kMinPairGap * r && dx <= kMaxPairGap * r;
}

}  // namespace

std::vector<PupilCircle> FindRedPupils(const Nv12Frame& stored, const Orientation& orientation)
{
    const ReducedPicture picture(stored, orientation);
    const uint32_t width = orientation.UprightWidth();
    const uint32_t height = orientation.UprightHeight();
    std::vector<uint8_t> seen(static_cast<size_t>(picture.width) * picture.height, 0);
    std::vector<Candidate> candidates;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (seen[picture.Index(x, y)] != 0 || !picture.Red(x, y)) {
                continue;
            }
            Candidate c{GrowBlob(picture, x, y, seen)};
            if (PupilLike(picture, c, width, height)) {
                candidates.push_back(std::move(c));
            }
        }
    }
    std::vector<const Blob*> pupils;
    for (const Candidate& c : candidates) {
        bool paired = false;
        for (const Candidate& other : candidates) {
            paired = paired || (&other != &c && other.iris && other.scleraSides > 0 && Partners(c.blob, other.blob));
        }
        if (c.iris && c.scleraSides >= (paired ? 1 : 2)) {
            pupils.push_back(&c.blob);
        }
    }
    std::stable_sort(pupils.begin(), pupils.end(), [](const Blob* a, const Blob* b) { return a->radius > b->radius; });
    pupils.resize(std::min(pupils.size(), kMaxRedPupils));
    std::vector<PupilCircle> circles;
    const double f = picture.factor;
    for (const Blob* b : pupils) {
        circles.push_back({static_cast<int32_t>(std::lround((b->centerX + 0.5) * f - 0.5)),
                           static_cast<int32_t>(std::lround((b->centerY + 0.5) * f - 0.5)),
                           static_cast<int32_t>(std::max(1L, std::lround(b->radius * f)))});
    }
    return circles;
}

std::vector<EyeInput> EyesFromRedPupils(const std::vector<PupilCircle>& pupils, uint32_t width, uint32_t height,
                                        const std::vector<EyeInput>& faceEyes)
{
    std::vector<EyeInput> eyes;
    for (const PupilCircle& pupil : pupils) {
        const auto inContour = [&](const EyeInput& eye) {
            return ContourPolygon::Of(eye.box.box).Contains(pupil.nCenterX, pupil.nCenterY);
        };
        if (std::any_of(faceEyes.begin(), faceEyes.end(), inContour)) {
            continue;
        }
        EyeInput eye;
        eye.box = UprightBox{PupilHexagon(pupil, kPupilRecordReach, width, height)};
        eye.origin = kFoundWithoutFace;
        eye.withoutFace = true;
        eyes.push_back(eye);
    }
    return eyes;
}

bool WithoutFaces(const std::vector<DetectedFace>& faces, const std::vector<EyeInput>& faceEyes)
{
    return faces.empty() || faceEyes.size() < 2 * faces.size();
}

}  // namespace redeye_tool
