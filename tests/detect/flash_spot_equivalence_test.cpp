// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Stage 3 (detect/flash_spot.cpp) against its plain forms in
// reference/flash_spot.cpp: the spot's growth by scans of the whole patch,
// the regions' pixels in the red box counted one by one, and the stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "reference/plain_forms.h"
#include "region/region_mask.h"
#include "support/equivalence.h"
#include "support/log_capture.h"

namespace {

using namespace equivalence;

// ---------------------------------------------------------------------------
// The spot's growth within the reach of the nearest red pixel.

struct SpotInput {
    Size s;
    // 0 stands for a plain pixel, 128 for a spot pixel and 255 for a red one.
    Bytes mask;
    Bytes chroma;
    int outChroma;
    // The centre need not lie inside the patch; the generators also give negative values and
    // values past the far edge.
    int cx;
    int cy;
};

// The same mask and index, both detectors given the mask, the chroma image
// and the outside chroma.
void ExpectSameSpotGrowth(const SpotInput& in, int /* round */)
{
    CalibrationData cal;
    Detector fast(in.s.width, in.s.height, cal.GetParam());
    Detector plain(in.s.width, in.s.height, cal.GetParam());
    // Growth writes to the mask, so each form works on a detector of its own. Running both on one
    // detector would hand the second form a mask that the first had already changed.
    for (Detector* d : {&fast, &plain}) {
        std::copy(in.mask.begin(), in.mask.end(), d->detect.m_pEyeMask);
        std::copy(in.chroma.begin(), in.chroma.end(), d->detect.m_pEyeChroma);
        d->detect.m_nOutChroma = in.outChroma;
    }
    // An accepted spot leaves the index as it was and a rejected one sets it to -1. Starting from
    // 5 keeps the two outcomes apart.
    int fastIndex = 5;
    int plainIndex = 5;
    fast.detect.CalFlashSpotMask(in.cx, in.cy, fastIndex);
    plain::CalFlashSpotMask(plain.detect, in.cx, in.cy, plainIndex);
    ASSERT_EQ(fastIndex, plainIndex);
    // The whole patch is compared, so a pixel wrongly changed far from the spot fails the test as
    // well.
    ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + in.mask.size(), plain.detect.m_pEyeMask));
}

// The centre anywhere in the patch, on its edges, or outside it.
SpotInput RandomMasks(std::mt19937& rng, int /* round */)
{
    SpotInput in;
    in.s = RandomSize(rng, 60);
    in.mask = RandomImage(rng, in.s.width, in.s.height, {0, 0, 0, 128, 255});
    in.chroma = RandomImage(rng, in.s.width, in.s.height);
    in.outChroma = Uniform(rng, 0, 255);
    // The bounds are inclusive. For a width of 10, cx runs from -3 to 12, which is up to three
    // columns beyond either edge.
    in.cx = Uniform(rng, -3, in.s.width + 2);
    in.cy = Uniform(rng, -3, in.s.height + 2);
    return in;
}

// Few or no red pixels (the nearest one may lie many rows and columns away),
// and centres far outside the patch.
SpotInput SparseRed(std::mt19937& rng, int round)
{
    SpotInput in;
    // Rounds divisible by 20 use a full 256 x 256 patch, where the nearest red pixel can be far
    // away; the others stay small.
    in.s = (round % 20 == 0) ? Size{256, 256} : RandomSize(rng, 90);
    // At 0 percent the test in the loop below never holds, and the base mask is drawn from 0 and
    // 128 only, so the patch has no red pixel at all.
    const int redPercent = Uniform(rng, 0, 3);
    in.mask = SpeckledImage(rng, in.s.width, in.s.height, {0, 0, 128}, 90);
    for (unsigned char& pixel : in.mask) {
        // The draw ignores what the pixel held before, so a 128 can turn red too. With redPercent
        // 2, the draws 0 and 1 out of 0..99 give 255.
        pixel = (Uniform(rng, 0, 99) < redPercent) ? 255 : pixel;
    }
    in.chroma = RandomImage(rng, in.s.width, in.s.height);
    // The range goes past the 255 that a chroma byte can hold. Growth compares against half this
    // value, so its limit reaches 150 here.
    in.outChroma = Uniform(rng, 0, 300);
    // One round in four, on average, allows a centre up to 1000 pixels outside the patch; the rest
    // stay within 3 pixels of it.
    const int reach = (Uniform(rng, 0, 3) == 0) ? 1000 : 3;
    in.cx = Uniform(rng, -reach, in.s.width + reach);
    in.cy = Uniform(rng, -reach, in.s.height + reach);
    return in;
}

using SpotCase = Case<SpotInput>;

class FlashSpotGrowthEquivalenceTest : public testing::TestWithParam<SpotCase> {};

TEST_P(FlashSpotGrowthEquivalenceTest, FlashSpotGrowthMatchesTheFullScans)
{
    RunCase(GetParam(), ExpectSameSpotGrowth);
}

const SpotCase kSpotCases[] = {
    {"RandomMasks", 913, 2 * kRounds, RandomMasks},
    {"SparseRed", 926, 2 * kRounds, SparseRed},
};

INSTANTIATE_TEST_SUITE_P(Generators, FlashSpotGrowthEquivalenceTest, testing::ValuesIn(kSpotCases), CaseName());

// ---------------------------------------------------------------------------
// The per-region counts inside the box.

struct HistogramInput {
    Size s;
    std::vector<RegionItem> items;
    // A pixel of item k holds k + 1, and 0 means that it belongs to no item.
    Bytes labels;
    int box[4];  // left, top, right, bottom
};

// The same counts, index and items (rejected ones marked).
void ExpectSameHistogram(const HistogramInput& in, int /* round */)
{
    CalibrationData cal;
    Detector d(in.s.width, in.s.height, cal.GetParam());
    d.detect.m_nLeft = in.box[0];
    d.detect.m_nTop = in.box[1];
    d.detect.m_nRight = in.box[2];
    d.detect.m_nBottom = in.box[3];
    const int n = static_cast<int>(in.items.size());
    RegionMask fast;
    RegionMask plain;
    // Counting marks rejected items in the table itself, so each form needs its own copy of the
    // items.
    for (RegionMask* region : {&fast, &plain}) {
        // Init has to come before the copies below, which write through m_pItems and
        // m_pLabelImage.
        ASSERT_EQ(region->Init(in.s.width, in.s.height, 8), 0);
        region->m_nItemNum = n;
        std::copy(in.items.begin(), in.items.end(), region->m_pItems);
        // The label image has wider elements than the bytes copied here. std::copy converts them
        // one by one, where a raw memory copy would pack two labels into one element.
        std::copy(in.labels.begin(), in.labels.end(), region->m_pLabelImage);
    }
    std::vector<int> hist(static_cast<size_t>(n), 0);
    std::vector<int> expectedHist(static_cast<size_t>(n), 0);
    // With at most six regions, 7 is neither a valid index nor the -1 for "none kept", so it can
    // remain only if the index was never written.
    int index = 7;
    int expectedIndex = 7;
    d.detect.CalRegionItemHist(fast, hist.data(), index);
    plain::CalRegionItemHist(d.detect, plain, expectedHist.data(), expectedIndex);
    ASSERT_EQ(hist, expectedHist);
    ASSERT_EQ(index, expectedIndex);
    for (int k = 0; k < n; ++k) {
        ASSERT_TRUE(SameItem(fast.m_pItems[k], plain.m_pItems[k])) << "item " << k;
    }
}

// Up to six regions, some rejected before; boxes anywhere, empty now and then.
HistogramInput RegionsAndBoxes(std::mt19937& rng, int /* round */)
{
    HistogramInput in;
    in.s = RandomSize(rng, 90);
    const int n = Uniform(rng, 1, 6);
    for (int k = 0; k < n; ++k) {
        // The pixel count is drawn without regard to the label image, so the share inside the box
        // can take any value. Draws of -2 and -1 out of -2..1 mark the item as rejected
        // beforehand, which is about half of them.
        in.items.push_back(
            {Uniform(rng, 0, 200), static_cast<int16_t>(Uniform(rng, -2, 1) < 0 ? -1 : k), 0, 0, 0, 0});
    }
    std::vector<int> values;
    for (int k = 0; k <= n; ++k) {
        values.push_back(k);
    }
    in.labels = (Uniform(rng, 0, 1) == 0) ? RandomImage(rng, in.s.width, in.s.height, values)
                                          : SpeckledImage(rng, in.s.width, in.s.height, values, 85);
    in.box[0] = Uniform(rng, 0, in.s.width - 1);
    in.box[1] = Uniform(rng, 0, in.s.height - 1);
    // Both box edges are inclusive, so a right edge of left - 1 makes the box empty: left 4 with
    // right 3 holds no column. The bottom edge works the same way.
    in.box[2] = Uniform(rng, in.box[0] - 1, in.s.width - 1);
    in.box[3] = Uniform(rng, in.box[1] - 1, in.s.height - 1);
    return in;
}

using HistogramCase = Case<HistogramInput>;

class FlashSpotHistogramEquivalenceTest : public testing::TestWithParam<HistogramCase> {};

TEST_P(FlashSpotHistogramEquivalenceTest, FlashSpotHistogramMatchesTheBoxLoop)
{
    RunCase(GetParam(), ExpectSameHistogram);
}

const HistogramCase kHistogramCases[] = {
    {"RegionsAndBoxes", 927, kRounds, RegionsAndBoxes},
};

INSTANTIATE_TEST_SUITE_P(Generators, FlashSpotHistogramEquivalenceTest, testing::ValuesIn(kHistogramCases),
                         CaseName());

// ---------------------------------------------------------------------------
// The whole stage: candidates, labelling, the chosen region's centre.

struct StageInput {
    Size s;
    Bytes mask;
    // Three interleaved bytes per pixel, with the luma in the third.
    Bytes yuv;
    Bytes chroma;
    int box[4];
    int outChroma;
};

// The same mask and log lines.
void ExpectSameStage(const StageInput& in, int /* round */)
{
    CalibrationData cal;
    Detector fast(in.s.width, in.s.height, cal.GetParam());
    Detector plain(in.s.width, in.s.height, cal.GetParam());
    for (Detector* d : {&fast, &plain}) {
        std::copy(in.mask.begin(), in.mask.end(), d->detect.m_pEyeMask);
        std::copy(in.yuv.begin(), in.yuv.end(), d->detect.m_pEyeYuv);
        std::copy(in.chroma.begin(), in.chroma.end(), d->detect.m_pEyeChroma);
        d->detect.m_nLeft = in.box[0];
        d->detect.m_nTop = in.box[1];
        d->detect.m_nRight = in.box[2];
        d->detect.m_nBottom = in.box[3];
        d->detect.m_nOutChroma = in.outChroma;
    }
    LogCapture log;
    fast.detect.DetectFlashSpot();
    // The lines are copied because the capture is cleared and used again for the plain form.
    const std::vector<LogLine> fastLines = log.Lines();
    log.Clear();
    plain::DetectFlashSpot(plain.detect);
    // This has to be a fatal check, since the loop below indexes both lists by the length of the
    // first.
    ASSERT_EQ(fastLines.size(), log.Lines().size());
    for (size_t i = 0; i < fastLines.size(); ++i) {
        EXPECT_EQ(fastLines[i].text, log.Lines()[i].text);
    }
    ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + in.mask.size(), plain.detect.m_pEyeMask));
}

StageInput RandomBoxes(std::mt19937& rng, int /* round */)
{
    StageInput in;
    in.s = RandomSize(rng, 50);
    // No 128 is put in, because marking the candidates is the work of the stage under test.
    in.mask = RandomImage(rng, in.s.width, in.s.height, {0, 0, 255});
    in.yuv = RandomImage(rng, 3 * in.s.width, in.s.height);
    in.chroma = RandomImage(rng, in.s.width, in.s.height);
    in.box[0] = Uniform(rng, 0, in.s.width - 1);
    in.box[1] = Uniform(rng, 0, in.s.height - 1);
    // Unlike in RegionsAndBoxes, the right and bottom edges start at left and top, so the box
    // holds at least one pixel.
    in.box[2] = Uniform(rng, in.box[0], in.s.width - 1);
    in.box[3] = Uniform(rng, in.box[1], in.s.height - 1);
    in.outChroma = Uniform(rng, 0, 255);
    return in;
}

using StageCase = Case<StageInput>;

class FlashSpotStageEquivalenceTest : public testing::TestWithParam<StageCase> {};

TEST_P(FlashSpotStageEquivalenceTest, FlashSpotStageMatchesThePlainScans)
{
    RunCase(GetParam(), ExpectSameStage);
}

const StageCase kStageCases[] = {
    {"RandomBoxes", 914, kRounds, RandomBoxes},
};

INSTANTIATE_TEST_SUITE_P(Generators, FlashSpotStageEquivalenceTest, testing::ValuesIn(kStageCases), CaseName());

}  // namespace
