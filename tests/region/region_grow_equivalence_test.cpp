// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The chroma growth (region/region_grow.cpp) against its plain form in
// reference/region_grow.cpp: every pixel tested for a seed, then the
// breadth-first steps of plain::DoGrowth.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "reference/plain_forms.h"
#include "region/region_grow.h"
#include "support/equivalence.h"

namespace {

using namespace equivalence;

struct GrowthInput {
    Size s;
    Bytes mask;
    Bytes yuv;
    Bytes chroma;
    int thrd;
    int yDiff;
    int chromaDiff;
};

// The same mask; the patch and the chroma image stay as they were.
void ExpectSameChromaGrowth(const GrowthInput& in, int /* round */)
{
    Bytes fastMask = in.mask;
    Bytes fastYuv = in.yuv;
    Bytes fastChroma = in.chroma;
    RegionGrow fast(in.s.width, in.s.height);
    ASSERT_EQ(fast.Init(fastMask.data(), fastYuv.data(), fastChroma.data()), 0);
    fast.ProcessGrowth(in.thrd, in.yDiff, in.chromaDiff);

    Bytes plainMask = in.mask;
    Bytes plainYuv = in.yuv;
    Bytes plainChroma = in.chroma;
    RegionGrow plain(in.s.width, in.s.height);
    ASSERT_EQ(plain.Init(plainMask.data(), plainYuv.data(), plainChroma.data()), 0);
    plain::ProcessGrowth(plain, in.thrd, in.yDiff, in.chromaDiff);
    ASSERT_EQ(fastMask, plainMask) << in.s.width << " x " << in.s.height;
    ASSERT_EQ(fastYuv, in.yuv);
    ASSERT_EQ(fastChroma, in.chroma);
}

// Random masks and planes: mostly the seeds decide.
GrowthInput RandomPlanes(std::mt19937& rng, int /* round */)
{
    GrowthInput in;
    in.s = RandomSize(rng, 60);
    in.mask = RandomImage(rng, in.s.width, in.s.height, {0, 0, 255, 128});
    in.yuv = RandomImage(rng, 3 * in.s.width, in.s.height);
    in.chroma = RandomImage(rng, in.s.width, in.s.height);
    in.thrd = Uniform(rng, 0, 120);
    in.yDiff = 8;
    in.chromaDiff = 16;
    return in;
}

// Patches where the growth goes far: red pixels with small luma and chroma
// steps, wide rows (the seed search 16 columns at a time with a last,
// overlapping step), regions on all four edges, and extreme bounds.
GrowthInput RedPatches(std::mt19937& rng, int round)
{
    static const int kBounds[] = {8, 16, 1, 0, -5, INT_MIN, INT_MAX};
    GrowthInput in;
    in.s = (round % 4 == 0) ? Size{Uniform(rng, 1, 250), Uniform(rng, 1, 40)} : RandomSize(rng, 70);
    const size_t n = static_cast<size_t>(in.s.width) * in.s.height;
    in.mask = RandomImage(rng, in.s.width, in.s.height, {0, 0, 0, 255, 128});
    in.yuv.resize(3 * n);
    in.chroma.resize(n);
    const int luma = Uniform(rng, 20, 200);
    for (size_t i = 0; i < n; ++i) {
        in.yuv[3 * i] = static_cast<unsigned char>(Uniform(rng, 100, 140));      // Cb
        in.yuv[3 * i + 1] = static_cast<unsigned char>(Uniform(rng, 120, 230));  // Cr, mostly red
        in.yuv[3 * i + 2] = static_cast<unsigned char>(luma + Uniform(rng, -6, 6));
        in.chroma[i] = static_cast<unsigned char>(Uniform(rng, 60, 90));
    }
    in.thrd = Uniform(rng, 40, 80);
    in.yDiff = (round % 3 == 0) ? kBounds[Uniform(rng, 0, 6)] : 8;
    in.chromaDiff = (round % 3 == 1) ? kBounds[Uniform(rng, 0, 6)] : 16;
    return in;
}

using GrowthCase = Case<GrowthInput>;

class ChromaGrowthEquivalenceTest : public testing::TestWithParam<GrowthCase> {};

TEST_P(ChromaGrowthEquivalenceTest, ChromaGrowthMatchesThePlainSteps)
{
    RunCase(GetParam(), ExpectSameChromaGrowth);
}

const GrowthCase kGrowthCases[] = {
    {"RandomPlanes", 911, kRounds, RandomPlanes},
    {"RedPatches", 917, kRounds, RedPatches},
};

INSTANTIATE_TEST_SUITE_P(Generators, ChromaGrowthEquivalenceTest, testing::ValuesIn(kGrowthCases), CaseName());

}  // namespace
