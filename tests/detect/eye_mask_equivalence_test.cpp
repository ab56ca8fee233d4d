// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Stage 1 (detect/eye_mask.cpp) against its plain forms in
// reference/eye_mask.cpp: the red chroma image by a division per pixel, the
// contour mask by each pixel's crossing count, the thresholded mask by one
// loop over the patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "calibration/calibration_data.h"
#include "reference/plain_forms.h"
#include "support/equivalence.h"

namespace {

using namespace equivalence;

// ---------------------------------------------------------------------------
// The red chroma image.

struct ChromaInput {
    Size s;
    CalibrationData cal;
    Bytes patch;
};

void ExpectSameEyeChroma(const ChromaInput& in, int /* round */)
{
    Detector d(in.s.width, in.s.height, in.cal.GetParam());
    Bytes chroma(in.patch.size() / 3, 0x5A);
    Bytes expected(chroma.size(), 0xA5);
    d.detect.CalculateEyeChroma(in.patch.data(), chroma.data());
    plain::CalculateEyeChroma(d.detect, in.patch.data(), expected.data());
    ASSERT_EQ(chroma, expected) << in.s.width << " x " << in.s.height;
}

void SetRandomVectors(RedeyeCalibParam& param, std::mt19937& rng)
{
    for (int32_t* v : {&param.chromaVector1[0], &param.chromaVector1[1], &param.chromaVector2[0],
                       &param.chromaVector2[1], &param.chromaVector3[0], &param.chromaVector3[1]}) {
        *v = RandomCalibrationValue(rng);
    }
}

// Random patches with the default calibration, with extreme vectors and
// gains, and with gains that put every product of the default vectors
// (divisor 29) exactly on a byte boundary (multiples of 256 x 29).
ChromaInput RandomPatchesAndCalibrations(std::mt19937& rng, int round)
{
    ChromaInput in;
    RedeyeCalibParam& param = in.cal.GetParam();
    if (round % 3 != 0) {
        SetRandomVectors(param, rng);
        if (round % 7 == 0) {
            param.chromaVector2[1] = param.chromaVector2[0];
        }
        for (int32_t& gain : param.chromaYcTable) {
            gain = (round % 2 == 0) ? RandomCalibrationValue(rng) : Uniform(rng, 0, 3000);
        }
    } else if (round % 2 == 0) {
        for (int32_t& gain : param.chromaYcTable) {
            gain = 7424 * Uniform(rng, 0, 3);
        }
    }
    in.s = RandomSize(rng, 80);
    in.patch = RandomImage(rng, 3 * in.s.width, in.s.height);
    return in;
}

// Products on and next to every byte boundary of the redness: with
// chromaVector2 = (0, d) the product is gain x d x cr against the divisor d,
// and gains of 256 j - 1, 256 j and 256 j + 1 put it on either side of
// 256 v d and of the clamp at 65536 d. For d = 49 and 103 a double estimate
// of the quotient falls just short of the exact multiples.
ChromaInput ByteBoundaries(std::mt19937& /* rng */, int round)
{
    static const int kDivisors[] = {1, 49, 103};
    ChromaInput in;
    RedeyeCalibParam& param = in.cal.GetParam();
    param.chromaVector2[0] = 0;
    param.chromaVector2[1] = kDivisors[round];
    for (int l = 0; l < 256; ++l) {
        param.chromaYcTable[l] = 256 * (l % 64) + (l / 64) - 1;
    }
    in.s = {256, 127};
    in.patch.resize(static_cast<size_t>(3 * in.s.width * in.s.height));
    for (int y = 0; y < in.s.height; ++y) {
        for (int x = 0; x < in.s.width; ++x) {
            unsigned char* px = &in.patch[3 * (static_cast<size_t>(y) * in.s.width + x)];
            px[0] = 128;                                  // cb 0
            px[1] = static_cast<unsigned char>(129 + y);  // cr 1 .. 127
            px[2] = static_cast<unsigned char>(x);
        }
    }
    return in;
}

// Patches as the crop makes them: each 2 x 2 block of frame pixels (at a
// random offset) shares one chroma pair, the luma is free. Rows then repeat
// the pairs of the row above, pairs come in runs, and a row may hold more
// sector runs than are kept for the next row.
ChromaInput BlockPatches(std::mt19937& rng, int round)
{
    ChromaInput in;
    RedeyeCalibParam& param = in.cal.GetParam();
    if (round % 4 == 1) {
        SetRandomVectors(param, rng);
        for (int32_t& gain : param.chromaYcTable) {
            gain = RandomCalibrationValue(rng);
        }
    } else if (round % 4 == 2) {
        param.chromaVector2[1] = param.chromaVector2[0];  // no redness direction
    }
    const Size s = (round % 10 == 0) ? Size{Uniform(rng, 130, 400), Uniform(rng, 2, 6)} : RandomSize(rng, 90);
    const int blockX = Uniform(rng, 0, 1);
    const int blockY = Uniform(rng, 0, 1);
    // Pairs from a few red and grey ones, or alternating red and grey
    // blocks along the rows (many short sector runs).
    const bool alternate = round % 5 == 0;
    const unsigned char pairs[4][2] = {{110, 190}, {128, 128}, {100, 170}, {140, 150}};
    Bytes patch(static_cast<size_t>(3) * s.width * s.height);
    std::vector<int> blockPair(static_cast<size_t>((s.width + 2) / 2 + 1) * ((s.height + 2) / 2 + 1));
    for (size_t k = 0; k < blockPair.size(); ++k) {
        blockPair[k] = alternate ? static_cast<int>(k % 2) : Uniform(rng, 0, 3);
    }
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const size_t block = static_cast<size_t>((y + blockY) / 2) * ((s.width + 2) / 2 + 1) + (x + blockX) / 2;
            unsigned char* px = &patch[3 * (static_cast<size_t>(y) * s.width + x)];
            const bool noise = !alternate && Uniform(rng, 0, 200) == 0;  // now and then a pair of its own
            px[0] = noise ? static_cast<unsigned char>(Uniform(rng, 0, 255)) : pairs[blockPair[block]][0];
            px[1] = noise ? static_cast<unsigned char>(Uniform(rng, 0, 255)) : pairs[blockPair[block]][1];
            px[2] = static_cast<unsigned char>(Uniform(rng, 0, 255));
        }
    }
    in.s = s;
    in.patch = patch;
    return in;
}

using ChromaCase = Case<ChromaInput>;

class EyeChromaEquivalenceTest : public testing::TestWithParam<ChromaCase> {};

TEST_P(EyeChromaEquivalenceTest, EyeChromaMatchesTheDividingForm)
{
    RunCase(GetParam(), ExpectSameEyeChroma);
}

const ChromaCase kChromaCases[] = {
    {"RandomPatchesAndCalibrations", 905, kRounds, RandomPatchesAndCalibrations},
    {"ByteBoundaries", 0, 3, ByteBoundaries},
    {"BlockPatches", 913, kRounds, BlockPatches},
};

INSTANTIATE_TEST_SUITE_P(Generators, EyeChromaEquivalenceTest, testing::ValuesIn(kChromaCases), CaseName());

// ---------------------------------------------------------------------------
// The contour mask.

struct ContourInput {
    Size s;
    unsigned int px[kContourPointNum];
    unsigned int py[kContourPointNum];
    Bytes chroma;
};

// The contour mask, and the chroma cleared outside it.
void ExpectSameContourMask(const ContourInput& in, int /* round */)
{
    CalibrationData cal;
    Detector fast(in.s.width, in.s.height, cal.GetParam());
    Detector plain(in.s.width, in.s.height, cal.GetParam());
    Bytes chroma = in.chroma;
    Bytes expected = in.chroma;
    unsigned int px[kContourPointNum];
    unsigned int py[kContourPointNum];
    std::copy(in.px, in.px + kContourPointNum, px);
    std::copy(in.py, in.py + kContourPointNum, py);
    fast.detect.OverlayCenterMask(chroma.data(), px, py, in.s.width, in.s.height);
    plain::OverlayCenterMask(plain.detect, expected.data(), in.px, in.py, in.s.width, in.s.height);
    const size_t n = chroma.size();
    ASSERT_TRUE(std::equal(fast.detect.m_pCenterMask, fast.detect.m_pCenterMask + n, plain.detect.m_pCenterMask));
    ASSERT_EQ(chroma, expected);
}

// Points on and inside the patch edges mostly; now and then far outside,
// where the 32-bit products wrap.
ContourInput RandomContours(std::mt19937& rng, int round)
{
    ContourInput in{};
    in.s = RandomSize(rng, 70);
    for (int k = 0; k < kContourPointNum; ++k) {
        const bool wild = Uniform(rng, 0, 9) == 0;
        in.px[k] = wild ? static_cast<unsigned int>(rng()) : static_cast<unsigned int>(Uniform(rng, 0, in.s.width));
        in.py[k] = wild ? static_cast<unsigned int>(rng()) : static_cast<unsigned int>(Uniform(rng, 0, in.s.height));
    }
    if (round % 5 == 0) {
        in.py[1] = in.py[2] = in.py[0];  // a horizontal edge
    }
    in.chroma = RandomImage(rng, in.s.width, in.s.height);
    return in;
}

// Contour points around the limits of 32-bit products: rows where an edge's
// products keep in range (the mask by prefixes) and rows where they wrap
// (pixel by pixel), in one patch; on wide and tall patches too.
ContourInput ContoursNearTheWrapLimit(std::mt19937& rng, int round)
{
    ContourInput in{};
    in.s = (round % 3 == 0) ? Size{Uniform(rng, 1, 600), Uniform(rng, 1, 100)} : RandomSize(rng, 70);
    for (int k = 0; k < kContourPointNum; ++k) {
        // Coordinates whose differences times a row or column near 2^31
        // wrap or just do not.
        const int64_t far = (int64_t{1} << Uniform(rng, 10, 31)) + Uniform(rng, -3, 3);
        const int64_t base[3] = {Uniform(rng, -2, in.s.width + 2), far, -far};
        const int64_t baseY[3] = {Uniform(rng, -2, in.s.height + 2), far, -far};
        in.px[k] = static_cast<unsigned int>(base[Uniform(rng, 0, 4) == 0 ? Uniform(rng, 1, 2) : 0]);
        in.py[k] = static_cast<unsigned int>(baseY[Uniform(rng, 0, 4) == 0 ? Uniform(rng, 1, 2) : 0]);
    }
    in.chroma = RandomImage(rng, in.s.width, in.s.height);
    return in;
}

using ContourCase = Case<ContourInput>;

class ContourMaskEquivalenceTest : public testing::TestWithParam<ContourCase> {};

TEST_P(ContourMaskEquivalenceTest, ContourMaskMatchesThePerPixelCrossingCount)
{
    RunCase(GetParam(), ExpectSameContourMask);
}

const ContourCase kContourCases[] = {
    {"RandomContours", 906, kRounds, RandomContours},
    {"ContoursNearTheWrapLimit", 914, kRounds, ContoursNearTheWrapLimit},
};

INSTANTIATE_TEST_SUITE_P(Generators, ContourMaskEquivalenceTest, testing::ValuesIn(kContourCases), CaseName());

// ---------------------------------------------------------------------------
// The thresholded mask.

struct MaskInput {
    Size s;
    Bytes chroma;
};

// The mask, the result, the flag and the chroma means.
void ExpectSameEyeMask(const MaskInput& in, int /* round */)
{
    CalibrationData cal;
    Detector fast(in.s.width, in.s.height, cal.GetParam());
    Detector plain(in.s.width, in.s.height, cal.GetParam());
    Bytes mask(in.chroma.size(), 0x33);  // a mask that starts non-zero
    Bytes expected = mask;
    fast.detect.m_nRedEyeFlag = 1;
    plain.detect.m_nRedEyeFlag = 1;
    const int result = fast.detect.CalculateEyeMask(mask.data(), in.chroma.data(), in.s.width, in.s.height);
    ASSERT_EQ(result, plain::CalculateEyeMask(plain.detect, expected.data(), in.chroma.data(), in.s.width,
                                              in.s.height));
    ASSERT_EQ(mask, expected);
    EXPECT_EQ(fast.detect.m_nRedEyeFlag, plain.detect.m_nRedEyeFlag);
    EXPECT_EQ(fast.detect.m_nInChroma, plain.detect.m_nInChroma);
    EXPECT_EQ(fast.detect.m_nOutChroma, plain.detect.m_nOutChroma);
}

MaskInput RandomChroma(std::mt19937& rng, int /* round */)
{
    const Size s = RandomSize(rng, 80);
    return {s, RandomImage(rng, s.width, s.height)};
}

// Large patches, dense and saturated ones among them (the partial sums of
// the whole-image pass at their limits).
MaskInput LargeAndSaturatedChroma(std::mt19937& rng, int round)
{
    const Size s = (round % 4 == 0) ? Size{256, 256} : Size{Uniform(rng, 1, 300), Uniform(rng, 1, 200)};
    Bytes chroma =
        RandomImage(rng, s.width, s.height, (round % 3 == 0) ? std::vector<int>{254, 255} : std::vector<int>{});
    if (round % 5 == 0) {
        std::fill(chroma.begin(), chroma.end(), static_cast<unsigned char>(255));
        chroma[static_cast<size_t>(Uniform(rng, 0, static_cast<int>(chroma.size()) - 1))] = 1;
    }
    return {s, chroma};
}

using MaskCase = Case<MaskInput>;

class EyeMaskEquivalenceTest : public testing::TestWithParam<MaskCase> {};

TEST_P(EyeMaskEquivalenceTest, ThresholdedMaskMatchesThePlainLoop)
{
    RunCase(GetParam(), ExpectSameEyeMask);
}

const MaskCase kMaskCases[] = {
    {"RandomChroma", 907, kRounds, RandomChroma},
    {"LargeAndSaturatedChroma", 915, 60, LargeAndSaturatedChroma},
};

INSTANTIATE_TEST_SUITE_P(Generators, EyeMaskEquivalenceTest, testing::ValuesIn(kMaskCases), CaseName());

}  // namespace
