// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "region/region_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

// A picture is a list of rows: '#' = 255, 'o' = 128, anything else = 0.
struct Picture {
    int nWidth = 0;
    int nHeight = 0;
    // Row-major, so pixel (x, y) sits at y * nWidth + x, and the size has to equal nWidth *
    // nHeight for the buffer to be handed to LabelRegion.
    std::vector<unsigned char> pixels;
};

// The width comes from the first row alone, so the rows have to be equally long; a shorter or
// longer one would shift the pixels after it. An empty list gives a 0 x 0 picture.
Picture MakePicture(const std::vector<std::string>& rows)
{
    Picture pic;
    pic.nHeight = static_cast<int>(rows.size());
    pic.nWidth = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    for (const std::string& row : rows) {
        for (char c : row) {
            pic.pixels.push_back(c == '#' ? 255 : (c == 'o' ? 128 : 0));
        }
    }
    return pic;
}

// Labels as rows of characters: '.' = 0, '1'..'9' = 1..9, 'a'.. = 10..
std::vector<std::string> LabelRows(const RegionMask& region)
{
    std::vector<std::string> rows;
    for (int y = 0; y < region.m_nHeight; ++y) {
        std::string row;
        for (int x = 0; x < region.m_nWidth; ++x) {
            const int nLabel = region.m_pLabelImage[y * region.m_nWidth + x];
            // One character per label keeps the columns aligned with the picture. Label 9 gives
            // '9', label 10 gives 'a' and label 35 gives 'z'; larger labels run past the letters,
            // so this form is meant for small pictures.
            row += (nLabel == 0) ? '.' : (nLabel < 10 ? static_cast<char>('0' + nLabel)
                                                      : static_cast<char>('a' + nLabel - 10));
        }
        rows.push_back(row);
    }
    return rows;
}

// The edges are inclusive: a single pixel at (3, 2) has area 1, left = right = 3 and top = bottom
// = 2. BoxesOf takes an area of 0 to mean that no pixel has been counted yet.
struct Box {
    int nArea = 0;
    int nLeft = 0;
    int nTop = 0;
    int nRight = 0;
    int nBottom = 0;
};

// Lets EXPECT_EQ compare whole vectors of boxes, so one check covers the number of records, their
// order and their contents.
bool operator==(const Box& a, const Box& b)
{
    return a.nArea == b.nArea && a.nLeft == b.nLeft && a.nTop == b.nTop && a.nRight == b.nRight &&
           a.nBottom == b.nBottom;
}

// GoogleTest finds this operator when a comparison fails and prints area and corners instead of
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "{area " << b.nArea << ", (" << b.nLeft << ", " << b.nTop << ")-(" << b.nRight << ", " << b.nBottom
              << ")}";
}

// Area and tightest box of every label 1..n of a label image.
std::vector<Box> BoxesOf(const std::vector<int>& labels, int nWidth, int nRegions)
{
    // One slot per label, with label 1 in slot 0. A label above nRegions would index past the end,
    // so the caller passes the highest label that occurs.
    std::vector<Box> boxes(static_cast<size_t>(nRegions));
    for (size_t k = 0; k < labels.size(); ++k) {
        if (labels[k] == 0) {
            continue;
        }
        // Turns the raster index back into coordinates: with a width of 4, index 6 is x = 2, y =
        // 1.
        const int x = static_cast<int>(k) % nWidth;
        const int y = static_cast<int>(k) / nWidth;
        Box& b = boxes[static_cast<size_t>(labels[k] - 1)];
        // The first pixel of a label seeds all four edges. Starting from the default zeros would
        // pin left and top at 0, since the minimum could never rise to the real edge. The area
        // stays 0 here because the pixel is counted just below.
        if (b.nArea == 0) {
            b = {0, x, y, x, y};
        }
        b.nArea++;
        b.nLeft = std::min(b.nLeft, x);
        b.nTop = std::min(b.nTop, y);
        b.nRight = std::max(b.nRight, x);
        b.nBottom = std::max(b.nBottom, y);
    }
    return boxes;
}

// The inverse of LabelRows for labels 0 to 35: '.' gives 0, '7' gives 7 and 'b' gives 11. The test
// for '9' works because digits come before lower-case letters in ASCII.
std::vector<int> LabelsFromRows(const std::vector<std::string>& rows)
{
    std::vector<int> labels;
    for (const std::string& row : rows) {
        for (char c : row) {
            labels.push_back(c == '.' ? 0 : (c <= '9' ? c - '0' : c - 'a' + 10));
        }
    }
    return labels;
}

// Returns a copy, so a result can be kept and compared after the same RegionMask has labelled
// again and overwritten its label image.
std::vector<int> LabelsOf(const RegionMask& region)
{
    return std::vector<int>(region.m_pLabelImage, region.m_pLabelImage + region.m_nWidth * region.m_nHeight);
}

// Copies the first m_nItemNum records without their nLabel, which BoxesOf cannot supply;
// ExpectIndexedTable or a loop in the test checks that field. It also works after a failed
// labelling, when the table still holds provisional records.
std::vector<Box> TableOf(const RegionMask& region)
{
    std::vector<Box> boxes;
    for (int k = 0; k < region.m_nItemNum; ++k) {
        const RegionItem& item = region.m_pItems[k];
        boxes.push_back({item.nArea, item.nLeft, item.nTop, item.nRight, item.nBottom});
    }
    return boxes;
}

// Straightforward reference: flood fill from each unlabelled pixel met in
// raster order, so regions are numbered by their first pixel.
std::vector<int> FloodFillLabels(const Picture& pic, int nConnect, unsigned char nValue, int& nRegions)
{
    const int w = pic.nWidth;
    const int h = pic.nHeight;
    std::vector<int> labels(pic.pixels.size(), 0);
    nRegions = 0;
    for (int start = 0; start < w * h; ++start) {
        // A pixel that already has a label belongs to a region filled from an earlier start, so it
        // must not open a new one.
        if (pic.pixels[static_cast<size_t>(start)] != nValue || labels[static_cast<size_t>(start)] != 0) {
            continue;
        }
        ++nRegions;
        std::vector<int> stack = {start};
        // Pixels are labelled when they are pushed, not when they are popped. That way a pixel
        // with several labelled neighbours enters the stack once, and the fill ends.
        labels[static_cast<size_t>(start)] = nRegions;
        while (!stack.empty()) {
            const int k = stack.back();
            stack.pop_back();
            const int x = k % w;
            const int y = k / w;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const bool bDiagonal = dx != 0 && dy != 0;
                    // Diagonal steps count for a connectivity of exactly 8; any other value is
                    // treated as 4, the same rule the AnyOtherConnectIsFour case expects of
                    // LabelRegion.
                    if ((dx == 0 && dy == 0) || (bDiagonal && nConnect != 8)) {
                        continue;
                    }
                    const int nx = x + dx;
                    const int ny = y + dy;
                    // x and y are checked separately before the index is formed. Otherwise nx = -1
                    // in row y would address the last pixel of row y - 1 and join regions across
                    // the image border.
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                        continue;
                    }
                    const size_t n = static_cast<size_t>(ny * w + nx);
                    if (pic.pixels[n] == nValue && labels[n] == 0) {
                        labels[n] = nRegions;
                        stack.push_back(static_cast<int>(n));
                    }
                }
            }
        }
    }
    return labels;
}

// Every record k carries nLabel k.
void ExpectIndexedTable(const RegionMask& region)
{
    for (int k = 0; k < region.m_nItemNum; ++k) {
        // The index is zero-based while the label image counts from 1: record 0 describes the
        // pixels labelled 1.
        EXPECT_EQ(region.m_pItems[k].nLabel, k) << "record " << k;
    }
}

// Accepts the message with any decimal number between prefix and suffix, so the tests do not
// depend on the source line that LabelRegion reports.
bool IsReturnErrorOfCalcRegionItemOne(const std::string& line)
{
    const std::string prefix = "LabelRegion(";
    const std::string suffix = "), 'CalcRegionItemOne(pto, i, j)' return error!";
    // Requiring at least one character between prefix and suffix rejects an empty number, and it
    // also keeps the unsigned subtractions below from wrapping on a short line.
    if (line.size() <= prefix.size() + suffix.size() || line.compare(0, prefix.size(), prefix) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::string lineNo = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    return lineNo.find_first_not_of("0123456789") == std::string::npos;
}

// One picture labelled with one connectivity and value, and the label image it
// must give; areas and boxes follow from the expected labels.
struct LabelCase {
    const char* name;
    std::vector<std::string> picture;
    int nConnect;
    unsigned char nValue;
    // Regions are numbered from 1 in raster order of their first pixel, without gaps, because the
    // test takes the highest label as the expected number of regions.
    std::vector<std::string> labels;
};

class RegionMaskLabelTest : public ::testing::TestWithParam<LabelCase> {};

// Derives every expectation from the label picture: its maximum is the return value and
// m_nItemNum, and BoxesOf turns it into the expected table. A new case therefore needs no
// hand-written areas or boxes.
TEST_P(RegionMaskLabelTest, GivesLabelImageAndTable)
{
    const LabelCase& c = GetParam();
    const Picture pic = MakePicture(c.picture);
    const std::vector<int> expectedLabels = LabelsFromRows(c.labels);
    // max_element is dereferenced directly, so a case needs at least one pixel. A picture of dots
    // gives 0, meaning no regions.
    const int nExpected = *std::max_element(expectedLabels.begin(), expectedLabels.end());

    RegionMask region;
    ASSERT_EQ(region.Init(pic.nWidth, pic.nHeight, 2048), 0);
    LogCapture log;
    EXPECT_EQ(region.LabelRegion(pic.pixels.data(), c.nConnect, c.nValue), nExpected);
    EXPECT_EQ(region.m_nItemNum, nExpected);
    EXPECT_EQ(LabelRows(region), c.labels);
    EXPECT_EQ(TableOf(region), BoxesOf(expectedLabels, pic.nWidth, nExpected));
    ExpectIndexedTable(region);
    EXPECT_EQ(log.Lines().size(), 0u) << log.Dump();
}

// Final numbers follow the first pixel in raster order even when arms merge later. In {"..#",
// "##."} with 8-connection the pixel at (2, 0) comes first, so the lower pixels, which start
// further left, also end up as 1.
const LabelCase kLabelCases[] = {
    {"Empty", {"....", "....", "...."}, 8, 255, {"....", "....", "...."}},
    {"EmptyOnlyOtherValue", {"oo", "oo"}, 8, 255, {"..", ".."}},
    {"SinglePixelFillsImage", {"#"}, 4, 255, {"1"}},
    {"NoWrapLeftNeighbour4", {"...#", "#..."}, 4, 255, {"...1", "2..."}},
    {"NoWrapLeftNeighbour8", {"...#", "#..."}, 8, 255, {"...1", "2..."}},
    {"NoWrapUpRight8", {"....", "#..#"}, 8, 255, {"....", "1..2"}},
    {"NoWrapUpLeft8", {"...#", "....", "#..."}, 8, 255, {"...1", "....", "2..."}},
    {"CornerTouch8", {"#.", ".#"}, 8, 255, {"1.", ".1"}},
    {"CornerTouch4", {"#.", ".#"}, 4, 255, {"1.", ".2"}},
    {"AntiCornerTouch8", {".#", "#."}, 8, 255, {".1", "1."}},
    {"AntiCornerTouch4", {".#", "#."}, 4, 255, {".1", "2."}},
    {"AnyOtherConnectIsFour", {"#.", ".#"}, 6, 255, {"1.", ".2"}},
    {"Checkerboard4", {"#.#.", ".#.#", "#.#.", ".#.#"}, 4, 255, {"1.2.", ".3.4", "5.6.", ".7.8"}},
    {"Checkerboard8", {"#.#.", ".#.#", "#.#.", ".#.#"}, 8, 255, {"1.1.", ".1.1", "1.1.", ".1.1"}},
    // The right arm starts first; the left arm opens a later label and meets it
    // in the bottom row, where the left neighbour carries the larger root.
    {"USurvivorIsFirstArm", {"...#.#", "#..#..", "####.."}, 4, 255, {"...1.2", "1..1..", "1111.."}},
    {"USurvivorIsFirstArm8", {"...#.#", "#..#..", "####.."}, 8, 255, {"...1.2", "1..1..", "1111.."}},
    {"USymmetric", {"#...#", "#...#", "#####"}, 4, 255, {"1...1", "1...1", "11111"}},
    // Up-left and up-right roots meet; then a left root larger than the up-right one.
    {"DiagonalRootsMeet8", {"#.#.#", ".#.#.", "..#.."}, 8, 255, {"1.1.1", ".1.1.", "..1.."}},
    {"LeftRootLargerThanUpRight8", {"..#", "##."}, 8, 255, {"..1", "11."}},
    {"ChainOfMerges", {"#.#.#.#", "#.#.#.#", "#######"}, 4, 255, {"1.1.1.1", "1.1.1.1", "1111111"}},
    {"OtherValuesAreBackground255", {"#o#", "ooo", "#o#"}, 4, 255, {"1.2", "...", "3.4"}},
    {"OtherValuesAreBackground128", {"#o#", "ooo", "#o#"}, 4, 128, {".1.", "111", ".1."}},
    {"OtherValuesAreBackground128Diag", {"o#o", "#o#", "o#o"}, 8, 128, {"1.1", ".1.", "1.1"}},
    {"LastRowAndColumn", {"....", "..##", "..##"}, 4, 255, {"....", "..11", "..11"}},
    {"LastPixelAlone", {"#..", "...", "..#"}, 8, 255, {"1..", "...", "..2"}},
    {"SingleColumn", {"#", "#", ".", "#"}, 4, 255, {"1", "1", ".", "2"}},
};

// The case name becomes part of the test name, so it has to be unique in the list and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(RegionMask, RegionMaskLabelTest, ::testing::ValuesIn(kLabelCases),
                         [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

TEST(RegionMaskRelabelTest, SecondLabellingOfSameImageGivesSameResult)
{
    // Four 4-connected regions of 255: the top-left three pixels, the single pixel at (2, 0), the
    // right column with its foot at (3, 3), and the corner at (0, 3). The 'o' is background here.
    const Picture pic = MakePicture({"#.#.#", "##..#", "..o.#", "#..##"});
    RegionMask region;
    ASSERT_EQ(region.Init(pic.nWidth, pic.nHeight, 2048), 0);
    ASSERT_EQ(region.LabelRegion(pic.pixels.data(), 4, 255), 4);
    const std::vector<int> firstLabels = LabelsOf(region);
    const std::vector<Box> firstTable = TableOf(region);
    ASSERT_EQ(region.LabelRegion(pic.pixels.data(), 4, 255), 4);
    EXPECT_EQ(LabelsOf(region), firstLabels);
    EXPECT_EQ(TableOf(region), firstTable);
    ExpectIndexedTable(region);
}

TEST(RegionMaskRelabelTest, SecondLabellingClearsEarlierLabels)
{
    // The first picture sets all 12 labels to 1, so anything the second labelling failed to clear
    // would show up as an extra 1 among its dots.
    const Picture first = MakePicture({"####", "####", "####"});
    const Picture second = MakePicture({"....", ".#..", "...#"});
    RegionMask region;
    ASSERT_EQ(region.Init(4, 3, 2048), 0);
    ASSERT_EQ(region.LabelRegion(first.pixels.data(), 8, 255), 1);
    ASSERT_EQ(region.LabelRegion(second.pixels.data(), 4, 255), 2);
    EXPECT_EQ(LabelRows(region), (std::vector<std::string>{"....", ".1..", "...2"}));
    EXPECT_EQ(TableOf(region), (std::vector<Box>{{1, 1, 1, 1, 1}, {1, 3, 2, 3, 2}}));
    // Nothing to label: the count restarts at zero and the image is cleared.
    EXPECT_EQ(region.LabelRegion(first.pixels.data(), 4, 128), 0);
    EXPECT_EQ(region.m_nItemNum, 0);
    EXPECT_EQ(LabelsOf(region), std::vector<int>(12, 0));
}

// Isolated pixels at every even column of every even row.
Picture IsolatedPixels(int nWidth, int nHeight, int nCount)
{
    // The free column and row between the pixels keep them apart for 8-connection too, so nCount
    // pixels need exactly nCount labels. The caller has to provide enough rows; the index is not
    // checked.
    Picture pic;
    pic.nWidth = nWidth;
    pic.nHeight = nHeight;
    pic.pixels.assign(static_cast<size_t>(nWidth * nHeight), 0);
    for (int k = 0; k < nCount; ++k) {
        // A row holds (nWidth + 1) / 2 pixels. With a width of 128 that is 64, so k = 65 lands in
        // the second column of the second used row, at (2, 2).
        const int x = (k % ((nWidth + 1) / 2)) * 2;
        const int y = (k / ((nWidth + 1) / 2)) * 2;
        pic.pixels[static_cast<size_t>(y * nWidth + x)] = 255;
    }
    return pic;
}

struct LimitCase {
    const char* name;
    // The capacity given to Init. It can exceed nLimit: a table for 4000 records still stops at
    // 3072 labels.
    int nMaxItemNum;
    int nLimit;  // labels that may be opened
};

class RegionMaskLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RegionMaskLimitTest, LimitIsReachedButNotPassed)
{
    const LimitCase& c = GetParam();
    const int nWidth = 128;
    // Room for nLimit + 1 pixels at 64 per used row, rounded up, with two image rows for each used
    // one. For 2048 this is (2049 + 63) / 64 = 33 used rows and a height of 66; for 5 it is one
    // used row and a height of 2.
    const int nHeight = 2 * ((c.nLimit + 1 + 63) / 64);
    RegionMask region;
    ASSERT_EQ(region.Init(nWidth, nHeight, c.nMaxItemNum), 0);

    // One RegionMask serves all four labellings, so the last one also shows that a table left
    // behind by a failure can be used again. Connectivity must make no difference for isolated
    // pixels.
    for (int nConnect : {4, 8}) {
        const Picture atLimit = IsolatedPixels(nWidth, nHeight, c.nLimit);
        LogCapture log;
        EXPECT_EQ(region.LabelRegion(atLimit.pixels.data(), nConnect, 255), c.nLimit);
        EXPECT_EQ(log.Lines().size(), 0u) << log.Dump();
        ExpectIndexedTable(region);
    }
    for (int nConnect : {4, 8}) {
        const Picture overLimit = IsolatedPixels(nWidth, nHeight, c.nLimit + 1);
        LogCapture log;
        EXPECT_EQ(region.LabelRegion(overLimit.pixels.data(), nConnect, 255), -1);
        ASSERT_EQ(log.Lines().size(), 1u) << log.Dump();
        EXPECT_EQ(log.Lines()[0].level, LogLevel::Error);
        EXPECT_TRUE(IsReturnErrorOfCalcRegionItemOne(log.Lines()[0].text)) << log.Dump();
        // The label that could not be opened is not counted: the table stays full at nLimit
        // records.
        EXPECT_EQ(region.m_nItemNum, c.nLimit);
    }
}

const LimitCase kLimitCases[] = {
    {"Capacity2048", 2048, 2048},
    {"SmallCapacity", 5, 5},
    {"CapacityAboveHardLimit", 4000, 3072},
};

INSTANTIATE_TEST_SUITE_P(RegionMask, RegionMaskLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(RegionMaskLimitStateTest, FailureLeavesProvisionalTableAndLabels)
{
    const int nWidth = 128;
    const int nHeight = 66;
    // The first 2048 pixels fill the 32 even rows 0 to 62; number 2049 is at (0, 64) and finds the
    // table full.
    const Picture pic = IsolatedPixels(nWidth, nHeight, 2049);
    RegionMask region;
    ASSERT_EQ(region.Init(nWidth, nHeight, 2048), 0);
    LogCapture log;
    ASSERT_EQ(region.LabelRegion(pic.pixels.data(), 8, 255), -1);
    ASSERT_EQ(region.m_nItemNum, 2048);
    const std::vector<Box> table = TableOf(region);
    // Record k belongs to the k-th pixel in raster order. For k = 65 that is the pixel at (2, 2),
    // with nLabel 65 and image label 66.
    for (int k = 0; k < 2048; ++k) {
        const int x = (k % 64) * 2;
        const int y = (k / 64) * 2;
        ASSERT_EQ(table[static_cast<size_t>(k)], (Box{1, x, y, x, y})) << "record " << k;
        ASSERT_EQ(region.m_pItems[k].nLabel, k);
        ASSERT_EQ(region.m_pLabelImage[y * nWidth + x], k + 1);
    }
    // The pixel that found no free label, and everything after it, stays 0.
    for (int k = 64 * nWidth; k < nWidth * nHeight; ++k) {
        ASSERT_EQ(region.m_pLabelImage[k], 0) << "pixel " << k;
    }
}

// A comb of 2048 teeth joined at the bottom: 2048 provisional labels make one
// region. One more pixel below needs a 2049th label although only two regions
// would result.
TEST(RegionMaskLimitStateTest, LimitCountsProvisionalLabels)
{
    // An odd width puts a tooth at both ends: the even columns 0 to 4094 give 2048 teeth, exactly
    // the capacity passed to Init below.
    const int nWidth = 4095;
    const int nHeight = 4;
    Picture comb;
    comb.nWidth = nWidth;
    comb.nHeight = nHeight;
    comb.pixels.assign(static_cast<size_t>(nWidth * nHeight), 0);
    for (int x = 0; x < nWidth; ++x) {
        comb.pixels[static_cast<size_t>(x)] = (x % 2 == 0) ? 255 : 0;
        comb.pixels[static_cast<size_t>(nWidth + x)] = 255;
    }
    RegionMask region;
    ASSERT_EQ(region.Init(nWidth, nHeight, 2048), 0);
    // All 2048 labels are in use at the end of the first row, and the full second row merges them
    // into one region. Its area is 2048 + 4095 = 6143.
    ASSERT_EQ(region.LabelRegion(comb.pixels.data(), 4, 255), 1);
    EXPECT_EQ(TableOf(region), (std::vector<Box>{{2048 + nWidth, 0, 0, nWidth - 1, 1}}));

    // Row 2 is empty, so this pixel in row 3 touches nothing above and has to open a label of its
    // own. Merged labels are not given back, hence the failure.
    comb.pixels[static_cast<size_t>(3 * nWidth + 7)] = 255;
    LogCapture log;
    ASSERT_EQ(region.LabelRegion(comb.pixels.data(), 4, 255), -1);
    ASSERT_EQ(log.Lines().size(), 1u) << log.Dump();
    EXPECT_TRUE(IsReturnErrorOfCalcRegionItemOne(log.Lines()[0].text)) << log.Dump();
    ASSERT_EQ(region.m_nItemNum, 2048);
    // The first tooth's record holds the whole comb; the others link to it.
    EXPECT_EQ(TableOf(region)[0], (Box{2048 + nWidth, 0, 0, nWidth - 1, 1}));
    EXPECT_EQ(region.m_pItems[0].nLabel, 0);
    for (int k = 1; k < 2048; ++k) {
        // ~0 is the complement of index 0, the record that took over the tooth. Being negative, it
        // differs from the nLabel of a surviving record, which is its own index.
        ASSERT_EQ(region.m_pItems[k].nLabel, ~0) << "record " << k;
    }
    // Labels are not renumbered: each tooth keeps its provisional label.
    EXPECT_EQ(region.m_pLabelImage[2], 2);
    // The last tooth is at x = 4094, so its provisional label is 4094 / 2 + 1 = 2048, although its
    // pixels are already counted in record 0.
    EXPECT_EQ(region.m_pLabelImage[nWidth - 1], 2048);
}

struct InitErrorCase {
    int nWidth;
    int nHeight;
    int nMaxItemNum;
};

class RegionMaskInitErrorTest : public ::testing::TestWithParam<InitErrorCase> {};

// Covers more than sizes of zero or below: a negative table size and images too large to allocate
// are refused in the same way, with a message that names just width and height.
TEST_P(RegionMaskInitErrorTest, NonPositiveSizeIsRejected)
{
    const InitErrorCase& c = GetParam();
    RegionMask region;
    // Created before Init, unlike in the labelling tests, because here the message from Init
    // itself is under test.
    LogCapture log;
    EXPECT_EQ(region.Init(c.nWidth, c.nHeight, c.nMaxItemNum), -1);
    const std::string expected =
        "RegionMask rect[" + std::to_string(c.nWidth) + ", " + std::to_string(c.nHeight) + "] error!";
    EXPECT_EQ(log.Lines().size(), 1u) << log.Dump();
    EXPECT_TRUE(log.Has(LogLevel::Error, expected)) << log.Dump();
    EXPECT_EQ(region.m_pWorkBuffer, nullptr);
    EXPECT_EQ(region.m_nWidth, 0);
    EXPECT_EQ(region.m_nHeight, 0);

    // Without a buffer, labelling stops at the first check.
    const unsigned char pixel = 255;
    log.Clear();
    // A missing buffer or image returns 0, the same value as an image without regions, while -1
    // reports the label limit. The log line is what tells the first two apart.
    EXPECT_EQ(region.LabelRegion(&pixel, 8, 255), 0);
    ASSERT_EQ(log.WithPrefix("LabelRegion(").size(), 1u) << log.Dump();
    const std::string line = log.WithPrefix("LabelRegion(")[0];
    const std::string suffix = "), 'm_pLabelImage' is null pointer!";
    EXPECT_TRUE(line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
        << line;
}

INSTANTIATE_TEST_SUITE_P(RegionMask, RegionMaskInitErrorTest,
                         ::testing::Values(InitErrorCase{0, 0, 0}, InitErrorCase{-4, 3, 0},
                                           InitErrorCase{100, 100, -2000},
                                           // 32768 x 32768 labels take 2^31 bytes: past the 32-bit size.
                                           InitErrorCase{32768, 32768, 0}, InitErrorCase{65536, 65536, 2048}));

TEST(RegionMaskInitTest, SetsSizeAndLayout)
{
    RegionMask region;
    ASSERT_EQ(region.Init(7, 5, 100), 0);
    EXPECT_EQ(region.m_nWidth, 7);
    EXPECT_EQ(region.m_nHeight, 5);
    EXPECT_EQ(region.m_nItemNum, 0);
    EXPECT_EQ(region.m_nMaxItemNum, 100);
    EXPECT_EQ(static_cast<void*>(region.m_pItems), static_cast<void*>(region.m_pWorkBuffer));
    // One buffer holds both parts: the records at its start and the label image directly behind
    // them. The offset therefore depends on the table size given to Init, here 100 records.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(region.m_pLabelImage), region.m_pWorkBuffer + 100 * sizeof(RegionItem));
}

TEST(RegionMaskInitTest, NullImageIsRejected)
{
    RegionMask region;
    // Init has to succeed first, because without a buffer LabelRegion would stop at the check of
    // m_pLabelImage and never reach the one for pImage.
    ASSERT_EQ(region.Init(3, 3, 16), 0);
    LogCapture log;
    EXPECT_EQ(region.LabelRegion(nullptr, 8, 255), 0);
    ASSERT_EQ(log.Lines().size(), 1u) << log.Dump();
    const std::string line = log.Lines()[0].text;
    const std::string suffix = "), 'pImage' is null pointer!";
    EXPECT_EQ(line.compare(0, 12, "LabelRegion("), 0) << line;
    EXPECT_TRUE(line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
        << line;
}

// Random masks of 0, 128 and 255 against the flood-fill reference.
TEST(RegionMaskRandomTest, MatchesFloodFill)
{
    // A fixed seed and plain remainders instead of library distributions make the masks the same
    // on every platform, so a reported iteration number can be reproduced.
    std::mt19937 rng(20240611u);
    for (int iteration = 0; iteration < 600; ++iteration) {
        Picture pic;
        pic.nWidth = 1 + static_cast<int>(rng() % 14);
        pic.nHeight = 1 + static_cast<int>(rng() % 14);
        const unsigned int nDensity = 20 + rng() % 60;  // percent of non-zero pixels
        for (int k = 0; k < pic.nWidth * pic.nHeight; ++k) {
            const bool bSet = rng() % 100 < nDensity;
            pic.pixels.push_back(bSet ? ((rng() % 4 == 0) ? 128 : 255) : 0);
        }
        // The parity selects the connectivity and the remainder by 3 the value, so every six
        // iterations run through all four combinations of the two.
        const int nConnect = (iteration % 2 == 0) ? 8 : 4;
        const unsigned char nValue = (iteration % 3 == 0) ? 128 : 255;

        int nRegions = 0;
        const std::vector<int> expected = FloodFillLabels(pic, nConnect, nValue, nRegions);
        RegionMask region;
        // At most 14 x 14 = 196 pixels need a label, so the limit of 2048 is never reached and
        // each labelling has to succeed.
        ASSERT_EQ(region.Init(pic.nWidth, pic.nHeight, 2048), 0);
        ASSERT_EQ(region.LabelRegion(pic.pixels.data(), nConnect, nValue), nRegions) << "iteration " << iteration;
        ASSERT_EQ(region.m_nItemNum, nRegions);
        // The label images can be compared directly, without matching up regions, because both
        // sides number them by their first pixel in raster order.
        ASSERT_EQ(LabelsOf(region), expected) << "iteration " << iteration;
        ASSERT_EQ(TableOf(region), BoxesOf(expected, pic.nWidth, nRegions)) << "iteration " << iteration;
        for (int k = 0; k < nRegions; ++k) {
            ASSERT_EQ(region.m_pItems[k].nLabel, k) << "iteration " << iteration;
        }
    }
}

}  // namespace
