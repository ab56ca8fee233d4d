// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Stage 2 (detect/red_region.cpp) against its plain forms in
// reference/red_region.cpp: the border frame tested pixel by pixel, the
// region mask over the whole patch, the colour over every pixel of the box,
// and the whole stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "calibration/calibration_data.h"
#include "reference/plain_forms.h"
#include "support/equivalence.h"
#include "support/log_capture.h"

namespace {

using namespace equivalence;

// ---------------------------------------------------------------------------
// The border frame: the stage stopped right after labelling, with the opened
// mask in place.

struct FrameInput {
    Size s;
    // Width of the frame the stage clears: a value of 3 on a 40 x 30 patch clears columns 0..2 and
    // 38..39 and rows 0..2 and 28..29.
    int openSelThrd;
    Bytes mask;
};

// Runs a full CheckRedEye on two detectors that hold the same mask. With minArea at INT_MAX no
// region is large enough, so both calls must return 0 and leave the framed and opened mask behind
// for the byte comparison.
void ExpectSameFramedMask(const FrameInput& in, int /* round */)
{
    CalibrationData cal;
    RedeyeCalibParam& param = cal.GetParam();
    param.openSelThrd = in.openSelThrd;
    param.minArea = INT_MAX;  // stops the stage right after labelling
    Detector fast(in.s.width, in.s.height, param);
    Detector plain(in.s.width, in.s.height, param);
    for (Detector* d : {&fast, &plain}) {
        std::copy(in.mask.begin(), in.mask.end(), d->detect.m_pEyeMask);
    }
    EXPECT_EQ(fast.detect.CheckRedEye(), 0);
    EXPECT_EQ(plain::CheckRedEye(plain.detect), 0);
    ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + in.mask.size(), plain.detect.m_pEyeMask))
        << "frame " << in.openSelThrd;
}

FrameInput FramesOfEveryWidth(std::mt19937& rng, int /* round */)
{
    // Besides ordinary widths the table holds negative ones and the two int limits, where adding
    // to the width could overflow. The upper bound of the draw is the last index here and has to
    // follow the table's length.
    static const int kFrames[] = {INT_MIN, -2, 0, 1, 2, 3, 4, 7, 20, INT_MAX};
    const int openSelThrd = kFrames[Uniform(rng, 0, 9)];
    const Size s = RandomSize(rng, 50);
    return {s, openSelThrd, RandomImage(rng, s.width, s.height, {0, 255})};
}

using FrameCase = Case<FrameInput>;

class BorderFrameEquivalenceTest : public testing::TestWithParam<FrameCase> {};

TEST_P(BorderFrameEquivalenceTest, RedRegionBorderFrameMatchesThePerPixelTest)
{
    RunCase(GetParam(), ExpectSameFramedMask);
}

const FrameCase kFrameCases[] = {
    {"FramesOfEveryWidth", 908, kRounds, FramesOfEveryWidth},
};

INSTANTIATE_TEST_SUITE_P(Generators, BorderFrameEquivalenceTest, testing::ValuesIn(kFrameCases), CaseName());

// ---------------------------------------------------------------------------
// The mask of the chosen region and the chroma means.

struct RegionMaskInput {
    Size s;
    Bytes chroma;
    std::vector<unsigned short> labels;
    // Zero-based number of the region; pixels labelled index + 1 count as inside.
    int index;
};

// Calls the mask rebuild on its own, without the labelling before it. Only the chroma image is
// loaded, since the mask is an output of this step; the means are compared once the mask has
// matched.
void ExpectSameRegionMask(const RegionMaskInput& in, int /* round */)
{
    CalibrationData cal;
    Detector fast(in.s.width, in.s.height, cal.GetParam());
    Detector plain(in.s.width, in.s.height, cal.GetParam());
    for (Detector* d : {&fast, &plain}) {
        std::copy(in.chroma.begin(), in.chroma.end(), d->detect.m_pEyeChroma);
    }
    fast.detect.RecalculateEyeMask(in.labels.data(), in.index);
    plain::RecalculateEyeMask(plain.detect, in.labels.data(), in.index);
    ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + in.chroma.size(), plain.detect.m_pEyeMask));
    EXPECT_EQ(fast.detect.m_nInChroma, plain.detect.m_nInChroma);
    EXPECT_EQ(fast.detect.m_nOutChroma, plain.detect.m_nOutChroma);
}

RegionMaskInput FewLabels(std::mt19937& rng, int /* round */)
{
    const Size s = RandomSize(rng, 80);
    RegionMaskInput in{s, RandomImage(rng, s.width, s.height), {}, 0};
    const Bytes labelBytes = RandomImage(rng, s.width, s.height, {0, 1, 2, 3});
    in.labels.assign(labelBytes.begin(), labelBytes.end());
    // Selects labels 0 to 4. No pixel has label 4, so an index of 3 leaves the inside empty and
    // tests the mean of no pixels.
    in.index = Uniform(rng, -1, 3);
    return in;
}

// Labels anywhere in 0..65535 and indexes whose label is 0, the largest one
// or none at all, on patches up to a full 256 x 256 (the 16-bit vector lanes
// are emptied several times).
RegionMaskInput AnyLabel(std::mt19937& rng, int round)
{
    static const int kLabels[] = {0, 1, 2, 65534, 65535};
    // With index + 1 as the label, -1 selects 0 and 65534 selects 65535, while -2, 65535 and 70000
    // give -1, 65536 and 70001. Those match no pixel, but a comparison cut to 16 bits would wrap
    // them onto real labels: 65536 would become 0.
    static const int kIndexes[] = {-2, -1, 0, 1, 65533, 65534, 65535, 70000};
    const Size s = (round % 10 == 0) ? Size{256, 256} : RandomSize(rng, 120);
    RegionMaskInput in{s, {}, {}, 0};
    in.chroma = (round % 10 == 0) ? Bytes(static_cast<size_t>(s.width) * s.height, 255)
                                  : RandomImage(rng, s.width, s.height);
    const int label = kLabels[Uniform(rng, 0, 4)];
    in.labels.resize(in.chroma.size());
    const Bytes pattern = RandomImage(rng, s.width, s.height, {0, 1});
    const bool whole = round % 20 == 0;  // every pixel inside
    for (size_t i = 0; i < in.labels.size(); ++i) {
        in.labels[i] = static_cast<unsigned short>(whole || pattern[i] != 0 ? label : Uniform(rng, 0, 65535));
    }
    in.index = (Uniform(rng, 0, 1) == 0) ? label - 1 : kIndexes[Uniform(rng, 0, 7)];
    return in;
}

using RegionMaskCase = Case<RegionMaskInput>;

class RegionMaskOfLabelEquivalenceTest : public testing::TestWithParam<RegionMaskCase> {};

TEST_P(RegionMaskOfLabelEquivalenceTest, RegionMaskAndMeansMatchThePlainLoop)
{
    RunCase(GetParam(), ExpectSameRegionMask);
}

const RegionMaskCase kRegionMaskCases[] = {
    {"FewLabels", 909, kRounds, FewLabels},
    {"AnyLabel", 923, kRounds, AnyLabel},
};

INSTANTIATE_TEST_SUITE_P(Generators, RegionMaskOfLabelEquivalenceTest, testing::ValuesIn(kRegionMaskCases),
                         CaseName());

// ---------------------------------------------------------------------------
// The region's colour.

struct RgbInput {
    Size s;
    Bytes mask;
    // Three bytes a pixel, in the order Cb, Cr, Y.
    Bytes yuv;
    int box[4];  // left, top, right, bottom
};

// Compares the five returned values and the members the call sets. The box goes in through the
// detector's members, because CalcRegionRgb takes none of it as arguments.
void ExpectSameRegionRgb(const RgbInput& in, int /* round */)
{
    CalibrationData cal;
    Detector fast(in.s.width, in.s.height, cal.GetParam());
    Detector plain(in.s.width, in.s.height, cal.GetParam());
    // One row for each form, holding max, min, r, g and b in argument order. The rows start
    // without values, so both forms have to write the five results even for an empty box.
    int results[2][5];
    Detector* detectors[2] = {&fast, &plain};
    for (int k = 0; k < 2; ++k) {
        RedeyeDetect& d = detectors[k]->detect;
        std::copy(in.mask.begin(), in.mask.end(), d.m_pEyeMask);
        std::copy(in.yuv.begin(), in.yuv.end(), d.m_pEyeYuv);
        d.m_nLeft = in.box[0];
        d.m_nTop = in.box[1];
        d.m_nRight = in.box[2];
        d.m_nBottom = in.box[3];
        int* r = results[k];
        if (k == 0) {
            d.CalcRegionRgb(r[0], r[1], r[2], r[3], r[4]);
        } else {
            plain::CalcRegionRgb(d, r[0], r[1], r[2], r[3], r[4]);
        }
    }
    ASSERT_TRUE(std::equal(results[0], results[0] + 5, results[1]));
    EXPECT_EQ(fast.detect.m_nMeanY, plain.detect.m_nMeanY);
    EXPECT_EQ(fast.detect.m_nMeanCr, plain.detect.m_nMeanCr);
    EXPECT_EQ(fast.detect.m_nMeanCb, plain.detect.m_nMeanCb);
    // The pixel count tells an empty selection from one whose means are really zero.
    EXPECT_EQ(fast.detect.m_nPixelNum, plain.detect.m_nPixelNum);
}

// Boxes anywhere, empty now and then; and now and then a whole patch of red
// pixels whose bytes are all 255, the largest sums the fast form keeps in
// 16-bit fields.
RgbInput MasksInBoxes(std::mt19937& rng, int round)
{
    const Size s = (round % 10 == 0) ? Size{256, 256} : RandomSize(rng, 120);
    const bool saturated = round % 10 == 0;
    RgbInput in{s, {}, {}, {}};
    in.mask = saturated                    ? Bytes(static_cast<size_t>(s.width) * s.height, 255)
              : (Uniform(rng, 0, 1) == 0) ? RandomImage(rng, s.width, s.height, {0, 128, 255})
                                          : SpeckledImage(rng, s.width, s.height, {255, 0, 128}, 80);
    in.yuv = saturated ? Bytes(3 * in.mask.size(), 255) : RandomImage(rng, 3 * s.width, s.height);
    in.box[0] = saturated ? 0 : Uniform(rng, 0, s.width - 1);
    in.box[1] = saturated ? 0 : Uniform(rng, 0, s.height - 1);
    // The range starts one below the left edge, so a left edge of 0 can give a right edge of -1
    // and an empty box. The bottom edge starts at the top edge, which leaves the columns as the
    // one source of empty boxes.
    in.box[2] = saturated ? s.width - 1 : Uniform(rng, in.box[0] - 1, s.width - 1);
    in.box[3] = saturated ? s.height - 1 : Uniform(rng, in.box[1], s.height - 1);
    return in;
}

using RgbCase = Case<RgbInput>;

class RegionRgbEquivalenceTest : public testing::TestWithParam<RgbCase> {};

TEST_P(RegionRgbEquivalenceTest, RegionRgbMatchesTheBoxLoop)
{
    RunCase(GetParam(), ExpectSameRegionRgb);
}

const RgbCase kRgbCases[] = {
    {"MasksInBoxes", 924, kRounds, MasksInBoxes},
};

INSTANTIATE_TEST_SUITE_P(Generators, RegionRgbEquivalenceTest, testing::ValuesIn(kRgbCases), CaseName());

// ---------------------------------------------------------------------------
// The whole stage.

struct StageInput {
    Size s;
    CalibrationData cal;
    Bytes mask;
    Bytes yuv;
    Bytes chroma;
};

// The result, the mask and every member the stage sets.
void ExpectSameStage(const StageInput& in, int /* round */)
{
    Detector fast(in.s.width, in.s.height, in.cal.GetParam());
    Detector plain(in.s.width, in.s.height, in.cal.GetParam());
    for (Detector* d : {&fast, &plain}) {
        std::copy(in.mask.begin(), in.mask.end(), d->detect.m_pEyeMask);
        std::copy(in.yuv.begin(), in.yuv.end(), d->detect.m_pEyeYuv);
        std::copy(in.chroma.begin(), in.chroma.end(), d->detect.m_pEyeChroma);
        // Raised beforehand because a rejected region lowers the flag to 0; starting at 0 would
        // hide a missing write.
        d->detect.m_nRedEyeFlag = 1;
    }
    LogCapture log;  // a labelling stopped at its limit reports it
    const int result = fast.detect.CheckRedEye();
    // Counted before the plain stage runs, since both stages write to the same capture. The later
    // total must be twice this count: 1 line becomes 2, and 0 stays 0. The wording of the lines is
    // not compared.
    const size_t fastLines = log.Lines().size();
    ASSERT_EQ(result, plain::CheckRedEye(plain.detect));
    ASSERT_EQ(log.Lines().size(), 2 * fastLines);
    const RedeyeDetect& a = fast.detect;
    const RedeyeDetect& b = plain.detect;
    ASSERT_TRUE(std::equal(a.m_pEyeMask, a.m_pEyeMask + in.mask.size(), b.m_pEyeMask));
    // The two lists must name the members in the same order and change together. Members that an
    // early rejection leaves untouched are compared too, which shows a form that went on past it.
    const int32_t membersA[] = {a.m_nRedEyeFlag, a.m_nInChroma, a.m_nOutChroma, a.m_nLeft,   a.m_nTop,
                                a.m_nRight,      a.m_nBottom,   a.m_nMeanY,     a.m_nMeanCr, a.m_nMeanCb,
                                a.m_nHue,        a.m_nSaturation, a.m_nMaxRgb,  a.m_nPixelNum};
    const int32_t membersB[] = {b.m_nRedEyeFlag, b.m_nInChroma, b.m_nOutChroma, b.m_nLeft,   b.m_nTop,
                                b.m_nRight,      b.m_nBottom,   b.m_nMeanY,     b.m_nMeanCr, b.m_nMeanCb,
                                b.m_nHue,        b.m_nSaturation, b.m_nMaxRgb,  b.m_nPixelNum};
    ASSERT_TRUE(std::equal(std::begin(membersA), std::end(membersA), membersB));
}

// Blobs and specks of red on patches of every shape, with calibration values
// that let most of them reach the colour test, and a few with more regions
// than the labelling takes.
StageInput RedBlobs(std::mt19937& rng, int round)
{
    // Sides of 33000 and 40000 lie past 32767, the largest int16_t, and a height of 32768 puts the
    // last row exactly on it. The patches of 256 x 256 and 2 x 32768 both hold 65536 pixels, one
    // more than the largest unsigned short.
    static const Size kExtremes[] = {{1, 40000}, {40000, 1}, {256, 256}, {33000, 1}, {2, 32768}};
    StageInput in;
    RedeyeCalibParam& param = in.cal.GetParam();
    param.openSelThrd = Uniform(rng, 0, 3);
    param.minArea = Uniform(rng, 0, 20);
    param.marginMinRatio = Uniform(rng, -5, 10);
    param.marginMaxRatio = Uniform(rng, 90, 105);
    // INT_MAX, drawn three times in four, lifts the aspect limit in effect, and INT_MIN below does
    // the same for the chroma gap, so that the colour test is reached often.
    param.sizeRatio = (Uniform(rng, 0, 3) == 0) ? Uniform(rng, 10, 40) : INT_MAX;
    param.meanGapINF = (Uniform(rng, 0, 3) == 0) ? Uniform(rng, -20, 20) : INT_MIN;
    param.maxINF = Uniform(rng, -10, 200);
    param.maxSUP = Uniform(rng, 0, 300);
    param.saturationINF = Uniform(rng, 0, 100);
    param.hueINF = Uniform(rng, 180, 360);
    param.hueSUP = Uniform(rng, 0, 180);
    // Rounds 0, 15, 30, 45 and 60 take the five extreme sizes in turn, and round 75 starts again.
    const Size s = (round % 15 == 0) ? kExtremes[(round / 15) % 5] : RandomSize(rng, 100);
    in.s = s;
    // Mostly one large blob with a few specks, so that a dominant region is
    // found and the later tests are reached.
    in.mask = (round % 7 == 3) ? SpeckledImage(rng, s.width, s.height, {0, 255}, 50)
                               : SpeckledImage(rng, s.width, s.height, {0, 255}, 97);
    // Rounds divisible by 15 are divisible by 5 as well, so the extreme sizes keep their specks
    // and get no blob.
    if (round % 7 != 3 && round % 5 != 0) {
        // On a side of 100 the blob starts at 12..50 and ends at 87 at the latest, inside the
        // strictest margins of 10 and 90 percent. The end range cannot turn over even on a side of
        // 1, where both bounds come to 0.
        const int x0 = Uniform(rng, s.width / 8, s.width / 2);
        const int y0 = Uniform(rng, s.height / 8, s.height / 2);
        const int x1 = Uniform(rng, x0, s.width * 7 / 8);
        const int y1 = Uniform(rng, y0, s.height * 7 / 8);
        for (int y = y0; y <= y1; ++y) {
            std::fill(in.mask.begin() + y * s.width + x0, in.mask.begin() + y * s.width + x1 + 1, 255);
        }
    }
    in.yuv = RandomImage(rng, 3 * s.width, s.height);
    in.chroma = RandomImage(rng, s.width, s.height);
    return in;
}

using StageCase = Case<StageInput>;

class RedRegionStageEquivalenceTest : public testing::TestWithParam<StageCase> {};

TEST_P(RedRegionStageEquivalenceTest, RedRegionStageMatchesThePlainStage)
{
    RunCase(GetParam(), ExpectSameStage);
}

const StageCase kStageCases[] = {
    {"RedBlobs", 925, 2 * kRounds, RedBlobs},
};

INSTANTIATE_TEST_SUITE_P(Generators, RedRegionStageEquivalenceTest, testing::ValuesIn(kStageCases), CaseName());

}  // namespace
