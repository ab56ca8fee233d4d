// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "support/log_capture.h"

namespace {

using Points = unsigned int[6];

// All six points coincide, so this contour encloses no pixel. It is the default for tests that
// pass their own contour to the call under test or need none.
const Points kNoPoints = {0, 0, 0, 0, 0, 0};

// One patch pixel in the byte order of m_pEyeYuv. Both chroma values are stored with 128 as
// neutral, so cr = 168 is an offset of 40. They are ints here, but SetPixel narrows them to bytes,
// so keep them in 0..255.
struct YuvPixel {
    int cb;
    int cr;
    int y;
};

// Both chroma offsets are 0, so the red chroma of this pixel is 0 and it serves as the background
// of the patches.
constexpr YuvPixel kGrey = {128, 128, 30};

// Owns one detector with its calibration and gives the tests pixel access to its planes. A test
// changes m_cal first if it needs to, then calls Build, then paints pixels, then runs a stage; the
// painting and plane helpers rely on the size and buffers that Build sets up.
class EyeMaskTest : public ::testing::Test {
protected:
    // The contour parameters are references to arrays of exactly six values, so a table of another
    // length does not compile.
    void Build(int w, int h, const Points& xs = kNoPoints, const Points& ys = kNoPoints)
    {
        m_width = w;
        m_height = h;
        m_detect = std::make_unique<RedeyeDetect>(w, h, xs, ys, m_cal.GetParam());
        // The planes are needed from here on, so Init has to come before the grey fill. ASSERT_EQ
        // returns from the enclosing function on failure, which is why Build is void.
        ASSERT_EQ(m_detect->Init(), 0);
        FillRect(0, 0, w, h, kGrey);
    }
    void SetPixel(int x, int y, const YuvPixel& p)
    {
        // Pixels are interleaved, three bytes each, in rows of m_width pixels without padding. In
        // a 40 wide patch, pixel (4, 15) starts at byte 3 * (15 * 40 + 4) = 1812.
        unsigned char* pPixel = m_detect->m_pEyeYuv + 3 * (static_cast<size_t>(y) * m_width + x);
        pPixel[0] = static_cast<unsigned char>(p.cb);
        pPixel[1] = static_cast<unsigned char>(p.cr);
        pPixel[2] = static_cast<unsigned char>(p.y);
    }
    // The rectangle is not clipped, so it must lie inside the patch. A zero width or height paints
    // nothing.
    void FillRect(int x0, int y0, int w, int h, const YuvPixel& p)
    {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                SetPixel(x, y, p);
            }
        }
    }
    // Widens the bytes to int, so a plane compares directly with the expected vectors and a
    // mismatch prints numbers instead of characters.
    std::vector<int> Plane(const unsigned char* pPlane) const
    {
        return std::vector<int>(pPlane, pPlane + static_cast<size_t>(m_width) * m_height);
    }
    // A plane of the patch size holding `inside` on the rectangle and `outside` elsewhere.
    std::vector<int> RectPlane(int x0, int y0, int w, int h, int inside, int outside = 0) const
    {
        std::vector<int> plane(static_cast<size_t>(m_width) * m_height, outside);
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                plane[static_cast<size_t>(y) * m_width + x] = inside;
            }
        }
        return plane;
    }

    // Declared before m_detect, so it is destroyed after it and the calibration outlives the
    // detector built from it.
    CalibrationData m_cal;
    std::unique_ptr<RedeyeDetect> m_detect;
    int m_width = 0;
    int m_height = 0;
};

// ---------------------------------------------------------------------------
// Red chroma image

struct ChromaCase {
    const char* name;
    // Runs on the fixture's calibration before Build, so the detector is constructed with the
    // changed values.
    void (*tweak)(RedeyeCalibParam&);
    std::vector<YuvPixel> pixels;  // one row
    std::vector<int> expected;
};

// Leaves the calibration as it is, so that every row has a function to call and the test needs no
// null check.
void Defaults(RedeyeCalibParam&) {}

// Expected values are those after the stretch, which depends on the strongest pixel of the row: a
// peak of 172 is raised to 200, a peak of 50 is doubled to 100, and peaks of 230 and 255 stay.
// Adding a pixel to a row can therefore change the values of its neighbours.
const ChromaCase kChromaCases[] = {
    // cb 0, cr 40 at luma 30: 1280 * 1000 / 29 = 44137 -> 172; a stronger pixel
    // (clamped to 255) keeps the stretch at 1; cb 10, cr 20 is outside the sector.
    {"WorkedValueUnstretched", Defaults, {{128, 168, 30}, {128, 208, 30}, kGrey, {138, 148, 30}}, {172, 255, 0, 0}},
    // (4, 10) and (-2, 5) lie on the sector's sides and are excluded; (4, 11)
    // gives 1280 * 291 / 29 = 12844 -> 50.
    {"SectorSidesExcluded", Defaults, {{132, 138, 30}, {126, 133, 30}, {132, 139, 30}, {128, 208, 30}}, {0, 0, 50, 255}},
    {"PeakBetween100And200BecomesTop", Defaults, {{128, 168, 30}, kGrey}, {200, 0}},
    // Strongest 50 (256 * 1450 / 29 = 12800) and 25: (200 v + 50) / 100.
    {"WeakPeakDoubled", Defaults, {{128, 186, 0}, {128, 157, 0}, kGrey}, {100, 50, 0}},
    // Strongest 230 (cb 3, cr 53: 1280 * 1337 / 29 = 59012): no stretch.
    {"StrongPeakKept", Defaults, {{131, 181, 30}, {128, 168, 30}, kGrey}, {230, 172, 0}},
    {"EqualRednessComponentsGiveZero", [](RedeyeCalibParam& p) { p.chromaVector2[0] = p.chromaVector2[1] = 7; },
     {{128, 168, 30}, {128, 208, 30}}, {0, 0}},
    {"NegativeRednessClampsToZero", [](RedeyeCalibParam& p) { p.chromaVector2[0] = 30; },
     {{128, 168, 30}, {128, 208, 30}}, {0, 0}},
    // Products far outside 32 (and 64) bits still clamp by their sign.
    {"HugeGainClampsHigh", [](RedeyeCalibParam& p) { p.chromaYcTable[30] = INT32_MAX; }, {{128, 168, 30}, kGrey},
     {255, 0}},
    {"HugeNegativeGainClampsLow", [](RedeyeCalibParam& p) { p.chromaYcTable[30] = INT32_MIN; },
     {{128, 168, 30}, {128, 168, 0}}, {0, 68}},
    {"HugeRednessVectorClampsHigh",
     [](RedeyeCalibParam& p) {
         // The product of gain, vector and the cr offset of 40 is about 2^67, beyond 64 bits,
         // while the quotient is still far above the byte range and has to clamp to 255.
         p.chromaYcTable[30] = INT32_MAX;
         p.chromaVector2[0] = 0;
         p.chromaVector2[1] = INT32_MAX;
     },
     {{128, 168, 30}, kGrey}, {255, 0}},
    {"HugeRednessVectorClampsLow",
     [](RedeyeCalibParam& p) {
         // With opposite extremes even the difference of the two components, 2^32 - 1, no longer
         // fits 32 bits. The negative gain makes the result negative, so it clamps to 0.
         p.chromaYcTable[30] = INT32_MIN;
         p.chromaVector2[0] = INT32_MIN;
         p.chromaVector2[1] = INT32_MAX;
     },
     {{128, 168, 30}, kGrey}, {0, 0}},
    {"HugeSectorVectors",
     [](RedeyeCalibParam& p) {
         // A cr offset of 40 times these components is about 2^36, so the sector test needs more
         // than 32 bits. The pixel still counts as inside, and its 172 is stretched to 200.
         p.chromaVector1[0] = INT32_MIN;
         p.chromaVector1[1] = INT32_MAX;
         p.chromaVector3[0] = INT32_MAX;
         p.chromaVector3[1] = INT32_MIN;
     },
     {{128, 168, 30}, kGrey}, {200, 0}},
};

class EyeMaskChromaTest : public EyeMaskTest, public ::testing::WithParamInterface<ChromaCase> {};

TEST_P(EyeMaskChromaTest, ChromaImage)
{
    const ChromaCase& c = GetParam();
    c.tweak(m_cal.GetParam());
    const int w = static_cast<int>(c.pixels.size());
    Build(w, 1);
    for (int x = 0; x < w; ++x) {
        SetPixel(x, 0, c.pixels[x]);
    }
    // No row expects 99, so a pixel that the call skips instead of setting to 0 shows up as a
    // mismatch.
    std::fill(m_detect->m_pEyeChroma, m_detect->m_pEyeChroma + w, 99);
    LogCapture log;
    m_detect->CalculateEyeChroma(m_detect->m_pEyeYuv, m_detect->m_pEyeChroma);
    EXPECT_EQ(Plane(m_detect->m_pEyeChroma), c.expected);
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

// The row name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EyeMaskChromaTest, ::testing::ValuesIn(kChromaCases),
                         [](const ::testing::TestParamInfo<ChromaCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Eye contour mask

// A hexagon with a horizontal top edge (row 2), a horizontal bottom edge
// (row 6), a left side at column 2 and a right side at column 8, clockwise.
const Points kBoxXs = {2, 5, 8, 8, 5, 2};
// Point k is (kBoxXs[k], kBoxYs[k]). Points 1 and 4 lie in the middle of the horizontal sides, so
// each of those sides consists of two edges.
const Points kBoxYs = {2, 2, 2, 6, 6, 6};

class EyeMaskContourTest : public EyeMaskTest {
protected:
    // Runs the contour step on a chroma plane of constant 9 and returns the mask. It also checks
    // that chroma survives where the mask is 1 and is cleared where it is 0. Build must have run,
    // but the points given to Build play no part here.
    std::vector<int> Contour(const Points& xs, const Points& ys)
    {
        std::fill(m_detect->m_pEyeChroma, m_detect->m_pEyeChroma + m_width * m_height, 9);
        Points xsCopy;
        Points ysCopy;
        // The call gets writable copies, so the shared const tables keep their values for the next
        // test.
        std::copy(xs, xs + 6, xsCopy);
        std::copy(ys, ys + 6, ysCopy);
        m_detect->OverlayCenterMask(m_detect->m_pEyeChroma, xsCopy, ysCopy, m_width, m_height);
        std::vector<int> mask = Plane(m_detect->m_pCenterMask);
        std::vector<int> chroma = Plane(m_detect->m_pEyeChroma);
        for (size_t i = 0; i < mask.size(); ++i) {
            EXPECT_EQ(chroma[i], 9 * mask[i]) << "pixel " << i;
        }
        return mask;
    }
};

// Left side and top edge inside, right side and bottom edge outside; the top
// edge counts from its left end up to, not including, its right end.
TEST_F(EyeMaskContourTest, EdgePixels)
{
    Build(11, 9);
    // Columns 2 to 7 and rows 2 to 5 are inside; column 8 and row 6 already belong to the outside.
    EXPECT_EQ(Contour(kBoxXs, kBoxYs), RectPlane(2, 2, 6, 4, 1));
}

TEST_F(EyeMaskContourTest, OrientationAndStartPointDoNotMatter)
{
    Build(11, 9);
    const Points reversedXs = {2, 5, 8, 8, 5, 2};
    const Points reversedYs = {6, 6, 6, 2, 2, 2};
    EXPECT_EQ(Contour(reversedXs, reversedYs), RectPlane(2, 2, 6, 4, 1));

    // A slanted eye shape in both orientations, starting at different points.
    const Points slantXs = {1, 4, 9, 10, 6, 2};
    const Points slantYs = {4, 1, 2, 5, 8, 7};
    // The same six corners walked the other way round, starting at (6, 8) instead of (1, 4).
    const Points backXs = {6, 10, 9, 4, 1, 2};
    const Points backYs = {8, 5, 2, 1, 4, 7};
    const std::vector<int> forward = Contour(slantXs, slantYs);
    EXPECT_EQ(Contour(backXs, backYs), forward);
    const int inside = static_cast<int>(std::count(forward.begin(), forward.end(), 1));
    // Two empty masks would also compare equal, so the shape must cover a fair number of pixels
    // for the comparison to mean anything.
    EXPECT_GT(inside, 20);
    EXPECT_EQ(forward[4 * 11 + 5], 1);  // the middle of the eye
    EXPECT_EQ(forward[0], 0);
}

TEST_F(EyeMaskContourTest, PointsOnOneRowGiveEmptyMask)
{
    Build(11, 9);
    const Points xs = {1, 3, 5, 9, 7, 2};
    const Points ys = {4, 4, 4, 4, 4, 4};
    // Every edge is horizontal and spans no rows, so no pixel has a crossing to count.
    EXPECT_EQ(Contour(xs, ys), std::vector<int>(99, 0));
}

TEST_F(EyeMaskContourTest, MissingInputChangesNothing)
{
    Build(11, 9);
    Points xs;
    Points ys;
    std::copy(kBoxXs, kBoxXs + 6, xs);
    std::copy(kBoxYs, kBoxYs + 6, ys);
    std::fill(m_detect->m_pEyeChroma, m_detect->m_pEyeChroma + 99, 9);
    // Contour masks hold 0 or 1, so 0xEE reveals any write. One argument at a time is then null,
    // or the height 0, and both planes must stay untouched.
    std::fill(m_detect->m_pCenterMask, m_detect->m_pCenterMask + 99, 0xEE);
    m_detect->OverlayCenterMask(nullptr, xs, ys, 11, 9);
    m_detect->OverlayCenterMask(m_detect->m_pEyeChroma, nullptr, ys, 11, 9);
    m_detect->OverlayCenterMask(m_detect->m_pEyeChroma, xs, nullptr, 11, 9);
    m_detect->OverlayCenterMask(m_detect->m_pEyeChroma, xs, ys, 11, 0);
    EXPECT_EQ(Plane(m_detect->m_pEyeChroma), std::vector<int>(99, 9));
    EXPECT_EQ(Plane(m_detect->m_pCenterMask), std::vector<int>(99, 0xEE));
}

// ---------------------------------------------------------------------------
// Thresholded eye mask

TEST_F(EyeMaskTest, MaskAboveThresholdAndMeans)
{
    Build(10, 10);
    unsigned char* pChroma = m_detect->m_pEyeChroma;
    std::fill(pChroma, pChroma + 100, 0);
    std::fill(pChroma + 20, pChroma + 50, 100);  // 30 pixels of 100
    std::fill(pChroma + 60, pChroma + 80, 200);  // 20 pixels of 200
    std::fill(m_detect->m_pEyeMask, m_detect->m_pEyeMask + 100, 7);
    m_detect->m_nRedEyeFlag = 1;
    EXPECT_EQ(m_detect->CalculateEyeMask(m_detect->m_pEyeMask, pChroma, 10, 10), 0);
    // Rows 6 and 7 hold the 200s. The rows of 100 stay out, so the threshold is at least 100 and
    // the comparison with it is strict.
    EXPECT_EQ(Plane(m_detect->m_pEyeMask), RectPlane(0, 6, 10, 2, 255));
    EXPECT_EQ(m_detect->m_nInChroma, 200);
    // The mean covers all 80 pixels outside the mask, the zeros included: 30 * 100 / 80 = 37 after
    // truncation.
    EXPECT_EQ(m_detect->m_nOutChroma, 3000 / 80);
    EXPECT_EQ(m_detect->m_nRedEyeFlag, 1);
}

TEST_F(EyeMaskTest, NoPixelAboveThresholdStops)
{
    Build(10, 10);
    for (int value : {0, 1, 120, 255}) {
        std::fill(m_detect->m_pEyeChroma, m_detect->m_pEyeChroma + 100, value);
        // Set again for each value, because the failing call clears it.
        m_detect->m_nRedEyeFlag = 1;
        EXPECT_EQ(m_detect->CalculateEyeMask(m_detect->m_pEyeMask, m_detect->m_pEyeChroma, 10, 10), -1) << value;
        EXPECT_EQ(m_detect->m_nRedEyeFlag, 0);
        EXPECT_EQ(Plane(m_detect->m_pEyeMask), std::vector<int>(100, 0));
    }
    m_detect->m_nRedEyeFlag = 1;
    EXPECT_EQ(m_detect->CalculateEyeMask(m_detect->m_pEyeMask, m_detect->m_pEyeChroma, 10, 0), -1);
    EXPECT_EQ(m_detect->m_nRedEyeFlag, 0);
}

// ---------------------------------------------------------------------------
// Stage 1 as a whole

// The eye contour used below: a hexagon around most of a 40 x 30 patch.
const Points kEyeXs = {4, 20, 36, 36, 20, 4};
const Points kEyeYs = {3, 2, 3, 27, 28, 27};
// The ring (x 12..27, y 7..22) around the core (x 16..23, y 11..18).
constexpr YuvPixel kCore = {128, 168, 30};      // chroma 172 -> 200
constexpr YuvPixel kWeakRing = {128, 148, 30};  // chroma 86 -> 100
constexpr YuvPixel kNearRing = {128, 166, 30};  // chroma 163 -> 190

class EyeMaskInitTest : public EyeMaskTest {
protected:
    // Paints the ring first and the core over its middle, which leaves 256 - 64 = 192 ring pixels.
    // The radius starts at 7 so that a reset to 0 by InitMask can be seen.
    void BuildEye(const YuvPixel& ring, const Points& ys = kEyeYs)
    {
        Build(40, 30, kEyeXs, ys);
        FillRect(12, 7, 16, 16, ring);
        FillRect(16, 11, 8, 8, kCore);
        m_detect->m_nRadius = 7;
    }
};

TEST_F(EyeMaskInitTest, BuildsMaskOfRedCore)
{
    BuildEye(kWeakRing);
    FillRect(18, 13, 3, 3, kGrey);  // a dark 3 x 3 hole in the core, filled by the 5 x 5 closing
    LogCapture log;
    EXPECT_EQ(m_detect->InitMask(), 1);
    EXPECT_EQ(m_detect->m_nRedEyeFlag, 1);
    EXPECT_EQ(m_detect->m_nRadius, 0);
    // The ring is not grown into: its chroma is far from the core's.
    EXPECT_EQ(Plane(m_detect->m_pEyeMask), RectPlane(16, 11, 8, 8, 255));
    // The hole is expected at 200 as well, because the closing works on the chroma plane itself
    // and not just on the mask.
    std::vector<int> chroma = RectPlane(12, 7, 16, 16, 100);
    for (int y = 11; y < 19; ++y) {
        std::fill(chroma.begin() + y * 40 + 16, chroma.begin() + y * 40 + 24, 200);
    }
    EXPECT_EQ(Plane(m_detect->m_pEyeChroma), chroma);
    EXPECT_EQ(m_detect->m_nInChroma, 200);
    EXPECT_EQ(m_detect->m_nOutChroma, 192 * 100 / (1200 - 64));
    const std::vector<int> contour = Plane(m_detect->m_pCenterMask);
    EXPECT_EQ(contour[15 * 40 + 4], 1);
    EXPECT_EQ(contour[15 * 40 + 36], 0);
    EXPECT_EQ(contour[0], 0);
    // 480000 is 64 * 192 * (200 - 100)^2 / 256, the spread between core and ring. Only the 256
    // non-zero pixels enter it; the zero background is left out.
    EXPECT_TRUE(log.Has(LogLevel::Debug, "otsuThrd=100, max_dist=480000, targetCnt=64")) << log.Dump();
    // The average is again over the non-zero pixels: (64 * 200 + 192 * 100) / 256 = 125.
    EXPECT_TRUE(log.Has(LogLevel::Debug, "mint=100, maxt=200, avgThrd=125, count=256, bestt=100")) << log.Dump();
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
}

// A ring just below the threshold but close in colour to the core is taken
// into the mask by the region growing.
TEST_F(EyeMaskInitTest, GrowsIntoSimilarRedRing)
{
    BuildEye(kNearRing);
    LogCapture log;
    EXPECT_EQ(m_detect->InitMask(), 1);
    EXPECT_TRUE(log.Has(LogLevel::Debug, "mint=190, maxt=200, avgThrd=192, count=256, bestt=190")) << log.Dump();
    EXPECT_EQ(m_detect->m_nInChroma, 200);
    // Both means still describe the mask before growing: the 192 ring pixels count as outside,
    // although the final mask contains them.
    EXPECT_EQ(m_detect->m_nOutChroma, 192 * 190 / (1200 - 64));
    EXPECT_EQ(Plane(m_detect->m_pEyeMask), RectPlane(12, 7, 16, 16, 255));
}

TEST_F(EyeMaskInitTest, StopsWithoutSplit)
{
    struct Case {
        const char* name;
        YuvPixel patch;
        // A null pointer selects the eye patch with the flat contour below instead of a constant
        // patch.
        const unsigned int* ys;
    } const kCases[] = {
        {"constant grey", kGrey, kEyeYs},
        {"constant red", kCore, kEyeYs},
        {"contour on one row", kCore, nullptr},
    };
    const Points flatYs = {15, 15, 15, 15, 15, 15};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.ys == nullptr) {
            BuildEye(kWeakRing, flatYs);
        } else {
            Build(40, 30, kEyeXs, kEyeYs);
            FillRect(0, 0, 40, 30, c.patch);
        }
        LogCapture log;
        EXPECT_EQ(m_detect->InitMask(), 0);
        EXPECT_EQ(m_detect->m_nRedEyeFlag, 0);
        // Finding no split is an ordinary outcome, so it ends the stage without an error message.
        EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
        if (c.ys == nullptr) {
            EXPECT_EQ(Plane(m_detect->m_pCenterMask), std::vector<int>(1200, 0));
            EXPECT_EQ(Plane(m_detect->m_pEyeChroma), std::vector<int>(1200, 0));
        }
    }
}

TEST_F(EyeMaskInitTest, MissingWorkingMemoryStops)
{
    // Built directly and not through Build, because Build calls Init and the working planes would
    // then exist.
    RedeyeDetect detect(40, 30, kEyeXs, kEyeYs, m_cal.GetParam());
    LogCapture log;
    EXPECT_EQ(detect.InitMask(), 0);
    EXPECT_EQ(detect.m_nRedEyeFlag, 0);
    EXPECT_TRUE(log.Has(LogLevel::Error, "InitMask fail! has null ptr")) << log.Dump();
}

struct SizeCase {
    int w;
    int h;
    const char* message;  // nullptr: accepted
};

// The limit is on the area, 65536 pixels, and not on a side: 256 x 256 and 65536 x 1 just fit,
// while 257 x 256 = 65792 does not. An empty patch is refused too.
const SizeCase kSizeCases[] = {
    {256, 256, nullptr},
    {65536, 1, nullptr},
    {1, 1, nullptr},
    {65537, 1, "InitMask fail! unsupport rect size (65537, 1)!"},
    {1, 65537, "InitMask fail! unsupport rect size (1, 65537)!"},
    {257, 256, "InitMask fail! unsupport rect size (257, 256)!"},
    {0, 10, "InitMask fail! unsupport rect size (0, 10)!"},
};

class EyeMaskSizeTest : public EyeMaskTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EyeMaskSizeTest, PatchSizeLimit)
{
    const SizeCase& c = GetParam();
    Build(c.w, c.h);
    // Tells the two outcomes apart: an accepted size resets the radius to 0, a refused one returns
    // before the reset and leaves 7.
    m_detect->m_nRadius = 7;
    LogCapture log;
    EXPECT_EQ(m_detect->InitMask(), 0);  // a grey patch stops the stage in any case
    EXPECT_EQ(m_detect->m_nRedEyeFlag, 0);
    if (c.message == nullptr) {
        EXPECT_EQ(m_detect->m_nRadius, 0);
        EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
    } else {
        EXPECT_EQ(m_detect->m_nRadius, 7);
        EXPECT_TRUE(log.Has(LogLevel::Error, c.message)) << log.Dump();
        EXPECT_EQ(log.Lines().size(), 1u) << log.Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EyeMaskSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

}  // namespace
