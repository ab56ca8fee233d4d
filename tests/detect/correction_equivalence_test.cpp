// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Stage 5 (detect/correction.cpp) against its plain forms in
// reference/correction.cpp: the damping rings, weights, recolouring and
// boundary blur, each by a loop over the whole patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "calibration/calibration_data.h"
#include "reference/plain_forms.h"
#include "support/equivalence.h"

namespace {

using namespace equivalence;

// Centres and radii far outside the patch, near INT_MIN and INT_MAX, or
// plain; about a third of the picks are extreme.
int ExtremeOr(std::mt19937& rng, int lo, int hi)
{
    static const int kExtremes[] = {INT_MIN, INT_MIN + 1, -70000, -12, -8, -7, -5, -4, -1, 0,
                                    1,       65535,       65536,  70000, INT_MAX - 7, INT_MAX};
    const int count = static_cast<int>(sizeof(kExtremes) / sizeof(kExtremes[0]));
    return (Uniform(rng, 0, 2) == 0) ? kExtremes[Uniform(rng, 0, count - 1)] : Uniform(rng, lo, hi);
}

// Mostly small sizes; now and then a full patch of 65536 pixels, as a
// square, a single row or a single column.
Size SizeUpToFullPatch(std::mt19937& rng, int round)
{
    static const Size kFull[] = {{256, 256}, {65536, 1}, {1, 65536}, {3, 21845}};
    return (round % 40 == 0) ? kFull[(round / 40) % 4] : RandomSize(rng, 70);
}

// ---------------------------------------------------------------------------
// The whole stage.

// What CorrectRedEye reads: the planes (the scratch area only when given)
// and the members.
struct CorrectionInput {
    Size s;
    int closeSelThrd;
    Bytes mask;
    Bytes yuv;
    Bytes chroma;
    Bytes scratch;  // empty: left as the detector's allocation has it
    int radius;
    int cx;
    int cy;
    int in;
    int out;
    int targetCb;
    int targetCr;
};

void Load(RedeyeDetect& d, const CorrectionInput& c)
{
    std::copy(c.mask.begin(), c.mask.end(), d.m_pEyeMask);
    std::copy(c.yuv.begin(), c.yuv.end(), d.m_pEyeYuv);
    std::copy(c.chroma.begin(), c.chroma.end(), d.m_pEyeChroma);
    std::copy(c.scratch.begin(), c.scratch.end(), d.m_pTempBuffer);
    d.m_nRadius = c.radius;
    d.m_nCenterX = c.cx;
    d.m_nCenterY = c.cy;
    d.m_nInChroma = c.in;
    d.m_nOutChroma = c.out;
    d.m_nTargetCb = c.targetCb;
    d.m_nTargetCr = c.targetCr;
}

// The same patch and weights; the damping rings stay in the scratch area's
// first plane, and a given scratch area is compared whole.
void ExpectSameCorrection(const CorrectionInput& c, int /* round */)
{
    CalibrationData cal;
    cal.GetParam().closeSelThrd = c.closeSelThrd;
    Detector fast(c.s.width, c.s.height, cal.GetParam());
    Detector plain(c.s.width, c.s.height, cal.GetParam());
    Load(fast.detect, c);
    Load(plain.detect, c);
    fast.detect.CorrectRedEye();
    plain::CorrectRedEye(plain.detect);
    const size_t n = c.mask.size();
    const size_t scratch = c.scratch.empty() ? n : c.scratch.size();
    ASSERT_TRUE(std::equal(fast.detect.m_pEyeYuv, fast.detect.m_pEyeYuv + 3 * n, plain.detect.m_pEyeYuv));
    ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + n, plain.detect.m_pEyeMask));
    ASSERT_TRUE(std::equal(fast.detect.m_pTempBuffer, fast.detect.m_pTempBuffer + scratch, plain.detect.m_pTempBuffer));
}

CorrectionInput DrawPlanes(std::mt19937& rng, Size s, int closeSelThrd)
{
    CorrectionInput c{};
    c.s = s;
    c.closeSelThrd = closeSelThrd;
    c.mask = RandomImage(rng, s.width, s.height, {0, 128, 255});
    c.yuv = RandomImage(rng, 3 * s.width, s.height);
    c.chroma = RandomImage(rng, s.width, s.height);
    return c;
}

// Random patches, redness bounds and targets as stage 4 leaves them.
CorrectionInput RandomPatches(std::mt19937& rng, int round)
{
    CorrectionInput c = DrawPlanes(rng, RandomSize(rng, 70), CalibrationData().GetParam().closeSelThrd);
    c.radius = (round % 13 == 0) ? -Uniform(rng, 0, 20) : Uniform(rng, 1, 40);
    c.cx = Uniform(rng, -10, c.s.width + 10);
    c.cy = Uniform(rng, -10, c.s.height + 10);
    c.out = Uniform(rng, 0, 255);
    c.in = Uniform(rng, c.out, 255);
    c.targetCb = Uniform(rng, -128, 127);
    c.targetCr = Uniform(rng, -128, 127);
    return c;
}

// Extreme members and closing windows: redness bounds outside 0..255, equal
// or crossed (the curve, and a middle redness beyond it that reads the
// scratch after the curve), targets the clamp has to cut, centres and radii
// far away; the scratch starts out the same in both.
CorrectionInput ExtremeMembers(std::mt19937& rng, int round)
{
    static const int kWindows[] = {1, 1, 2, 3, 5, 8, 40, INT_MAX};
    const int closeSelThrd = kWindows[Uniform(rng, 0, 7)];
    CorrectionInput c = DrawPlanes(rng, SizeUpToFullPatch(rng, round), closeSelThrd);
    c.scratch = RandomImage(rng, static_cast<int>(c.mask.size()) + 1024, 1);
    const bool wide = Uniform(rng, 0, 1) == 0;
    c.in = wide ? Uniform(rng, -300, 600) : Uniform(rng, 0, 255);
    c.out = (Uniform(rng, 0, 4) == 0) ? c.in : (wide ? Uniform(rng, -300, 600) : Uniform(rng, 0, c.in));
    c.targetCb = wide ? Uniform(rng, -100000, 100000) : Uniform(rng, -128, 127);
    c.targetCr = wide ? Uniform(rng, -300, 300) : Uniform(rng, -128, 127);
    c.radius = ExtremeOr(rng, -20, 40);
    c.cx = ExtremeOr(rng, -10, c.s.width + 10);
    c.cy = ExtremeOr(rng, -10, c.s.height + 10);
    return c;
}

// Weights over box rows wider than the pieces whose rednesses are looked up
// at once, with flash spot pixels and middle rednesses below 0, within 0..255
// and beyond it, and rises of the curve on both sides of the longest one
// divided by a multiplication, and more runs of weighted pixels than are
// listed for the blur; no closing, so that the damping and the curve stay in
// the scratch area and are compared too.
CorrectionInput WideBoxesAndLongRises(std::mt19937& rng, int round)
{
    static const Size kSizes[] = {{600, 3}, {300, 7}, {257, 2}, {40, 40}, {17, 5}, {1000, 1}};
    CorrectionInput c = DrawPlanes(rng, kSizes[round % 6], 1);
    const size_t n = c.mask.size();
    c.scratch = RandomImage(rng, static_cast<int>(n) + 1024, 1);
    // Now and then every other pixel unweighted: more runs than are listed.
    const bool checker = round % 12 == 3;
    if (checker) {
        for (size_t i = 0; i < n; ++i) {
            c.chroma[i] = static_cast<unsigned char>((i % 2 == 0) ? 0 : 255);
        }
    }
    switch (checker ? 2 : round % 4) {
        case 0: c.out = Uniform(rng, -2700, -1700); c.in = Uniform(rng, 0, 200); break;  // rises near 2047
        case 1: c.out = Uniform(rng, -600, 0); c.in = Uniform(rng, -200, 0); break;      // middle below 0
        case 2: c.out = Uniform(rng, 0, 255); c.in = Uniform(rng, c.out, 255); break;
        default: c.out = Uniform(rng, 200, 600); c.in = Uniform(rng, c.out, 700); break;  // middle beyond 255
    }
    const bool wide = Uniform(rng, 0, 3) == 0;
    c.targetCb = wide ? Uniform(rng, -3000, 3000) : Uniform(rng, -128, 127);
    c.targetCr = Uniform(rng, -128, 127);
    c.radius = Uniform(rng, 0, 3) == 0 ? 100000 : Uniform(rng, 1, c.s.width);
    c.cx = Uniform(rng, -5, c.s.width + 5);
    c.cy = Uniform(rng, -5, c.s.height + 5);
    return c;
}

// Every chroma byte under every weight, for every target in -128..127: a
// patch two pixels wide (nothing to blur) of 65536 pixels, pixel i with the
// byte i / 256 as Cb (Cr its complement) and the red chroma i % 256, the
// damping 255 everywhere (a radius far beyond the patch). The weight is then
// the curve's value less one (0 for 0), and three curves that rise by at
// most one a step cover 0..255 between them: 0..170, 120..237, 201..255.
CorrectionInput EveryByteWeightAndTarget(std::mt19937& /* rng */, int round)
{
    static const int kRises[3][2] = {{0, 600}, {-150, 400}, {-300, 255}};  // out, in
    const int target = -128 + round % 128;
    const int* rise = kRises[round / 128];
    CorrectionInput c{};
    c.s = {2, 32768};
    c.closeSelThrd = 1;
    const int n = c.s.width * c.s.height;
    c.mask.assign(static_cast<size_t>(n), 255);
    c.yuv.resize(3 * static_cast<size_t>(n));
    c.chroma.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        unsigned char* px = &c.yuv[3 * static_cast<size_t>(i)];
        px[0] = static_cast<unsigned char>(i / 256);
        px[1] = static_cast<unsigned char>(255 - i / 256);
        px[2] = 0;
        c.chroma[static_cast<size_t>(i)] = static_cast<unsigned char>(i % 256);
    }
    c.radius = 100000;
    c.out = rise[0];
    c.in = rise[1];
    c.targetCb = target;
    c.targetCr = target + 128;
    return c;
}

using CorrectionCase = Case<CorrectionInput>;

class CorrectionEquivalenceTest : public testing::TestWithParam<CorrectionCase> {};

TEST_P(CorrectionEquivalenceTest, CorrectionMatchesTheWholePatchLoops)
{
    RunCase(GetParam(), ExpectSameCorrection);
}

const CorrectionCase kCorrectionCases[] = {
    {"RandomPatches", 917, kRounds, RandomPatches},
    {"ExtremeMembers", 7311, kRounds, ExtremeMembers},
    {"WideBoxesAndLongRises", 9091, kRounds, WideBoxesAndLongRises},
    {"EveryByteWeightAndTarget", 0, 3 * 128, EveryByteWeightAndTarget},
};

INSTANTIATE_TEST_SUITE_P(Generators, CorrectionEquivalenceTest, testing::ValuesIn(kCorrectionCases), CaseName());

// ---------------------------------------------------------------------------
// The damping rings.

struct DampingInput {
    Size s;
    Bytes before;  // the scratch area before, and 256 bytes beyond the plane
    int radius;
    int cx;
    int cy;
};

void ExpectSameDamping(const DampingInput& in, int /* round */)
{
    CalibrationData cal;
    Detector fast(in.s.width, in.s.height, cal.GetParam());
    Detector plain(in.s.width, in.s.height, cal.GetParam());
    for (Detector* d : {&fast, &plain}) {
        std::copy(in.before.begin(), in.before.end(), d->detect.m_pTempBuffer);
        d->detect.m_nRadius = in.radius;
        d->detect.m_nCenterX = in.cx;
        d->detect.m_nCenterY = in.cy;
    }
    fast.detect.CalcDampingCircle();
    plain::CalcDampingCircle(plain.detect);
    ASSERT_TRUE(std::equal(fast.detect.m_pTempBuffer, fast.detect.m_pTempBuffer + in.before.size(),
                           plain.detect.m_pTempBuffer))
        << in.s.width << "x" << in.s.height << " r " << in.radius << " c " << in.cx << "," << in.cy;
}

DampingInput AnyCentreAndRadius(std::mt19937& rng, int round)
{
    DampingInput in;
    in.s = SizeUpToFullPatch(rng, round);
    in.before = RandomImage(rng, in.s.width * in.s.height + 256, 1);
    in.radius = ExtremeOr(rng, -20, 40);
    in.cx = ExtremeOr(rng, -10, in.s.width + 10);
    in.cy = ExtremeOr(rng, -10, in.s.height + 10);
    return in;
}

using DampingCase = Case<DampingInput>;

class DampingEquivalenceTest : public testing::TestWithParam<DampingCase> {};

TEST_P(DampingEquivalenceTest, DampingRingsMatchTheWholePatchLoop)
{
    RunCase(GetParam(), ExpectSameDamping);
}

const DampingCase kDampingCases[] = {
    {"AnyCentreAndRadius", 5150, kRounds, AnyCentreAndRadius},
};

INSTANTIATE_TEST_SUITE_P(Generators, DampingEquivalenceTest, testing::ValuesIn(kDampingCases), CaseName());

// ---------------------------------------------------------------------------
// The boundary blur.

struct BlurInput {
    Size s;
    Bytes weight;
    Bytes yuv;
};

void ExpectSameBlur(const BlurInput& in, int /* round */)
{
    CalibrationData cal;
    Detector fast(in.s.width, in.s.height, cal.GetParam());
    Detector plain(in.s.width, in.s.height, cal.GetParam());
    for (Detector* d : {&fast, &plain}) {
        std::copy(in.weight.begin(), in.weight.end(), d->detect.m_pEyeMask);
        std::copy(in.yuv.begin(), in.yuv.end(), d->detect.m_pEyeYuv);
    }
    fast.detect.DoBoundaryBlur();
    plain::DoBoundaryBlur(plain.detect);
    ASSERT_TRUE(std::equal(fast.detect.m_pEyeYuv, fast.detect.m_pEyeYuv + in.yuv.size(), plain.detect.m_pEyeYuv))
        << in.s.width << "x" << in.s.height;
    ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + in.weight.size(), plain.detect.m_pEyeMask));
}

BlurInput RandomWeights(std::mt19937& rng, int round)
{
    BlurInput in;
    in.s = SizeUpToFullPatch(rng, round);
    in.weight = RandomImage(rng, in.s.width, in.s.height,
                            (round % 2 == 0) ? std::vector<int>{0, 1, 200} : std::vector<int>{});
    in.yuv = RandomImage(rng, 3 * in.s.width, in.s.height);
    return in;
}

// Runs longer than the pieces whose sums are formed at once, rows too narrow
// for a block of sums, and short runs at the right edge: mostly weighted,
// with gaps of zeros now and then.
BlurInput LongRunsAndNarrowRows(std::mt19937& rng, int round)
{
    static const int kWidths[] = {3, 4, 5, 6, 7, 8, 9, 10, 21, 64, 66, 130, 300};
    BlurInput in;
    in.s = {kWidths[round % 13], Uniform(rng, 3, 9)};
    in.weight.resize(static_cast<size_t>(in.s.width) * in.s.height);
    for (unsigned char& v : in.weight) {
        v = static_cast<unsigned char>((Uniform(rng, 0, 15) == 0) ? 0 : Uniform(rng, 1, 255));
    }
    in.yuv = RandomImage(rng, 3 * in.s.width, in.s.height);
    return in;
}

using BlurCase = Case<BlurInput>;

class BoundaryBlurEquivalenceTest : public testing::TestWithParam<BlurCase> {};

TEST_P(BoundaryBlurEquivalenceTest, BoundaryBlurMatchesThePerPixelLoop)
{
    RunCase(GetParam(), ExpectSameBlur);
}

const BlurCase kBlurCases[] = {
    {"RandomWeights", 6020, kRounds, RandomWeights},
    {"LongRunsAndNarrowRows", 8128, kRounds, LongRunsAndNarrowRows},
};

INSTANTIATE_TEST_SUITE_P(Generators, BoundaryBlurEquivalenceTest, testing::ValuesIn(kBlurCases), CaseName());

}  // namespace
