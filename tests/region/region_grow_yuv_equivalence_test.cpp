// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The growth in YCbCr (region/region_grow_yuv.cpp) against its plain forms in
// reference/region_grow_yuv.cpp: the sums and seeds by a scan of every pixel,
// and the breadth-first steps of plain::DoGrowthYUV.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "reference/plain_forms.h"
#include "region/region_grow.h"
#include "support/equivalence.h"
#include "support/log_capture.h"

namespace {

using namespace equivalence;

// ---------------------------------------------------------------------------
// The sums and seeds.

struct SumsInput {
    Size s;
    Bytes mask;
    Bytes yuv;
    int value;
};

// The count, the seeds in order and the sums.
void ExpectSameSums(const SumsInput& in, int /* round */)
{
    Bytes mask = in.mask;
    Bytes yuv = in.yuv;
    Bytes chroma(mask.size());
    RegionGrow fast(in.s.width, in.s.height);
    RegionGrow plain(in.s.width, in.s.height);
    ASSERT_EQ(fast.Init(mask.data(), yuv.data(), chroma.data()), 0);
    ASSERT_EQ(plain.Init(mask.data(), yuv.data(), chroma.data()), 0);
    std::vector<int> points(2 * mask.size());
    std::vector<int> expectedPoints(2 * mask.size());
    int pointNum = 0;
    int expectedNum = 0;
    const int count = fast.CalcYCbCrSum(in.value, points.data(), pointNum);
    ASSERT_EQ(count, plain::CalcYCbCrSum(plain, in.value, expectedPoints.data(), expectedNum))
        << in.s.width << "x" << in.s.height;
    ASSERT_EQ(pointNum, expectedNum);
    ASSERT_TRUE(std::equal(points.begin(), points.begin() + pointNum, expectedPoints.begin()));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(fast.m_nMean[c], plain.m_nMean[c]) << in.s.width << "x" << in.s.height << " channel " << c;
        EXPECT_EQ(fast.m_nSpread[c], plain.m_nSpread[c]) << in.s.width << "x" << in.s.height << " channel " << c;
    }
}

// Values that are mask bytes, 0, and values no byte holds.
SumsInput RandomMasks(std::mt19937& rng, int /* round */)
{
    static const int kValues[] = {255, 128, 0, -1, 300, 383};
    SumsInput in;
    in.s = RandomSize(rng, 60);
    in.mask = RandomImage(rng, in.s.width, in.s.height, {0, 128, 255});
    in.yuv = RandomImage(rng, 3 * in.s.width, in.s.height);
    in.value = kValues[Uniform(rng, 0, 5)];
    return in;
}

// Runs of sixteen pixels and more are summed sixteen at a time, their lanes
// moved to the 64-bit sums every 128 blocks: patches up to 256 x 256 made
// mostly of one value, with random bytes of all values in the patch.
SumsInput LongRuns(std::mt19937& rng, int round)
{
    static const Size kSizes[] = {{256, 256}, {255, 257}, {16, 300}, {17, 40}, {65536, 1}, {1, 4096}, {40, 33}};
    SumsInput in;
    in.s = (round < 7) ? kSizes[round] : Size{Uniform(rng, 16, 200), Uniform(rng, 1, 200)};
    in.value = (round % 3 == 0) ? 128 : 255;
    in.mask.assign(static_cast<size_t>(in.s.width) * in.s.height, static_cast<unsigned char>(in.value));
    const int holes = Uniform(rng, 0, static_cast<int>(in.mask.size()) / 20);
    for (int k = 0; k < holes; ++k) {
        in.mask[static_cast<size_t>(Uniform(rng, 0, static_cast<int>(in.mask.size()) - 1))] =
            static_cast<unsigned char>((k % 2 == 0) ? 0 : 383 - in.value);
    }
    in.yuv.resize(3 * in.mask.size());
    for (unsigned char& b : in.yuv) {
        b = static_cast<unsigned char>(Uniform(rng, 0, 3) == 0 ? 255 : Uniform(rng, 0, 255));
    }
    return in;
}

using SumsCase = Case<SumsInput>;

class YcbcrSumsEquivalenceTest : public testing::TestWithParam<SumsCase> {};

TEST_P(YcbcrSumsEquivalenceTest, YcbcrSumsMatchThePlainScan)
{
    RunCase(GetParam(), ExpectSameSums);
}

const SumsCase kSumsCases[] = {
    {"RandomMasks", 912, kRounds, RandomMasks},
    {"LongRuns", 9120, 60, LongRuns},
};

INSTANTIATE_TEST_SUITE_P(Generators, YcbcrSumsEquivalenceTest, testing::ValuesIn(kSumsCases), CaseName());

// ---------------------------------------------------------------------------
// The growth: the red then the flash growth of stage 4, and a value no pixel
// holds, on the same patch.

struct GrowthInput {
    Size s;
    int centerX;
    int centerY;
    int radius;
    Bytes mask;
    Bytes yuv;
    int yDiff;
    int cbcrDiff;
};

// The same mask, statistics and log lines after each growth.
void ExpectSameGrowth(const GrowthInput& in, int /* round */)
{
    Bytes fastMask = in.mask;
    Bytes fastYuv = in.yuv;
    Bytes plainMask = in.mask;
    Bytes plainYuv = in.yuv;
    Bytes chroma(in.mask.size());
    RegionGrow fast(in.s.width, in.s.height);
    RegionGrow plain(in.s.width, in.s.height);
    ASSERT_EQ(fast.Init(fastMask.data(), fastYuv.data(), chroma.data()), 0);
    ASSERT_EQ(plain.Init(plainMask.data(), plainYuv.data(), chroma.data()), 0);
    for (RegionGrow* g : {&fast, &plain}) {
        g->m_nCenterX = in.centerX;
        g->m_nCenterY = in.centerY;
        g->m_nRadius = in.radius;
    }
    const bool bError = in.centerX == 0 || in.centerY == 0 || in.radius == 0;
    for (const int value : {255, 128, 7}) {
        LogCapture log;
        fast.ProcessGrowthYUV(value, in.yDiff, in.cbcrDiff);
        EXPECT_EQ(log.Lines().size(), bError ? 1u : 0u);
        plain::ProcessGrowthYUV(plain, value, in.yDiff, in.cbcrDiff);
        EXPECT_EQ(log.Lines().size(), bError ? 2u : 0u);
        ASSERT_EQ(fastMask, plainMask) << "value " << value;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(fast.m_nMean[k], plain.m_nMean[k]);
            ASSERT_EQ(fast.m_nSpread[k], plain.m_nSpread[k]);
        }
    }
}

// Random masks, mostly of close bytes so that the steps are small and the
// growth runs far; circles anywhere (none set now and then), bounds of
// every size.
GrowthInput RandomCircles(std::mt19937& rng, int round)
{
    static const int kDiffs[] = {8, 16, 32, 1, 0, -3, 255, 256, 300, INT_MAX, INT_MIN};
    GrowthInput in;
    in.s = RandomSize(rng, 60);
    in.mask = RandomImage(rng, in.s.width, in.s.height, {0, 0, 0, 128, 255, 7});
    in.yuv = (round % 3 == 0) ? RandomImage(rng, 3 * in.s.width, in.s.height)
                              : RandomImage(rng, 3 * in.s.width, in.s.height, {118, 122, 126, 128, 131, 137});
    in.centerX = Uniform(rng, -1, in.s.width);
    in.centerY = Uniform(rng, -1, in.s.height);
    in.radius = Uniform(rng, -3, 40);
    in.yDiff = (round % 4 == 0) ? kDiffs[Uniform(rng, 0, 10)] : 8 * Uniform(rng, 1, 4);
    in.cbcrDiff = (round % 4 == 1) ? kDiffs[Uniform(rng, 0, 10)] : 8 * Uniform(rng, 1, 2);
    return in;
}

// One seed in a patch of equal pixels: the growth takes every pixel its
// circle reaches, up to the whole patch (the queue at its capacity), and
// rows beyond 32768.
GrowthInput WholePatches(std::mt19937& /* rng */, int round)
{
    struct Circle {
        Size s;
        int centerX;
        int centerY;
        int radius;
    };
    static const Circle kCircles[] = {
        {{256, 256}, 128, 128, 400}, {{256, 256}, 3, 250, 30}, {{2, 32768}, 1, 20000, 30000},
        {{32768, 2}, 30000, 1, 40000},
    };
    const Circle& c = kCircles[round];
    GrowthInput in{c.s, c.centerX, c.centerY, c.radius, {}, {}, 8, 8};
    in.mask.assign(static_cast<size_t>(c.s.width) * c.s.height, 0);
    in.mask[static_cast<size_t>(c.centerY) * c.s.width + c.centerX] = 255;
    in.mask[0] = 128;
    in.yuv.assign(3 * in.mask.size(), 120);
    return in;
}

using GrowthCase = Case<GrowthInput>;

class YcbcrGrowthEquivalenceTest : public testing::TestWithParam<GrowthCase> {};

TEST_P(YcbcrGrowthEquivalenceTest, YcbcrGrowthMatchesTheStepwiseGrowth)
{
    RunCase(GetParam(), ExpectSameGrowth);
}

const GrowthCase kGrowthCases[] = {
    {"RandomCircles", 9121, 3 * kRounds, RandomCircles},
    {"WholePatches", 0, 4, WholePatches},
};

INSTANTIATE_TEST_SUITE_P(Generators, YcbcrGrowthEquivalenceTest, testing::ValuesIn(kGrowthCases), CaseName());

}  // namespace
