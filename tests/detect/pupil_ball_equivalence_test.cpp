// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Stage 4 (detect/pupil_ball.cpp) against its plain forms in
// reference/pupil_ball.cpp: the Sobel edges pixel by pixel, the pupil's sums
// over the whole patch, the centre of the red and flash pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "calibration/calibration_data.h"
#include "reference/plain_forms.h"
#include "support/equivalence.h"

namespace {

using namespace equivalence;

// ---------------------------------------------------------------------------
// The edge histogram.

struct EdgeInput {
    Size s;
    Bytes chroma;
    int rect[4];  // kept one pixel off every edge
    int cx;
    int cy;
    int maxIndex;
};

void ExpectSameEdges(const EdgeInput& in, int /* round */)
{
    CalibrationData cal;
    Detector d(in.s.width, in.s.height, cal.GetParam());
    std::copy(in.chroma.begin(), in.chroma.end(), d.detect.m_pEyeChroma);
    std::vector<int> hist(static_cast<size_t>(in.maxIndex) + 2, 0);
    std::vector<int> expected = hist;
    const int total = d.detect.GetRedEdgeImage(hist.data(), in.maxIndex, in.cx, in.cy, in.rect);
    ASSERT_EQ(total, plain::GetRedEdgeImage(d.detect, expected.data(), in.maxIndex, in.cx, in.cy, in.rect));
    ASSERT_EQ(hist, expected) << in.s.width << "x" << in.s.height;
}

// Rectangles that keep one pixel off every edge, from one pixel to all of it.
EdgeInput RandomRectangles(std::mt19937& rng, int /* round */)
{
    EdgeInput in;
    in.s = RandomSize(rng, 150);
    in.s.width = std::max(in.s.width, 3);
    in.s.height = std::max(in.s.height, 3);
    in.chroma = RandomImage(rng, in.s.width, in.s.height);
    const int left = Uniform(rng, 1, in.s.width - 2);
    const int top = Uniform(rng, 1, in.s.height - 2);
    in.rect[0] = left;
    in.rect[1] = top;
    in.rect[2] = Uniform(rng, left, in.s.width - 2);
    in.rect[3] = Uniform(rng, top, in.s.height - 2);
    in.cx = Uniform(rng, 0, in.s.width - 1);
    in.cy = Uniform(rng, 0, in.s.height - 1);
    in.maxIndex = Uniform(rng, 1, 120);
    return in;
}

// Strips of sixteen columns down the rectangle, the last one overlapping the
// one before it: rectangles of every width from 14 to 50 columns around the
// strip width, whole patches and single rows and columns.
EdgeInput StripRectangles(std::mt19937& rng, int round)
{
    struct Shape {
        Size s;
        int rect[4];
    };
    static const Shape kShapes[] = {
        {{256, 256}, {1, 1, 254, 254}}, {{18, 3}, {1, 1, 16, 1}}, {{3, 200}, {1, 1, 1, 198}},
        {{300, 3}, {1, 1, 298, 1}},     {{40, 40}, {1, 5, 16, 30}}, {{40, 40}, {3, 1, 19, 38}},
        {{40, 40}, {2, 2, 33, 37}},     {{64, 20}, {1, 1, 62, 18}},
    };
    constexpr int kShapeNum = sizeof(kShapes) / sizeof(kShapes[0]);
    EdgeInput in;
    if (round < kShapeNum) {
        in.s = kShapes[round].s;
        std::copy(kShapes[round].rect, kShapes[round].rect + 4, in.rect);
    } else {
        const int w = 14 + round - kShapeNum;
        in.s = {w + 2, 12};
        const int rect[4] = {1, 1, w, 10};
        std::copy(rect, rect + 4, in.rect);
    }
    in.chroma = RandomImage(rng, in.s.width, in.s.height);
    in.cx = Uniform(rng, 0, in.s.width - 1);
    in.cy = Uniform(rng, 0, in.s.height - 1);
    in.maxIndex = Uniform(rng, 1, 200);
    return in;
}

using EdgeCase = Case<EdgeInput>;

class EdgeHistogramEquivalenceTest : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeHistogramEquivalenceTest, EdgeHistogramMatchesThePerPixelSobel)
{
    RunCase(GetParam(), ExpectSameEdges);
}

const EdgeCase kEdgeCases[] = {
    {"RandomRectangles", 915, kRounds, RandomRectangles},
    {"StripRectangles", 9150, 8 + 37, StripRectangles},
};

INSTANTIATE_TEST_SUITE_P(Generators, EdgeHistogramEquivalenceTest, testing::ValuesIn(kEdgeCases), CaseName());

// ---------------------------------------------------------------------------
// The pupil's sums.

struct SumsInput {
    Size s;
    Bytes mask;
    Bytes yuv;
    Bytes chroma;
    int cx;
    int cy;
    int radius;        // the window's radius, as passed
    int memberRadius;  // the disc's radius, m_nRadius
};

struct PupilSums {
    int32_t pixelNum;
    int32_t inChroma;
    int32_t outChroma;
    int32_t targetCr;
    int32_t targetCb;
    uint64_t ratio;
    bool operator==(const PupilSums& o) const
    {
        return pixelNum == o.pixelNum && inChroma == o.inChroma && outChroma == o.outChroma &&
               targetCr == o.targetCr && targetCb == o.targetCb && ratio == o.ratio;
    }
};

PupilSums SumsOf(const RedeyeDetect& d)
{
    return {d.m_nPixelNum, d.m_nInChroma, d.m_nOutChroma, d.m_nTargetCr, d.m_nTargetCb, d.m_nPupilRatio};
}

void ExpectSameSums(const SumsInput& in, int /* round */)
{
    CalibrationData cal;
    Detector fast(in.s.width, in.s.height, cal.GetParam());
    Detector plain(in.s.width, in.s.height, cal.GetParam());
    for (Detector* d : {&fast, &plain}) {
        std::copy(in.mask.begin(), in.mask.end(), d->detect.m_pEyeMask);
        std::copy(in.yuv.begin(), in.yuv.end(), d->detect.m_pEyeYuv);
        std::copy(in.chroma.begin(), in.chroma.end(), d->detect.m_pEyeChroma);
        d->detect.m_nRadius = in.memberRadius;
    }
    fast.detect.CalcPupilBallData(in.cx, in.cy, in.radius);
    plain::CalcPupilBallData(plain.detect, in.cx, in.cy, in.radius);
    ASSERT_TRUE(SumsOf(fast.detect) == SumsOf(plain.detect))
        << in.s.width << "x" << in.s.height << " centre " << in.cx << "," << in.cy << " radii " << in.radius << ","
        << in.memberRadius;
}

void DrawPlanes(std::mt19937& rng, SumsInput& in)
{
    in.mask = RandomImage(rng, in.s.width, in.s.height, {0, 128, 255, 7});
    in.yuv = RandomImage(rng, 3 * in.s.width, in.s.height);
    in.chroma = RandomImage(rng, in.s.width, in.s.height);
}

// Circles inside the patch, cut by its edges, or wider than it; the radius
// member as stage 4 sets it, or (rarely) negative.
SumsInput RandomCircles(std::mt19937& rng, int round)
{
    SumsInput in;
    in.s = RandomSize(rng, 80);
    DrawPlanes(rng, in);
    in.radius = (round % 17 == 0) ? -Uniform(rng, 1, 30) : Uniform(rng, 1, 60);
    in.memberRadius = in.radius;
    in.cx = Uniform(rng, -5, in.s.width + 5);
    in.cy = Uniform(rng, -5, in.s.height + 5);
    return in;
}

// The disc's radius member apart from the window's radius (as the public
// method allows), either of them negative, the window's zero (the member's
// never is: the fill score divides by its square); and patches whose squared
// distances pass INT_MAX, which the per-pixel step receives truncated.
SumsInput AnyRadii(std::mt19937& rng, int round)
{
    static const SumsInput kFixed[] = {
        {{65536, 1}, {}, {}, {}, 0, 0, 40000, 40000},      {{65536, 1}, {}, {}, {}, 65535, 0, 33000, 30000},
        {{1, 65536}, {}, {}, {}, 0, 100, 40000, 20000},    {{256, 256}, {}, {}, {}, 128, 128, 100000, 100000},
        {{256, 256}, {}, {}, {}, 0, 255, 200, 150},        {{256, 256}, {}, {}, {}, 300, -40, 1000, 46341},
        {{40, 30}, {}, {}, {}, 20, 15, 0, 1},              {{40, 30}, {}, {}, {}, 20, 15, 5, -1},
        {{40, 30}, {}, {}, {}, 20, 15, 0, 5},              {{40, 30}, {}, {}, {}, 20, 15, -7, 6},
    };
    constexpr int kFixedNum = sizeof(kFixed) / sizeof(kFixed[0]);
    SumsInput in;
    if (round < kFixedNum) {
        in = kFixed[round];
    } else {
        in.s = RandomSize(rng, 80);
        in.cx = Uniform(rng, -5, in.s.width + 5);
        in.cy = Uniform(rng, -5, in.s.height + 5);
        in.radius = Uniform(rng, -30, 60);
        in.memberRadius = Uniform(rng, 0, 1) == 0 ? -Uniform(rng, 1, 30) : Uniform(rng, 1, 60);
    }
    DrawPlanes(rng, in);
    return in;
}

// Eye-like masks: 0 around a red disc, with a flash spot and specks of other
// values, so that most runs of eight pixels are all red inside the disc and
// all 0 outside it and are summed at once.
SumsInput RedDiscs(std::mt19937& rng, int round)
{
    SumsInput in;
    const int w = Uniform(rng, 1, 200);
    const int h = Uniform(rng, 1, 120);
    in.s = {w, h};
    in.cx = Uniform(rng, -3, w + 3);
    in.cy = Uniform(rng, -3, h + 3);
    const int redRadius = Uniform(rng, 0, 60);
    in.mask.assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int dx = x - in.cx;
            const int dy = y - in.cy;
            if (dx * dx + dy * dy <= redRadius * redRadius) {
                in.mask[static_cast<size_t>(y) * w + x] = (std::abs(dx + 3) < 3 && std::abs(dy) < 2) ? 128 : 255;
            }
        }
    }
    const int specks = Uniform(rng, 0, w * h / 30 + 1);
    static const unsigned char kSpecks[] = {0, 255, 128, 7};
    for (int k = 0; k < specks; ++k) {
        in.mask[static_cast<size_t>(Uniform(rng, 0, w * h - 1))] = kSpecks[Uniform(rng, 0, 3)];
    }
    in.yuv = RandomImage(rng, 3 * w, h);
    in.chroma = RandomImage(rng, w, h);
    in.radius = (round % 5 == 0) ? Uniform(rng, 1, 80) : std::max(redRadius, 1);
    in.memberRadius = in.radius;
    return in;
}

using SumsCase = Case<SumsInput>;

class PupilSumsEquivalenceTest : public testing::TestWithParam<SumsCase> {};

TEST_P(PupilSumsEquivalenceTest, PupilSumsMatchTheWholePatchScan)
{
    RunCase(GetParam(), ExpectSameSums);
}

const SumsCase kSumsCases[] = {
    {"RandomCircles", 916, kRounds, RandomCircles},
    {"AnyRadii", 9161, 10 + kRounds, AnyRadii},
    {"RedDiscs", 9163, kRounds, RedDiscs},
};

INSTANTIATE_TEST_SUITE_P(Generators, PupilSumsEquivalenceTest, testing::ValuesIn(kSumsCases), CaseName());

// ---------------------------------------------------------------------------
// The pupil's centre.

struct CentreInput {
    Size s;
    Bytes mask;
    int box[4];  // left, top, right, bottom: the red box, the centre without red or flash pixels
};

void ExpectSameCentre(const CentreInput& in, int /* round */)
{
    CalibrationData cal;
    Detector d(in.s.width, in.s.height, cal.GetParam());
    std::copy(in.mask.begin(), in.mask.end(), d.detect.m_pEyeMask);
    d.detect.m_nLeft = in.box[0];
    d.detect.m_nTop = in.box[1];
    d.detect.m_nRight = in.box[2];
    d.detect.m_nBottom = in.box[3];
    unsigned short cx = 1;
    unsigned short cy = 1;
    unsigned short expectedX = 2;
    unsigned short expectedY = 2;
    d.detect.GetPupilBallGravity(d.detect.m_pEyeMask, cx, cy);
    plain::GetPupilBallGravity(d.detect, d.detect.m_pEyeMask, expectedX, expectedY);
    ASSERT_EQ(cx, expectedX);
    ASSERT_EQ(cy, expectedY);
}

// Other values with the top bit set among the red and flash bytes.
CentreInput RandomMasks(std::mt19937& rng, int /* round */)
{
    CentreInput in;
    in.s = RandomSize(rng, 100);
    in.mask = RandomImage(rng, in.s.width, in.s.height, {0, 0, 255, 128, 7, 129, 254});
    in.box[0] = Uniform(rng, 0, in.s.width - 1);
    in.box[2] = Uniform(rng, in.box[0], in.s.width - 1);
    in.box[1] = Uniform(rng, 0, in.s.height - 1);
    in.box[3] = Uniform(rng, in.box[1], in.s.height - 1);
    return in;
}

using CentreCase = Case<CentreInput>;

class PupilCentreEquivalenceTest : public testing::TestWithParam<CentreCase> {};

TEST_P(PupilCentreEquivalenceTest, PupilCentreMatchesThePlainScan)
{
    RunCase(GetParam(), ExpectSameCentre);
}

const CentreCase kCentreCases[] = {
    {"RandomMasks", 9162, kRounds, RandomMasks},
};

INSTANTIATE_TEST_SUITE_P(Generators, PupilCentreEquivalenceTest, testing::ValuesIn(kCentreCases), CaseName());

}  // namespace
