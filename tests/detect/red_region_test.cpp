// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "region/region_mask.h"
#include "support/log_capture.h"

namespace {

constexpr int kPatchSide = 64;  // patch of the end-to-end checks

// Both ends belong to the rectangle, so the width is right - left + 1: {20, 25, 43, 34} spans 24
// columns and 10 rows, 240 pixels.
struct Rect {
    int left;
    int top;
    int right;
    int bottom;
};

// A detector over a W x H patch with working memory; patch grey (Cb = Cr = 128,
// Y = 0), mask and chroma image all 0.
class RedRegionTest : public testing::Test {
protected:
    // m_cal is declared before m_param and so is constructed first, which this initialiser relies
    // on. m_param is a separate copy, so a test can change thresholds without touching m_cal.
    RedRegionTest() : m_param(m_cal.GetParam()) {}

    // The detector is built from m_param as it stands at the call, so a test that needs other
    // thresholds sets them first. The function returns void because ASSERT_EQ leaves it with a
    // plain return.
    void Make(int nWidth, int nHeight)
    {
        const unsigned int xs[kContourPointNum] = {0, 1, 2, 3, 4, 5};
        const unsigned int ys[kContourPointNum] = {0, 1, 2, 3, 4, 5};
        m_detect = std::make_unique<RedeyeDetect>(nWidth, nHeight, xs, ys, m_param);
        ASSERT_EQ(m_detect->Init(), 0);
        for (int i = 0; i < nWidth * nHeight; ++i) {
            SetColour(i, 0, 128, 128);
            m_detect->m_pEyeMask[i] = 0;
            m_detect->m_pEyeChroma[i] = 0;
        }
        // Starts at 1, so a 0 found after a check was written by the code under test.
        m_detect->m_nRedEyeFlag = 1;
    }
    // Row-major offset for the one-byte planes; on an 8-wide patch (2, 2) is 2 * 8 + 2 = 18. The
    // colour plane needs three times this offset, which SetColour applies itself.
    int Index(int x, int y) const { return y * m_detect->m_nWidth + x; }
    unsigned char& Mask(int x, int y) { return m_detect->m_pEyeMask[Index(x, y)]; }
    // Pixels are interleaved as Cb, Cr, Y, the reverse of the argument order. The index counts
    // pixels, not bytes.
    void SetColour(int i, int luma, int cr, int cb)
    {
        unsigned char* pPixel = m_detect->m_pEyeYuv + 3 * i;
        pPixel[0] = static_cast<unsigned char>(cb);
        pPixel[1] = static_cast<unsigned char>(cr);
        pPixel[2] = static_cast<unsigned char>(luma);
    }
    // Writes both end rows and columns and does not clip, so the rectangle must lie inside the
    // patch. A box with right < left or bottom < top writes nothing.
    void FillRect(unsigned char* pPlane, const Rect& r, unsigned char value)
    {
        for (int y = r.top; y <= r.bottom; ++y) {
            for (int x = r.left; x <= r.right; ++x) {
                pPlane[Index(x, y)] = value;
            }
        }
    }

    // A red rectangle in the mask with chroma inside/outside and a uniform colour.
    void Prepare(const Rect& r, int luma, int cr, int cb, unsigned char chromaIn, unsigned char chromaOut)
    {
        // Replaces the detector, so members set on the old one are lost: thresholds go into
        // m_param before Prepare, detector members are set after it.
        Make(kPatchSide, kPatchSide);
        for (int i = 0; i < kPatchSide * kPatchSide; ++i) {
            // The colour covers the background as well, so the mean colour is the same whichever
            // pixels end up being averaged.
            SetColour(i, luma, cr, cb);
            m_detect->m_pEyeChroma[i] = chromaOut;
        }
        FillRect(m_detect->m_pEyeMask, r, 255);
        FillRect(m_detect->m_pEyeChroma, r, chromaIn);
    }

    CalibrationData m_cal;
    RedeyeCalibParam m_param;
    std::unique_ptr<RedeyeDetect> m_detect;
};

bool Inside(const Rect& r, int x, int y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

}  // namespace

// ---------------------------------------------------------------------------
// Border frame

TEST_F(RedRegionTest, BorderFrameIsSColumnsLeftAndTopAndSMinusOneRightAndBottom)
{
    Make(40, 30);  // openSelThrd 3
    for (int i = 0; i < 40 * 30; ++i) {
        m_detect->m_pEyeMask[i] = 255;
    }
    // The remaining block 3..37 x 3..27 survives the opening but touches the
    // margins, so the check fails and leaves the cleaned mask behind.
    EXPECT_EQ(m_detect->CheckRedEye(), 0);
    EXPECT_EQ(m_detect->m_nRedEyeFlag, 0);
    // With a threshold of 3 the frame clears columns 0..2 and 38..39, and rows 0..2 and 28..29,
    // which leaves 35 x 25 pixels.
    const Rect kept = {3, 3, 37, 27};
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(Mask(x, y), Inside(kept, x, y) ? 255 : 0) << "x=" << x << " y=" << y;
        }
    }
}

TEST_F(RedRegionTest, EmptyMaskFailsWithoutMessage)
{
    Make(40, 40);
    // Created after Make, so that the capture is about the check and not about building the
    // detector.
    LogCapture log;
    EXPECT_EQ(m_detect->CheckRedEye(), 0);
    EXPECT_EQ(m_detect->m_nRedEyeFlag, 0);
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

// ---------------------------------------------------------------------------
// CheckRegionItem on hand-built tables (W = H = 40, margins 15 / 85 percent)

namespace {

// Acts as a marker that BuildItems replaces with the record's position; another label, such as -2,
// is stored unchanged.
constexpr int16_t kOwnIndex = 0x7fff;  // nLabel = the record's index, as after labelling

struct ItemSetup {
    int area;
    Rect box;
    int16_t label;
};

// The fixed box lies well inside the margins of a 40 x 40 patch, so area and label alone decide
// the outcome. The area is not derived from the box: the tables are hand-built and the two need
// not agree.
ItemSetup Item(int area, int16_t label = kOwnIndex)
{
    return {area, {10, 10, 20, 20}, label};
}

ItemSetup ItemAt(int area, const Rect& box)
{
    return {area, box, kOwnIndex};
}

// Left edge 2 is below the 15 percent line of a 40-wide patch (40 * 15 / 100 = 6), so a record
// with this box is no candidate, however large its area.
const Rect kLeftMargin = {2, 10, 20, 20};

struct ItemCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and made of
    // characters GoogleTest accepts there.
    const char* name;
    std::vector<ItemSetup> items;
    int result;
    // Position of the chosen record, or -1 if none qualified. A record can be chosen and still
    // fail: {Item(14)} gives result 0 with index 0, because the area limit is applied to the
    // record already picked.
    int index;
};

// On a 40 x 40 patch the margins fall at 6 and 34, and both are exclusive: 7 and 33 are kept, 6
// and 34 rejected. A rival fails the check only above 90 percent of the largest area, so 91
// against 100 fails and 90 passes. Records outside the margins or with label -2 do not count as
// rivals, even at area 200.
const ItemCase kItemCases[] = {
    {"LeftSevenKept", {ItemAt(100, {7, 7, 33, 33})}, 1, 0},
    {"LeftSixRejected", {ItemAt(100, {6, 7, 33, 33})}, 0, -1},
    {"TopSixRejected", {ItemAt(100, {7, 6, 33, 33})}, 0, -1},
    {"RightThirtyFourRejected", {ItemAt(100, {7, 7, 34, 33})}, 0, -1},
    {"BottomThirtyFourRejected", {ItemAt(100, {7, 7, 33, 34})}, 0, -1},
    {"RivalAbove90PercentFails", {Item(100), Item(91)}, 0, 0},
    {"RivalAt90PercentPasses", {Item(100), Item(90)}, 1, 0},
    {"EqualAreasFail", {Item(50), Item(50)}, 0, 0},
    {"RivalOutsideMarginsIgnored", {Item(100), ItemAt(200, kLeftMargin)}, 1, 0},
    {"MergedRecordIgnored", {Item(100), Item(200, -2)}, 1, 0},
    {"ExactlyMinAreaPasses", {Item(15)}, 1, 0},
    {"BelowMinAreaFails", {Item(14)}, 0, 0},
    {"ZeroAreaNeverChosen", {Item(0)}, 0, -1},
    {"NoItemFails", {}, 0, -1},
};

class RedRegionItemTest : public RedRegionTest, public testing::WithParamInterface<ItemCase> {};

std::vector<RegionItem> BuildItems(const std::vector<ItemSetup>& setups)
{
    std::vector<RegionItem> items;
    for (size_t k = 0; k < setups.size(); ++k) {
        const ItemSetup& s = setups[k];
        RegionItem item;
        item.nArea = s.area;
        item.nLabel = (s.label == kOwnIndex) ? static_cast<int16_t>(k) : s.label;
        item.nLeft = static_cast<int16_t>(s.box.left);
        item.nTop = static_cast<int16_t>(s.box.top);
        item.nRight = static_cast<int16_t>(s.box.right);
        item.nBottom = static_cast<int16_t>(s.box.bottom);
        items.push_back(item);
    }
    // The extra record is not part of the table: callers take the item count from the setups, not
    // from the size of this vector.
    items.resize(setups.size() + 1);  // keeps data() valid for an empty table
    return items;
}

}  // namespace

TEST_P(RedRegionItemTest, ChoosesOneDominantRegionInsideTheMargins)
{
    const ItemCase& c = GetParam();
    Make(40, 40);
    std::vector<RegionItem> items = BuildItems(c.items);
    RegionMask regionMask;
    regionMask.m_pItems = items.data();
    regionMask.m_nItemNum = static_cast<int32_t>(c.items.size());

    // Preset to the value expected when no record is chosen.
    int index = -1;
    EXPECT_EQ(m_detect->CheckRegionItem(regionMask, index), c.result);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(m_detect->m_nRedEyeFlag, c.result);
    // An accepted table is cut down to the winner, held in slot 0 with label 0, while index still
    // names its original position.
    if (c.result == 1) {
        EXPECT_EQ(regionMask.m_nItemNum, 1);
        EXPECT_EQ(items[0].nLabel, 0);
        EXPECT_EQ(items[0].nArea, c.items[static_cast<size_t>(c.index)].area);
    }
    // The vector owns the records, so the borrowed pointer is withdrawn before regionMask,
    // declared after the vector, is destroyed.
    regionMask.m_pItems = nullptr;
}

INSTANTIATE_TEST_SUITE_P(RedRegionItem, RedRegionItemTest, testing::ValuesIn(kItemCases),
                         [](const testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

TEST_F(RedRegionTest, LaterLargestRecordIsMovedToTheFront)
{
    Make(40, 40);
    // The area of 90 is exactly 90 percent of 100 and so no obstacle. The winner has a box of its
    // own, which shows that the box moves to the front together with the area.
    std::vector<RegionItem> items = BuildItems({Item(90), ItemAt(100, {12, 11, 22, 21}), Item(30)});
    RegionMask regionMask;
    regionMask.m_pItems = items.data();
    regionMask.m_nItemNum = 3;
    int index = -1;
    ASSERT_EQ(m_detect->CheckRegionItem(regionMask, index), 1);
    // Still the old position, although the record now sits in slot 0. Pixel labels are not
    // renumbered by the move, and RecalculateEyeMask finds its pixels through this index.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(regionMask.m_nItemNum, 1);
    EXPECT_EQ(items[0].nArea, 100);
    EXPECT_EQ(items[0].nLabel, 0);
    EXPECT_EQ(items[0].nLeft, 12);
    EXPECT_EQ(items[0].nTop, 11);
    EXPECT_EQ(items[0].nRight, 22);
    EXPECT_EQ(items[0].nBottom, 21);
    regionMask.m_pItems = nullptr;
}

// ---------------------------------------------------------------------------
// RecalculateEyeMask

TEST_F(RedRegionTest, RecalculateKeepsOnlyTheChosenLabelAndAveragesChroma)
{
    Make(4, 2);
    // Labels are one higher than the index: index 1 selects label 2, here pixels 1, 2, 4 and 7
    // with chroma 20 + 21 + 23 + 60 = 124. The other four, background label 0 included, sum to 10
    // + 30 + 40 + 50 = 130.
    const unsigned short labels[8] = {1, 2, 2, 0, 2, 1, 0, 2};
    const unsigned char chroma[8] = {10, 20, 21, 30, 23, 40, 50, 60};
    for (int i = 0; i < 8; ++i) {
        m_detect->m_pEyeChroma[i] = chroma[i];
        // The mask starts fully set, so the zeros expected below must have been written by the
        // call.
        m_detect->m_pEyeMask[i] = 255;
    }
    m_detect->RecalculateEyeMask(labels, 1);
    const unsigned char expected[8] = {0, 255, 255, 0, 255, 0, 0, 255};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m_detect->m_pEyeMask[i], expected[i]) << "pixel " << i;
    }
    EXPECT_EQ(m_detect->m_nInChroma, 31);   // 124 / 4
    EXPECT_EQ(m_detect->m_nOutChroma, 32);  // 130 / 4, truncated
}

TEST_F(RedRegionTest, RecalculateWithAnEmptySideGivesZeroMean)
{
    Make(2, 2);
    const unsigned short allOne[4] = {1, 1, 1, 1};
    const unsigned char chroma[4] = {10, 20, 30, 41};
    for (int i = 0; i < 4; ++i) {
        m_detect->m_pEyeChroma[i] = chroma[i];
    }
    // Index 0 selects label 1, which is the whole patch: 101 / 4 truncates to 25, and the empty
    // outside gets mean 0 instead of a division by zero.
    m_detect->RecalculateEyeMask(allOne, 0);
    EXPECT_EQ(m_detect->m_nInChroma, 25);
    EXPECT_EQ(m_detect->m_nOutChroma, 0);

    // Index 1 looks for label 2, which no pixel has, so the two means swap roles and the mask ends
    // up empty.
    m_detect->RecalculateEyeMask(allOne, 1);
    EXPECT_EQ(m_detect->m_nInChroma, 0);
    EXPECT_EQ(m_detect->m_nOutChroma, 25);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m_detect->m_pEyeMask[i], 0);
    }
}

// ---------------------------------------------------------------------------
// CalcRegionRgb

namespace {

struct RgbCase {
    const char* name;
    int luma;
    int cr;
    int cb;
    int r;
    int g;
    int b;
    int maxV;
    int minV;
};

// Worked for Bright: r = 100 + 1402 * (180 - 128) / 1000 = 172 and b = 100, since Cb is neutral.
// Green then comes from the truncated r and b: (100000 - 299 * 172 - 114 * 100) / 587 = 63.
const RgbCase kRgbCases[] = {
    {"Bright", 100, 180, 128, 172, 63, 100, 172, 63},
    {"Dark", 60, 150, 128, 90, 44, 60, 90, 44},
};

class RedRegionRgbTest : public RedRegionTest, public testing::WithParamInterface<RgbCase> {};

}  // namespace

TEST_P(RedRegionRgbTest, MeanOfRedPixelsInsideTheBoxConvertsToRgb)
{
    const RgbCase& c = GetParam();
    Make(8, 8);
    // The two counted pixels, (2, 2) and (5, 5), are opposite corners of this box, so treating an
    // edge as exclusive would lower the count. Their luma sums to 201 in the Bright case, and 201
    // / 2 gives back 100.
    m_detect->m_nLeft = 2;
    m_detect->m_nTop = 2;
    m_detect->m_nRight = 5;
    m_detect->m_nBottom = 5;
    // Two red pixels whose means truncate to the case's colour.
    Mask(2, 2) = 255;
    SetColour(Index(2, 2), c.luma, c.cr, c.cb);
    Mask(5, 5) = 255;
    SetColour(Index(5, 5), c.luma + 1, c.cr + 1, c.cb + 1);
    // Not counted: a red pixel outside the box, a flash pixel inside it.
    Mask(6, 2) = 255;
    SetColour(Index(6, 2), 0, 0, 0);
    Mask(3, 3) = 128;
    SetColour(Index(3, 3), 255, 255, 255);

    int maxV = 0, minV = 0, r = 0, g = 0, b = 0;
    m_detect->CalcRegionRgb(maxV, minV, r, g, b);
    EXPECT_EQ(m_detect->m_nPixelNum, 2);
    EXPECT_EQ(m_detect->m_nMeanY, c.luma);
    EXPECT_EQ(m_detect->m_nMeanCr, c.cr);
    EXPECT_EQ(m_detect->m_nMeanCb, c.cb);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(maxV, c.maxV);
    EXPECT_EQ(minV, c.minV);
}

INSTANTIATE_TEST_SUITE_P(RedRegionRgb, RedRegionRgbTest, testing::ValuesIn(kRgbCases),
                         [](const testing::TestParamInfo<RgbCase>& info) { return std::string(info.param.name); });

TEST_F(RedRegionTest, RgbOfEmptyBoxUsesZeroMeansAndTruncatesTowardZero)
{
    Make(8, 8);
    m_detect->m_nLeft = 2;
    m_detect->m_nTop = 2;
    m_detect->m_nRight = 5;
    m_detect->m_nBottom = 5;
    // A stale value, so the 0 expected below shows that the mean is reset even when no red pixel
    // is found.
    m_detect->m_nMeanY = 9;
    int maxV = 0, minV = 0, r = 0, g = 0, b = 0;
    m_detect->CalcRegionRgb(maxV, minV, r, g, b);
    EXPECT_EQ(m_detect->m_nPixelNum, 0);
    EXPECT_EQ(m_detect->m_nMeanY, 0);
    // Zero means put Cr and Cb 128 below neutral, and the results are not clamped to 0..255.
    // Truncation gives -179 for -179.456, where rounding down would give -180.
    EXPECT_EQ(r, -179);  // -179456 / 1000
    EXPECT_EQ(b, -226);  // -226816 / 1000
    EXPECT_EQ(g, 135);   // (53521 + 25764) / 587
    EXPECT_EQ(maxV, 135);
    EXPECT_EQ(minV, -226);
}

namespace {

// A box of red pixels whose bytes are the largest, as runs of one width: the
// sums step through them sixteen pixels, eight pixels and one pixel at a time
// and keep the blocks in 16-bit lanes, emptied before they could overflow.
struct SaturatedRunCase {
    const char* name;
    int width;
    int height;
};

// Width 24 splits into 16 + 8, and 31 into 16 + 8 + 7 single pixels. An unsigned 16-bit field
// holds at most 257 bytes of 255 (65535), fewer than the 300 rows here, so sums kept in lanes that
// long without emptying would wrap.
const SaturatedRunCase kSaturatedRunCases[] = {
    {"SinglePixels", 7, 300},
    {"EightPixelBlocks", 8, 300},
    {"SixteenThenEight", 24, 300},  // the lanes emptied right after an eight-pixel block
    {"SixteenEightAndSingle", 31, 300},
    {"SixteenPixelBlocks", 256, 256},
};

class RedRegionSaturatedRunTest : public RedRegionTest, public testing::WithParamInterface<SaturatedRunCase> {};

}  // namespace

TEST_P(RedRegionSaturatedRunTest, MeansOfTheLargestBytesStayExact)
{
    const SaturatedRunCase& c = GetParam();
    Make(c.width, c.height);
    for (int i = 0; i < c.width * c.height; ++i) {
        // Three different values, so that mixed-up channels would show in the means. The colour is
        // uniform, so a mean that differs from it points to a lost or wrapped sum.
        SetColour(i, 255, 254, 253);
        m_detect->m_pEyeMask[i] = 255;
    }
    m_detect->m_nLeft = 0;
    m_detect->m_nTop = 0;
    m_detect->m_nRight = c.width - 1;
    m_detect->m_nBottom = c.height - 1;
    int maxV = 0, minV = 0, r = 0, g = 0, b = 0;
    m_detect->CalcRegionRgb(maxV, minV, r, g, b);
    // For the 256 x 256 case this is 65536, one more than an unsigned 16-bit counter can hold.
    EXPECT_EQ(m_detect->m_nPixelNum, c.width * c.height);
    EXPECT_EQ(m_detect->m_nMeanY, 255);
    EXPECT_EQ(m_detect->m_nMeanCr, 254);
    EXPECT_EQ(m_detect->m_nMeanCb, 253);
}

INSTANTIATE_TEST_SUITE_P(RedRegionSaturatedRun, RedRegionSaturatedRunTest, testing::ValuesIn(kSaturatedRunCases),
                         [](const testing::TestParamInfo<SaturatedRunCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// CheckRedEye end to end on a 64 x 64 patch

namespace {

struct ColourCase {
    const char* name;
    int luma;
    int cr;
    int cb;
    int hueINF;
    int maxSUP;
    int hue;
    int saturation;
    int maxRgb;
    int result;
};

// BrightRed converts to r, g, b = 172, 63, 100: saturation is 100 * (172 - 63) / 172 = 63, and hue
// is 360 + 60 * (63 - 100) / 109 = 340. The lower hue bound is inclusive, so 340 passes and 341
// fails. Low saturation rejects only while the largest component is below maxSUP: 52 fails against
// 80 but passes against 52.
const ColourCase kColourCases[] = {
    {"BrightRed", 100, 180, 128, 300, 80, 340, 63, 172, 1},
    {"DarkRedAboveMaxSup", 60, 150, 128, 300, 80, 340, 51, 90, 1},
    {"HueAtLowerBandEdge", 100, 180, 128, 340, 80, 340, 63, 172, 1},
    {"HueBelowLowerBandEdge", 100, 180, 128, 341, 80, 340, 63, 172, 0},
    {"DullDarkRejected", 50, 130, 128, 300, 80, 330, 7, 52, 0},
    {"DullButAtMaxSupPasses", 50, 130, 128, 300, 52, 330, 7, 52, 1},
    {"BlueRejectedByHue", 100, 128, 180, 300, 80, 249, 57, 192, 0},
};

class RedRegionColourTest : public RedRegionTest, public testing::WithParamInterface<ColourCase> {};

const Rect kPupil = {20, 25, 43, 34};  // 24 x 10

}  // namespace

TEST_P(RedRegionColourTest, HueAndSaturationDecide)
{
    const ColourCase& c = GetParam();
    // Set before Prepare, which builds the detector from m_param.
    m_param.hueINF = c.hueINF;
    m_param.maxSUP = c.maxSUP;
    Prepare(kPupil, c.luma, c.cr, c.cb, 200, 0);
    EXPECT_EQ(m_detect->CheckRedEye(), c.result);
    EXPECT_EQ(m_detect->m_nRedEyeFlag, c.result);
    // Hue, saturation and the means are expected for rejected cases too, so they must be stored
    // before the verdict.
    EXPECT_EQ(m_detect->m_nHue, c.hue);
    EXPECT_EQ(m_detect->m_nSaturation, c.saturation);
    EXPECT_EQ(m_detect->m_nMaxRgb, c.maxRgb);
    EXPECT_EQ(m_detect->m_nMeanY, c.luma);
    EXPECT_EQ(m_detect->m_nMeanCr, c.cr);
    EXPECT_EQ(m_detect->m_nMeanCb, c.cb);
    EXPECT_EQ(m_detect->m_nPixelNum, 240);
}

INSTANTIATE_TEST_SUITE_P(RedRegionColour, RedRegionColourTest, testing::ValuesIn(kColourCases),
                         [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

namespace {

struct ShapeCase {
    const char* name;
    Rect box;
    int result;
};

// The longer side may be 3.2 times the shorter but not 3.3 times, in either direction. The boxes
// stay clear of the margins of the 64 x 64 patch, so a failure comes from the shape.
const ShapeCase kShapeCases[] = {
    {"Wide32x10Passes", {12, 25, 43, 34}, 1},
    {"Wide33x10Fails", {12, 25, 44, 34}, 0},
    {"Tall10x32Passes", {25, 12, 34, 43}, 1},
    {"Tall10x33Fails", {25, 12, 34, 44}, 0},
};

}  // namespace

TEST_F(RedRegionTest, BoxAspectIsLimitedBySizeRatio)
{
    for (const ShapeCase& c : kShapeCases) {
        SCOPED_TRACE(c.name);
        Prepare(c.box, 100, 180, 128, 200, 0);
        // No mean of bytes can be -1, so finding it afterwards shows that RecalculateEyeMask did
        // not run. It is set after Prepare, which creates a new detector for each case.
        m_detect->m_nInChroma = -1;
        EXPECT_EQ(m_detect->CheckRedEye(), c.result);
        EXPECT_EQ(m_detect->m_nRedEyeFlag, c.result);
        EXPECT_EQ(m_detect->m_nLeft, c.box.left);
        EXPECT_EQ(m_detect->m_nTop, c.box.top);
        EXPECT_EQ(m_detect->m_nRight, c.box.right);
        EXPECT_EQ(m_detect->m_nBottom, c.box.bottom);
        // The shape test comes before the mask is rebuilt.
        EXPECT_EQ(m_detect->m_nInChroma, c.result == 1 ? 200 : -1);
    }
}

TEST_F(RedRegionTest, ChromaGapMustReachMeanGapInf)
{
    // A gap of exactly 10 passes and 9 fails. Both chroma areas are uniform, so the means equal
    // the bytes given, and they are set in the failing case as well.
    const struct {
        unsigned char in;
        unsigned char out;
        int result;
    } cases[] = {{30, 20, 1}, {29, 20, 0}};
    for (const auto& c : cases) {
        // The cast makes the trace print a number; an unsigned char would be shown as a character.
        SCOPED_TRACE(static_cast<int>(c.in));
        Prepare(kPupil, 100, 180, 128, c.in, c.out);
        EXPECT_EQ(m_detect->CheckRedEye(), c.result);
        EXPECT_EQ(m_detect->m_nInChroma, c.in);
        EXPECT_EQ(m_detect->m_nOutChroma, c.out);
    }
}

TEST_F(RedRegionTest, AcceptedEyeKeepsOnlyTheDominantRegion)
{
    // A small block met first in raster order, and the larger pupil after it
    // with a one-pixel spur that the opening removes before labelling.
    Prepare(kPupil, 100, 180, 128, 200, 0);
    // Its 16 pixels are far below 90 percent of the pupil's 240, so it is no rival; its pixels
    // must still be gone from the final mask.
    const Rect speck = {12, 12, 15, 15};
    FillRect(m_detect->m_pEyeMask, speck, 255);
    // The spur covers x = 44..50 in row 30. Had it survived, the right edge of the box would be 50
    // and not 43.
    FillRect(m_detect->m_pEyeMask, {kPupil.right + 1, 30, 50, 30}, 255);
    ASSERT_EQ(m_detect->CheckRedEye(), 1);
    EXPECT_EQ(m_detect->m_nLeft, kPupil.left);
    EXPECT_EQ(m_detect->m_nTop, kPupil.top);
    EXPECT_EQ(m_detect->m_nRight, kPupil.right);
    EXPECT_EQ(m_detect->m_nBottom, kPupil.bottom);
    EXPECT_EQ(m_detect->m_nInChroma, 200);
    EXPECT_EQ(m_detect->m_nOutChroma, 0);
    for (int y = 0; y < kPatchSide; ++y) {
        for (int x = 0; x < kPatchSide; ++x) {
            ASSERT_EQ(Mask(x, y), Inside(kPupil, x, y) ? 255 : 0) << "x=" << x << " y=" << y;
        }
    }
}
