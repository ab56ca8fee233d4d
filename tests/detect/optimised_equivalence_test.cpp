// The fast forms of the detector's routines, the region tools and the patch
// exchange against their straightforward forms, on many random inputs (images
// that reach all four edges, extreme sizes and calibration values): every
// reference below is the plain loop the fast form replaces, and both must
// leave the same bytes, members, results and log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "region/grow_points.h"
#include "region/region_grow.h"
#include "reference/plain_forms.h"
#include "region/region_mask.h"
#include "remove/frame_span.h"
#include "remove/redeye_remove.h"
#include "support/frame.h"
#include "support/log_capture.h"
#include "support/synthetic_eye.h"

namespace {

using Bytes = std::vector<unsigned char>;

const unsigned int kNoPoints[6] = {0, 0, 0, 0, 0, 0};
constexpr int kRounds = 300;

int Uniform(std::mt19937& rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// A w x h image: a background, random rectangles (often cut by an image
// edge) and random specks, drawn from a few values or from all of them.
Bytes RandomImage(std::mt19937& rng, int w, int h, const std::vector<int>& values = {})
{
    auto value = [&]() {
        return values.empty() ? Uniform(rng, 0, 255) : values[Uniform(rng, 0, static_cast<int>(values.size()) - 1)];
    };
    Bytes image(static_cast<size_t>(w) * h, static_cast<unsigned char>(Uniform(rng, 0, 3) == 0 ? value() : 0));
    const int rects = Uniform(rng, 0, 6);
    for (int k = 0; k < rects; ++k) {
        const int x0 = Uniform(rng, -w / 2, w - 1);
        const int y0 = Uniform(rng, -h / 2, h - 1);
        const int x1 = Uniform(rng, x0, x0 + w);
        const int y1 = Uniform(rng, y0, y0 + h);
        const unsigned char v = static_cast<unsigned char>(value());
        for (int y = std::max(y0, 0); y <= std::min(y1, h - 1); ++y) {
            for (int x = std::max(x0, 0); x <= std::min(x1, w - 1); ++x) {
                image[static_cast<size_t>(y) * w + x] = v;
            }
        }
    }
    const int specks = Uniform(rng, 0, w * h / 4 + 1);
    for (int k = 0; k < specks; ++k) {
        image[static_cast<size_t>(Uniform(rng, 0, w * h - 1))] = static_cast<unsigned char>(value());
    }
    return image;
}

struct Size {
    int width;
    int height;
};

// Mostly small sizes, with single rows and columns among them.
Size RandomSize(std::mt19937& rng, int nMax = 40)
{
    switch (Uniform(rng, 0, 5)) {
        case 0: return {1, Uniform(rng, 1, nMax)};
        case 1: return {Uniform(rng, 1, nMax), 1};
        default: return {Uniform(rng, 1, nMax), Uniform(rng, 1, nMax)};
    }
}

// A detector of the given size whose working memory holds the images.
struct Detector {
    Detector(int w, int h, const RedeyeCalibParam& param) : detect(w, h, kNoPoints, kNoPoints, param)
    {
        EXPECT_EQ(detect.Init(), 0);
    }
    RedeyeDetect detect;
};

// ---------------------------------------------------------------------------
// Opening and closing: the direct r x r scans.

void ReferenceMorphology(bool bOpen, unsigned char* pImage, unsigned char* pTemp, int w, int h, int nSize)
{
    if (bOpen) {
        plain::RegionOpen(pImage, pTemp, w, h, nSize);
    } else {
        plain::RegionClose(pImage, pTemp, w, h, nSize);
    }
}

TEST(OptimisedEquivalenceTest, OpeningAndClosingMatchTheDirectScans)
{
    std::mt19937 rng(901);
    CalibrationData cal;
    RedeyeDetect detect(1, 1, kNoPoints, kNoPoints, cal.GetParam());
    const int kWindows[] = {-3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 16, 17, 31, 64, 100, INT_MAX - 1, INT_MAX};
    for (int round = 0; round < 4 * kRounds; ++round) {
        const Size s = RandomSize(rng);
        const Bytes input = RandomImage(rng, s.width, s.height, (round % 2 == 0) ? std::vector<int>{0, 255}
                                                                                 : std::vector<int>{});
        const int nSize = kWindows[Uniform(rng, 0, sizeof(kWindows) / sizeof(kWindows[0]) - 1)];
        const size_t n = input.size();
        for (bool bOpen : {true, false}) {
            Bytes image = input;
            Bytes expected = input;
            // The scratch area holds both passes; a guard after it stays untouched.
            Bytes temp(2 * n + 16, 0xA5);
            Bytes expectedTemp = temp;
            if (bOpen) {
                detect.RegionOpen(image.data(), temp.data(), s.width, s.height, nSize);
            } else {
                detect.RegionClose(image.data(), temp.data(), s.width, s.height, nSize);
            }
            ReferenceMorphology(bOpen, expected.data(), expectedTemp.data(), s.width, s.height, nSize);
            ASSERT_EQ(image, expected) << (bOpen ? "open " : "close ") << s.width << " x " << s.height << " size "
                                       << nSize;
            ASSERT_EQ(temp, expectedTemp) << (bOpen ? "open " : "close ") << s.width << " x " << s.height;
        }
    }
}

// A window near INT_MAX acts as the whole image and costs a few passes, not
// one pass per window pixel: a full-size patch finishes at once.
TEST(OptimisedEquivalenceTest, HugeWindowsOnAFullPatchEqualTheImageWideWindow)
{
    std::mt19937 rng(902);
    CalibrationData cal;
    RedeyeDetect detect(1, 1, kNoPoints, kNoPoints, cal.GetParam());
    const int w = 256;
    const int h = 256;
    const Bytes input = RandomImage(rng, w, h);
    for (bool bOpen : {true, false}) {
        Bytes huge = input;
        Bytes whole = input;
        Bytes temp(2 * input.size());
        if (bOpen) {
            detect.RegionOpen(huge.data(), temp.data(), w, h, INT_MAX);
            detect.RegionOpen(whole.data(), temp.data(), w, h, 2 * w);
        } else {
            detect.RegionClose(huge.data(), temp.data(), w, h, INT_MAX);
            detect.RegionClose(whole.data(), temp.data(), w, h, 2 * w);
        }
        EXPECT_EQ(huge, whole);
    }
}

// ---------------------------------------------------------------------------
// Threshold selection: the histogram loop and the Otsu search that sums both
// classes for every level.

TEST(OptimisedEquivalenceTest, OtsuSearchMatchesTheFullClassSums)
{
    std::mt19937 rng(903);
    CalibrationData cal;
    RedeyeDetect detect(1, 1, kNoPoints, kNoPoints, cal.GetParam());
    for (int round = 0; round < 4 * kRounds; ++round) {
        unsigned int hist[256] = {};
        const int mint = Uniform(rng, 0, 255);
        const int maxt = Uniform(rng, mint, 255);
        const int filled = Uniform(rng, 0, 3);
        for (int v = mint; v <= maxt; ++v) {
            // Sparse or dense; counts from 1 up to far beyond one patch.
            if (filled == 3 || Uniform(rng, 0, 3) < filled || v == mint || v == maxt) {
                hist[v] = static_cast<unsigned int>(Uniform(rng, 0, (round % 5 == 0) ? 1 << 24 : 300));
            }
        }
        // The threshold selection always hands over a histogram whose ends are
        // not empty; called directly, the search may get empty ends too, or a
        // single filled level between them.
        if (round % 4 != 0) {
            hist[mint] = std::max(hist[mint], 1u);
            hist[maxt] = std::max(hist[maxt], 1u);
        } else if (round % 8 == 0 && maxt - mint >= 2) {
            std::fill(hist, hist + 256, 0u);
            hist[Uniform(rng, mint + 1, maxt - 1)] = static_cast<unsigned int>(Uniform(rng, 1, 99));
        }
        const int start = Uniform(rng, -5, 260);
        int otsu = start;
        int expectedOtsu = start;
        LogCapture log;
        const int result = detect.CalOtsuThrd(mint, maxt, hist, otsu);
        const int expected = plain::CalOtsuThrd(mint, maxt, hist, expectedOtsu);
        ASSERT_EQ(result, expected) << mint << ".." << maxt;
        ASSERT_EQ(otsu, expectedOtsu) << mint << ".." << maxt;
        ASSERT_EQ(log.Lines().size(), 2u);
        EXPECT_EQ(log.Lines()[0].text, log.Lines()[1].text);
        EXPECT_EQ(log.Lines()[1].text.rfind("otsuThrd=" + std::to_string(expectedOtsu) + ", max_dist=", 0), 0u);
    }
}

// GetBestThreshold against the reference: the same threshold and the same
// log lines, the search's, then the blend's.
void ExpectBestThresholdOfReference(RedeyeDetect& detect, const Bytes& image, Size s)
{
    LogCapture log;
    const int result = detect.GetBestThreshold(image.data(), s.width, s.height);
    const std::vector<LogLine> lines = log.Lines();
    log.Clear();
    const int expected = plain::GetBestThreshold(detect, image.data(), s.width, s.height);
    ASSERT_EQ(result, expected) << s.width << " x " << s.height;
    const std::vector<LogLine> expectedLines = log.Lines();
    ASSERT_EQ(lines.size(), expectedLines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expectedLines[i].text);
    }
}

TEST(OptimisedEquivalenceTest, BestThresholdMatchesThePlainHistogram)
{
    std::mt19937 rng(904);
    CalibrationData cal;
    RedeyeDetect detect(1, 1, kNoPoints, kNoPoints, cal.GetParam());
    for (int round = 0; round < kRounds; ++round) {
        const Size s = (round % 50 == 0) ? Size{300, 300} : RandomSize(rng, 120);
        const Bytes image = RandomImage(rng, s.width, s.height);
        ASSERT_NO_FATAL_FAILURE(ExpectBestThresholdOfReference(detect, image, s));
    }
}

// The word-wise histogram on every size up to the largest patch, with the
// last bytes after whole words, sparse images and images without zeros.
TEST(OptimisedEquivalenceTest, BestThresholdOfAnySizeMatchesThePlainHistogram)
{
    std::mt19937 rng(916);
    CalibrationData cal;
    RedeyeDetect detect(1, 1, kNoPoints, kNoPoints, cal.GetParam());
    for (int round = 0; round < kRounds; ++round) {
        const Size s = (round % 10 == 0) ? Size{256, 256} : Size{Uniform(rng, 1, 256), Uniform(rng, 1, 256)};
        Bytes image = RandomImage(rng, s.width, s.height);
        if (round % 3 == 0) {
            for (unsigned char& v : image) {
                v = static_cast<unsigned char>((Uniform(rng, 0, 40) == 0) ? Uniform(rng, 1, 255) : 0);
            }
        } else if (round % 3 == 1) {
            for (unsigned char& v : image) {
                v = static_cast<unsigned char>(std::max<int>(v, 1));
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectBestThresholdOfReference(detect, image, s));
    }
}

// ---------------------------------------------------------------------------
// Stage 1: red chroma image, contour mask, thresholded mask.

int32_t RandomCalibrationValue(std::mt19937& rng)
{
    switch (Uniform(rng, 0, 5)) {
        case 0: return INT32_MIN + Uniform(rng, 0, 2);
        case 1: return INT32_MAX - Uniform(rng, 0, 2);
        case 2: return Uniform(rng, -70000, 70000);
        default: return Uniform(rng, -40, 40);
    }
}

TEST(OptimisedEquivalenceTest, EyeChromaMatchesTheDividingForm)
{
    std::mt19937 rng(905);
    for (int round = 0; round < kRounds; ++round) {
        CalibrationData cal;
        RedeyeCalibParam& param = cal.GetParam();
        if (round % 3 != 0) {
            // Extreme vectors and gains as well as the defaults.
            for (int32_t* v : {&param.chromaVector1[0], &param.chromaVector1[1], &param.chromaVector2[0],
                               &param.chromaVector2[1], &param.chromaVector3[0], &param.chromaVector3[1]}) {
                *v = RandomCalibrationValue(rng);
            }
            if (round % 7 == 0) {
                param.chromaVector2[1] = param.chromaVector2[0];
            }
            for (int32_t& gain : param.chromaYcTable) {
                gain = (round % 2 == 0) ? RandomCalibrationValue(rng) : Uniform(rng, 0, 3000);
            }
        } else if (round % 2 == 0) {
            // With the default vectors (divisor 29), gains that are multiples
            // of 256 x 29 make every product land exactly on a byte boundary.
            for (int32_t& gain : param.chromaYcTable) {
                gain = 7424 * Uniform(rng, 0, 3);
            }
        }
        const Size s = RandomSize(rng, 80);
        Detector d(s.width, s.height, param);
        const Bytes patch = RandomImage(rng, 3 * s.width, s.height);
        Bytes chroma(patch.size() / 3, 0x5A);
        Bytes expected(patch.size() / 3);
        d.detect.CalculateEyeChroma(patch.data(), chroma.data());
        plain::CalculateEyeChroma(d.detect, patch.data(), expected.data());
        ASSERT_EQ(chroma, expected) << "round " << round;
    }
}

// Products on and next to every byte boundary of the redness: with
// chromaVector2 = (0, d) the product is gain x d x cr against the divisor d,
// and gains of 256 j - 1, 256 j and 256 j + 1 put it on either side of
// 256 v d and of the clamp at 65536 d. For d = 49 and 103 a double estimate
// of the quotient falls just short of the exact multiples.
TEST(OptimisedEquivalenceTest, EyeChromaAtTheByteBoundaries)
{
    for (int divisor : {1, 49, 103}) {
        CalibrationData cal;
        RedeyeCalibParam& param = cal.GetParam();
        param.chromaVector2[0] = 0;
        param.chromaVector2[1] = divisor;
        for (int l = 0; l < 256; ++l) {
            param.chromaYcTable[l] = 256 * (l % 64) + (l / 64) - 1;
        }
        const int w = 256;
        const int h = 127;
        Detector d(w, h, param);
        Bytes patch(static_cast<size_t>(3 * w * h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                unsigned char* px = &patch[3 * (static_cast<size_t>(y) * w + x)];
                px[0] = 128;                                  // cb 0
                px[1] = static_cast<unsigned char>(129 + y);  // cr 1 .. 127
                px[2] = static_cast<unsigned char>(x);
            }
        }
        Bytes chroma(static_cast<size_t>(w) * h);
        Bytes expected(chroma.size());
        d.detect.CalculateEyeChroma(patch.data(), chroma.data());
        plain::CalculateEyeChroma(d.detect, patch.data(), expected.data());
        EXPECT_EQ(chroma, expected) << "divisor " << divisor;
    }
}

// Patches as the crop makes them: each 2 x 2 block of frame pixels (at a
// random offset) shares one chroma pair, the luma is free. Rows then repeat
// the pairs of the row above, pairs come in runs, and a row may hold more
// sector runs than are kept for the next row.
TEST(OptimisedEquivalenceTest, EyeChromaOfBlockPatchesMatchesTheDividingForm)
{
    std::mt19937 rng(913);
    for (int round = 0; round < kRounds; ++round) {
        CalibrationData cal;
        RedeyeCalibParam& param = cal.GetParam();
        if (round % 4 == 1) {
            for (int32_t* v : {&param.chromaVector1[0], &param.chromaVector1[1], &param.chromaVector2[0],
                               &param.chromaVector2[1], &param.chromaVector3[0], &param.chromaVector3[1]}) {
                *v = RandomCalibrationValue(rng);
            }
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
        Detector d(s.width, s.height, param);
        Bytes chroma(static_cast<size_t>(s.width) * s.height, 0x5A);
        Bytes expected(chroma.size());
        d.detect.CalculateEyeChroma(patch.data(), chroma.data());
        plain::CalculateEyeChroma(d.detect, patch.data(), expected.data());
        ASSERT_EQ(chroma, expected) << "round " << round << ", " << s.width << " x " << s.height;
    }
}

// OverlayCenterMask on a random chroma image against the per-pixel crossing
// count: the contour mask, and the chroma cleared outside.
void ExpectContourMaskOfCrossings(RedeyeDetect& detect, std::mt19937& rng, Size s, unsigned int (&px)[6],
                                  unsigned int (&py)[6], int round)
{
    Bytes chroma = RandomImage(rng, s.width, s.height);
    Bytes expected = chroma;
    detect.OverlayCenterMask(chroma.data(), px, py, s.width, s.height);
    const Bytes mask(detect.m_pCenterMask, detect.m_pCenterMask + chroma.size());
    std::fill(detect.m_pCenterMask, detect.m_pCenterMask + chroma.size(), 0x5A);
    plain::OverlayCenterMask(detect, expected.data(), px, py, s.width, s.height);
    ASSERT_EQ(mask, Bytes(detect.m_pCenterMask, detect.m_pCenterMask + chroma.size())) << "round " << round;
    ASSERT_EQ(chroma, expected) << "round " << round;
}

TEST(OptimisedEquivalenceTest, ContourMaskMatchesThePerPixelCrossingCount)
{
    std::mt19937 rng(906);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 70);
        Detector d(s.width, s.height, cal.GetParam());
        unsigned int px[6];
        unsigned int py[6];
        for (int k = 0; k < 6; ++k) {
            // On and inside the patch edges mostly; now and then far outside,
            // where the 32-bit products wrap.
            const bool wild = Uniform(rng, 0, 9) == 0;
            px[k] = wild ? static_cast<unsigned int>(rng()) : static_cast<unsigned int>(Uniform(rng, 0, s.width));
            py[k] = wild ? static_cast<unsigned int>(rng()) : static_cast<unsigned int>(Uniform(rng, 0, s.height));
        }
        if (round % 5 == 0) {
            py[1] = py[2] = py[0];  // a horizontal edge
        }
        ASSERT_NO_FATAL_FAILURE(ExpectContourMaskOfCrossings(d.detect, rng, s, px, py, round));
    }
}

// Contour points around the limits of 32-bit products: rows where an edge's
// products keep in range (the mask by prefixes) and rows where they wrap
// (pixel by pixel), in one patch; on wide and tall patches too.
TEST(OptimisedEquivalenceTest, ContourMaskNearTheWrapLimitMatchesThePerPixelCrossingCount)
{
    std::mt19937 rng(914);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = (round % 3 == 0) ? Size{Uniform(rng, 1, 600), Uniform(rng, 1, 100)} : RandomSize(rng, 70);
        Detector d(s.width, s.height, cal.GetParam());
        unsigned int px[6];
        unsigned int py[6];
        for (int k = 0; k < 6; ++k) {
            // Coordinates whose differences times a row or column near 2^31
            // wrap or just do not.
            const int64_t far = (int64_t{1} << Uniform(rng, 10, 31)) + Uniform(rng, -3, 3);
            const int64_t base[3] = {Uniform(rng, -2, s.width + 2), far, -far};
            const int64_t baseY[3] = {Uniform(rng, -2, s.height + 2), far, -far};
            px[k] = static_cast<unsigned int>(base[Uniform(rng, 0, 4) == 0 ? Uniform(rng, 1, 2) : 0]);
            py[k] = static_cast<unsigned int>(baseY[Uniform(rng, 0, 4) == 0 ? Uniform(rng, 1, 2) : 0]);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectContourMaskOfCrossings(d.detect, rng, s, px, py, round));
    }
}

// CalculateEyeMask against the plain form: the mask, the result and the members.
void ExpectEyeMaskOfPlainForm(const Bytes& chroma, Size s, const RedeyeCalibParam& param, int round)
{
    Detector fast(s.width, s.height, param);
    Detector plain(s.width, s.height, param);
    Bytes mask(chroma.size(), 0x33);
    Bytes expected = mask;
    fast.detect.m_nRedEyeFlag = 1;
    plain.detect.m_nRedEyeFlag = 1;
    const int result = fast.detect.CalculateEyeMask(mask.data(), chroma.data(), s.width, s.height);
    ASSERT_EQ(result, plain::CalculateEyeMask(plain.detect, expected.data(), chroma.data(), s.width, s.height));
    ASSERT_EQ(mask, expected) << "round " << round;
    EXPECT_EQ(fast.detect.m_nRedEyeFlag, plain.detect.m_nRedEyeFlag);
    EXPECT_EQ(fast.detect.m_nInChroma, plain.detect.m_nInChroma);
    EXPECT_EQ(fast.detect.m_nOutChroma, plain.detect.m_nOutChroma);
}

// RecalculateEyeMask against the plain form.
void ExpectRegionMaskOfPlainForm(const Bytes& chroma, const std::vector<unsigned short>& labels, Size s,
                                 const RedeyeCalibParam& param, int index, int round)
{
    Detector fast(s.width, s.height, param);
    Detector plain(s.width, s.height, param);
    for (Detector* d : {&fast, &plain}) {
        std::copy(chroma.begin(), chroma.end(), d->detect.m_pEyeChroma);
    }
    fast.detect.RecalculateEyeMask(labels.data(), index);
    plain::RecalculateEyeMask(plain.detect, labels.data(), index);
    ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + chroma.size(), plain.detect.m_pEyeMask))
        << "round " << round;
    EXPECT_EQ(fast.detect.m_nInChroma, plain.detect.m_nInChroma);
    EXPECT_EQ(fast.detect.m_nOutChroma, plain.detect.m_nOutChroma);
}

TEST(OptimisedEquivalenceTest, ThresholdedMaskMatchesThePlainLoop)
{
    std::mt19937 rng(907);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 80);
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        ASSERT_NO_FATAL_FAILURE(ExpectEyeMaskOfPlainForm(chroma, s, cal.GetParam(), round));
    }
}

// Large patches, dense and saturated ones among them (the partial sums of
// the whole-image pass at their limits), and masks that start non-zero.
TEST(OptimisedEquivalenceTest, ThresholdedMaskOfLargePatchesMatchesThePlainLoop)
{
    std::mt19937 rng(915);
    CalibrationData cal;
    for (int round = 0; round < 60; ++round) {
        const Size s = (round % 4 == 0) ? Size{256, 256} : Size{Uniform(rng, 1, 300), Uniform(rng, 1, 200)};
        Bytes chroma = RandomImage(rng, s.width, s.height, (round % 3 == 0) ? std::vector<int>{254, 255} : std::vector<int>{});
        if (round % 5 == 0) {
            std::fill(chroma.begin(), chroma.end(), static_cast<unsigned char>(255));
            chroma[static_cast<size_t>(Uniform(rng, 0, static_cast<int>(chroma.size()) - 1))] = 1;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectEyeMaskOfPlainForm(chroma, s, cal.GetParam(), round));
    }
}

// ---------------------------------------------------------------------------
// Stage 2: the border frame and the mask of the chosen region.

TEST(OptimisedEquivalenceTest, RedRegionBorderFrameMatchesThePerPixelTest)
{
    std::mt19937 rng(908);
    for (int round = 0; round < kRounds; ++round) {
        CalibrationData cal;
        RedeyeCalibParam& param = cal.GetParam();
        const int kFrames[] = {INT_MIN, -2, 0, 1, 2, 3, 4, 7, 20, INT_MAX};
        param.openSelThrd = kFrames[Uniform(rng, 0, 9)];
        param.minArea = INT_MAX;  // stops the stage right after labelling, with the opened mask in place
        const Size s = RandomSize(rng, 50);
        Detector d(s.width, s.height, param);
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 255});
        std::copy(mask.begin(), mask.end(), d.detect.m_pEyeMask);
        EXPECT_EQ(d.detect.CheckRedEye(), 0);

        Bytes expected = mask;
        const int64_t f = param.openSelThrd;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                if (x < f || x > s.width - f || y < f || y > s.height - f) {
                    expected[static_cast<size_t>(y) * s.width + x] = 0;
                }
            }
        }
        Bytes temp(2 * mask.size());
        plain::RegionOpen(expected.data(), temp.data(), s.width, s.height, param.openSelThrd);
        ASSERT_EQ(Bytes(d.detect.m_pEyeMask, d.detect.m_pEyeMask + mask.size()), expected) << "frame " << f;
    }
}

TEST(OptimisedEquivalenceTest, RegionMaskAndMeansMatchThePlainLoop)
{
    std::mt19937 rng(909);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 80);
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        std::vector<unsigned short> labels(chroma.size());
        const Bytes labelBytes = RandomImage(rng, s.width, s.height, {0, 1, 2, 3});
        std::copy(labelBytes.begin(), labelBytes.end(), labels.begin());
        const int index = Uniform(rng, -1, 3);
        ASSERT_NO_FATAL_FAILURE(ExpectRegionMaskOfPlainForm(chroma, labels, s, cal.GetParam(), index, round));
    }
}

// Speckled images: every pixel drawn from the values with the chance of the
// first one given in percent, so that runs, gaps and merges of all lengths occur.
Bytes SpeckledImage(std::mt19937& rng, int w, int h, const std::vector<int>& values, int nFirstPercent)
{
    Bytes image(static_cast<size_t>(w) * h);
    for (unsigned char& pixel : image) {
        const bool first = Uniform(rng, 0, 99) < nFirstPercent;
        pixel = static_cast<unsigned char>(first ? values[0] : values[Uniform(rng, 1, static_cast<int>(values.size()) - 1)]);
    }
    return image;
}

// Labels anywhere in 0..65535 and indexes whose label is 0, the largest one
// or none at all, on patches up to a full 256 x 256 (the 16-bit vector lanes
// are emptied several times).
TEST(OptimisedEquivalenceTest, RegionMaskOfAnyLabelMatchesThePlainLoop)
{
    std::mt19937 rng(923);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = (round % 10 == 0) ? Size{256, 256} : RandomSize(rng, 120);
        const Bytes chroma = (round % 10 == 0) ? Bytes(static_cast<size_t>(s.width) * s.height, 255)
                                               : RandomImage(rng, s.width, s.height);
        const int kLabels[] = {0, 1, 2, 65534, 65535};
        const int label = kLabels[Uniform(rng, 0, 4)];
        std::vector<unsigned short> labels(chroma.size());
        const Bytes pattern = RandomImage(rng, s.width, s.height, {0, 1});
        const bool whole = round % 20 == 0;  // every pixel inside
        for (size_t i = 0; i < labels.size(); ++i) {
            labels[i] = static_cast<unsigned short>(whole || pattern[i] != 0 ? label : Uniform(rng, 0, 65535));
        }
        const int kIndexes[] = {-2, -1, 0, 1, 65533, 65534, 65535, 70000};
        const int index = (Uniform(rng, 0, 1) == 0) ? label - 1 : kIndexes[Uniform(rng, 0, 7)];
        ASSERT_NO_FATAL_FAILURE(ExpectRegionMaskOfPlainForm(chroma, labels, s, cal.GetParam(), index, round));
    }
}

TEST(OptimisedEquivalenceTest, RegionRgbMatchesTheBoxLoop)
{
    std::mt19937 rng(924);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = (round % 10 == 0) ? Size{256, 256} : RandomSize(rng, 120);
        Detector fast(s.width, s.height, cal.GetParam());
        Detector plain(s.width, s.height, cal.GetParam());
        // Now and then a whole patch of red pixels whose bytes are all 255:
        // the largest sums the fast form keeps in 16-bit fields.
        const bool saturated = round % 10 == 0;
        const Bytes mask = saturated                    ? Bytes(static_cast<size_t>(s.width) * s.height, 255)
                           : (Uniform(rng, 0, 1) == 0) ? RandomImage(rng, s.width, s.height, {0, 128, 255})
                                                       : SpeckledImage(rng, s.width, s.height, {255, 0, 128}, 80);
        const Bytes yuv = saturated ? Bytes(3 * mask.size(), 255) : RandomImage(rng, 3 * s.width, s.height);
        const int left = saturated ? 0 : Uniform(rng, 0, s.width - 1);
        const int top = saturated ? 0 : Uniform(rng, 0, s.height - 1);
        const int right = saturated ? s.width - 1 : Uniform(rng, left - 1, s.width - 1);  // an empty box now and then
        const int bottom = saturated ? s.height - 1 : Uniform(rng, top, s.height - 1);
        int results[2][5];
        Detector* detectors[2] = {&fast, &plain};
        for (int k = 0; k < 2; ++k) {
            RedeyeDetect& d = detectors[k]->detect;
            std::copy(mask.begin(), mask.end(), d.m_pEyeMask);
            std::copy(yuv.begin(), yuv.end(), d.m_pEyeYuv);
            d.m_nLeft = left;
            d.m_nTop = top;
            d.m_nRight = right;
            d.m_nBottom = bottom;
            int* r = results[k];
            if (k == 0) {
                d.CalcRegionRgb(r[0], r[1], r[2], r[3], r[4]);
            } else {
                plain::CalcRegionRgb(d, r[0], r[1], r[2], r[3], r[4]);
            }
        }
        ASSERT_TRUE(std::equal(results[0], results[0] + 5, results[1])) << "round " << round;
        EXPECT_EQ(fast.detect.m_nMeanY, plain.detect.m_nMeanY);
        EXPECT_EQ(fast.detect.m_nMeanCr, plain.detect.m_nMeanCr);
        EXPECT_EQ(fast.detect.m_nMeanCb, plain.detect.m_nMeanCb);
        EXPECT_EQ(fast.detect.m_nPixelNum, plain.detect.m_nPixelNum);
    }
}

// Blobs and specks of red on patches of every shape, with calibration values
// that let most of them reach the colour test, and a few with more regions
// than the labelling takes.
TEST(OptimisedEquivalenceTest, RedRegionStageMatchesThePlainStage)
{
    std::mt19937 rng(925);
    const Size kExtremes[] = {{1, 40000}, {40000, 1}, {256, 256}, {33000, 1}, {2, 32768}};
    for (int round = 0; round < 2 * kRounds; ++round) {
        CalibrationData cal;
        RedeyeCalibParam& param = cal.GetParam();
        param.openSelThrd = Uniform(rng, 0, 3);
        param.minArea = Uniform(rng, 0, 20);
        param.marginMinRatio = Uniform(rng, -5, 10);
        param.marginMaxRatio = Uniform(rng, 90, 105);
        param.sizeRatio = (Uniform(rng, 0, 3) == 0) ? Uniform(rng, 10, 40) : INT_MAX;
        param.meanGapINF = (Uniform(rng, 0, 3) == 0) ? Uniform(rng, -20, 20) : INT_MIN;
        param.maxINF = Uniform(rng, -10, 200);
        param.maxSUP = Uniform(rng, 0, 300);
        param.saturationINF = Uniform(rng, 0, 100);
        param.hueINF = Uniform(rng, 180, 360);
        param.hueSUP = Uniform(rng, 0, 180);
        const Size s = (round % 15 == 0) ? kExtremes[(round / 15) % 5] : RandomSize(rng, 100);
        Detector fast(s.width, s.height, param);
        Detector plain(s.width, s.height, param);
        // Mostly one large blob with a few specks, so that a dominant region
        // is found and the later tests are reached.
        Bytes mask = (round % 7 == 3) ? SpeckledImage(rng, s.width, s.height, {0, 255}, 50)
                                      : SpeckledImage(rng, s.width, s.height, {0, 255}, 97);
        if (round % 7 != 3 && round % 5 != 0) {
            const int x0 = Uniform(rng, s.width / 8, s.width / 2);
            const int y0 = Uniform(rng, s.height / 8, s.height / 2);
            const int x1 = Uniform(rng, x0, s.width * 7 / 8);
            const int y1 = Uniform(rng, y0, s.height * 7 / 8);
            for (int y = y0; y <= y1; ++y) {
                std::fill(mask.begin() + y * s.width + x0, mask.begin() + y * s.width + x1 + 1, 255);
            }
        }
        const Bytes yuv = RandomImage(rng, 3 * s.width, s.height);
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        for (Detector* d : {&fast, &plain}) {
            std::copy(mask.begin(), mask.end(), d->detect.m_pEyeMask);
            std::copy(yuv.begin(), yuv.end(), d->detect.m_pEyeYuv);
            std::copy(chroma.begin(), chroma.end(), d->detect.m_pEyeChroma);
            d->detect.m_nRedEyeFlag = 1;
        }
        LogCapture log;  // a labelling stopped at its limit reports it
        const int result = fast.detect.CheckRedEye();
        ASSERT_EQ(result, plain::CheckRedEye(plain.detect)) << "round " << round;
        const RedeyeDetect& a = fast.detect;
        const RedeyeDetect& b = plain.detect;
        ASSERT_TRUE(std::equal(a.m_pEyeMask, a.m_pEyeMask + mask.size(), b.m_pEyeMask)) << "round " << round;
        const int32_t membersA[] = {a.m_nRedEyeFlag, a.m_nInChroma, a.m_nOutChroma, a.m_nLeft,   a.m_nTop,
                                    a.m_nRight,      a.m_nBottom,   a.m_nMeanY,     a.m_nMeanCr, a.m_nMeanCb,
                                    a.m_nHue,        a.m_nSaturation, a.m_nMaxRgb,  a.m_nPixelNum};
        const int32_t membersB[] = {b.m_nRedEyeFlag, b.m_nInChroma, b.m_nOutChroma, b.m_nLeft,   b.m_nTop,
                                    b.m_nRight,      b.m_nBottom,   b.m_nMeanY,     b.m_nMeanCr, b.m_nMeanCb,
                                    b.m_nHue,        b.m_nSaturation, b.m_nMaxRgb,  b.m_nPixelNum};
        ASSERT_TRUE(std::equal(std::begin(membersA), std::end(membersA), membersB)) << "round " << round;
    }
}

// ---------------------------------------------------------------------------
// Region tools: labelling, label compaction, growth seeds, YCbCr sums.

bool SameItem(const RegionItem& a, const RegionItem& b)
{
    return a.nArea == b.nArea && a.nLabel == b.nLabel && a.nLeft == b.nLeft && a.nTop == b.nTop &&
           a.nRight == b.nRight && a.nBottom == b.nBottom;
}

TEST(OptimisedEquivalenceTest, LabellingMatchesThePerPixelScan)
{
    std::mt19937 rng(910);
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 60);
        const unsigned char value = (round % 2 == 0) ? 255 : 128;
        const Bytes image = RandomImage(rng, s.width, s.height, {0, 128, 255});
        const int connect = (round % 3 == 0) ? 4 : 8;
        const int maxItems = (round % 4 == 0) ? Uniform(rng, 1, 8) : 2048;
        LogCapture log;  // a labelling stopped at its limit reports it
        RegionMask fast;
        RegionMask plain;
        ASSERT_EQ(fast.Init(s.width, s.height, maxItems), 0);
        ASSERT_EQ(plain.Init(s.width, s.height, maxItems), 0);
        const int result = fast.LabelRegion(image.data(), connect, value);
        const int expected = plain::LabelRegion(plain, image.data(), connect, value);
        ASSERT_EQ(result, expected) << "round " << round;
        ASSERT_EQ(fast.m_nItemNum, plain.m_nItemNum);
        for (int k = 0; k < fast.m_nItemNum; ++k) {
            ASSERT_TRUE(SameItem(fast.m_pItems[k], plain.m_pItems[k])) << "item " << k << " round " << round;
        }
        const size_t n = image.size();
        ASSERT_TRUE(std::equal(fast.m_pLabelImage, fast.m_pLabelImage + n, plain.m_pLabelImage));
    }
}

// The run labelling against the pixel scan on wide, tall and dense images,
// small tables (the scan's provisional state when the limit is hit), a
// labelled value of 0, and a second labelling in the same table.
TEST(OptimisedEquivalenceTest, RunLabellingMatchesThePixelScanOnDenseAndExtremeImages)
{
    std::mt19937 rng(922);
    const Size kExtremes[] = {{1, 1}, {1, 65536}, {65536, 1}, {40000, 1}, {1, 40000}, {32768, 2}, {2, 32768},
                              {32769, 1}, {1, 32769}, {256, 256}, {300, 7}, {7, 300}};
    for (int round = 0; round < 2 * kRounds; ++round) {
        Size s = RandomSize(rng, 140);
        if (round % 10 == 0) {
            s = kExtremes[(round / 10) % (sizeof(kExtremes) / sizeof(kExtremes[0]))];
        }
        const int kValues[] = {255, 128, 0};
        const unsigned char value = static_cast<unsigned char>(kValues[Uniform(rng, 0, 2)]);
        const int connect = Uniform(rng, 0, 2) == 0 ? 4 : 8;
        const int kMaxItems[] = {0, 1, 3, 40, 2048, 4000};
        const int maxItems = kMaxItems[Uniform(rng, 0, 5)];
        RegionMask fast;
        RegionMask plain;
        ASSERT_EQ(fast.Init(s.width, s.height, maxItems), 0);
        ASSERT_EQ(plain.Init(s.width, s.height, maxItems), 0);
        for (int pass = 0; pass < 2; ++pass) {
            const Bytes image = (Uniform(rng, 0, 1) == 0)
                                    ? SpeckledImage(rng, s.width, s.height, {value, 0, 128, 255}, Uniform(rng, 5, 95))
                                    : RandomImage(rng, s.width, s.height, {0, 128, 255});
            LogCapture log;
            const int result = fast.LabelRegion(image.data(), connect, value);
            ASSERT_EQ(log.Lines().size(), result < 0 ? 1u : 0u) << log.Dump();
            const int expected = plain::LabelRegion(plain, image.data(), connect, value);
            ASSERT_EQ(result, expected) << "round " << round << " " << s.width << " x " << s.height;
            ASSERT_EQ(fast.m_nItemNum, plain.m_nItemNum);
            for (int k = 0; k < fast.m_nItemNum; ++k) {
                ASSERT_TRUE(SameItem(fast.m_pItems[k], plain.m_pItems[k])) << "item " << k << " round " << round;
            }
            ASSERT_TRUE(std::equal(fast.m_pLabelImage, fast.m_pLabelImage + image.size(), plain.m_pLabelImage))
                << "round " << round;
        }
    }
}

// plain::ProcessGrowth over copies of the planes.
void PlainChromaGrowth(Bytes& mask, Bytes& yuv, Bytes& chroma, int w, int h, int thrd, int yDiff, int chromaDiff)
{
    RegionGrow plain(w, h);
    ASSERT_EQ(plain.Init(mask.data(), yuv.data(), chroma.data()), 0);
    plain::ProcessGrowth(plain, thrd, yDiff, chromaDiff);
}

TEST(OptimisedEquivalenceTest, ChromaGrowthSeedsMatchThePlainScan)
{
    std::mt19937 rng(911);
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 60);
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 0, 255, 128});
        const Bytes yuv = RandomImage(rng, 3 * s.width, s.height);
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        const int thrd = Uniform(rng, 0, 120);

        Bytes fastMask = mask;
        Bytes fastYuv = yuv;
        Bytes fastChroma = chroma;
        RegionGrow fast(s.width, s.height);
        ASSERT_EQ(fast.Init(fastMask.data(), fastYuv.data(), fastChroma.data()), 0);
        fast.ProcessGrowth(thrd, 8, 16);

        Bytes plainMask = mask;
        Bytes plainYuv = yuv;
        Bytes plainChroma = chroma;
        ASSERT_NO_FATAL_FAILURE(PlainChromaGrowth(plainMask, plainYuv, plainChroma, s.width, s.height, thrd, 8, 16));
        ASSERT_EQ(fastMask, plainMask) << "round " << round;
    }
}

// Patches where the growth goes far: red pixels with small luma and chroma
// steps, wide rows (the seed search 16 columns at a time with a last,
// overlapping step), regions on all four edges, and extreme bounds.
TEST(OptimisedEquivalenceTest, ChromaGrowthOverRedPatchesMatchesThePlainSteps)
{
    std::mt19937 rng(917);
    for (int round = 0; round < kRounds; ++round) {
        const Size s = (round % 4 == 0) ? Size{Uniform(rng, 1, 250), Uniform(rng, 1, 40)} : RandomSize(rng, 70);
        const size_t n = static_cast<size_t>(s.width) * s.height;
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 0, 0, 255, 128});
        Bytes yuv(3 * n);
        Bytes chroma(n);
        const int luma = Uniform(rng, 20, 200);
        for (size_t i = 0; i < n; ++i) {
            yuv[3 * i] = static_cast<unsigned char>(Uniform(rng, 100, 140));      // Cb
            yuv[3 * i + 1] = static_cast<unsigned char>(Uniform(rng, 120, 230));  // Cr, mostly red
            yuv[3 * i + 2] = static_cast<unsigned char>(luma + Uniform(rng, -6, 6));
            chroma[i] = static_cast<unsigned char>(Uniform(rng, 60, 90));
        }
        const int thrd = Uniform(rng, 40, 80);
        const int kBounds[] = {8, 16, 1, 0, -5, INT_MIN, INT_MAX};
        const int yDiff = (round % 3 == 0) ? kBounds[Uniform(rng, 0, 6)] : 8;
        const int chromaDiff = (round % 3 == 1) ? kBounds[Uniform(rng, 0, 6)] : 16;

        Bytes fastMask = mask;
        Bytes fastYuv = yuv;
        Bytes fastChroma = chroma;
        RegionGrow fast(s.width, s.height);
        ASSERT_EQ(fast.Init(fastMask.data(), fastYuv.data(), fastChroma.data()), 0);
        fast.ProcessGrowth(thrd, yDiff, chromaDiff);

        Bytes plainMask = mask;
        PlainChromaGrowth(plainMask, yuv, chroma, s.width, s.height, thrd, yDiff, chromaDiff);
        ASSERT_EQ(fastMask, plainMask) << "round " << round << ", " << s.width << " x " << s.height;
        ASSERT_EQ(fastYuv, yuv);
        ASSERT_EQ(fastChroma, chroma);
    }
}

// CalcYCbCrSum against the plain form: the count, the seeds and the sums.
void ExpectYcbcrSumsOfPlainForm(Bytes& mask, Bytes& yuv, Size s, int value)
{
    Bytes chroma(mask.size());
    RegionGrow fast(s.width, s.height);
    RegionGrow plain(s.width, s.height);
    ASSERT_EQ(fast.Init(mask.data(), yuv.data(), chroma.data()), 0);
    ASSERT_EQ(plain.Init(mask.data(), yuv.data(), chroma.data()), 0);
    std::vector<int> points(2 * mask.size());
    std::vector<int> expectedPoints(2 * mask.size());
    int pointNum = 0;
    int expectedNum = 0;
    const int count = fast.CalcYCbCrSum(value, points.data(), pointNum);
    ASSERT_EQ(count, plain::CalcYCbCrSum(plain, value, expectedPoints.data(), expectedNum))
        << s.width << "x" << s.height;
    ASSERT_EQ(pointNum, expectedNum);
    ASSERT_TRUE(std::equal(points.begin(), points.begin() + pointNum, expectedPoints.begin()));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(fast.m_nMean[c], plain.m_nMean[c]) << s.width << "x" << s.height << " channel " << c;
        EXPECT_EQ(fast.m_nSpread[c], plain.m_nSpread[c]) << s.width << "x" << s.height << " channel " << c;
    }
}

TEST(OptimisedEquivalenceTest, YcbcrSumsMatchThePlainScan)
{
    std::mt19937 rng(912);
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 60);
        Bytes mask = RandomImage(rng, s.width, s.height, {0, 128, 255});
        Bytes yuv = RandomImage(rng, 3 * s.width, s.height);
        const int kValues[] = {255, 128, 0, -1, 300, 383};
        const int value = kValues[Uniform(rng, 0, 5)];
        ASSERT_NO_FATAL_FAILURE(ExpectYcbcrSumsOfPlainForm(mask, yuv, s, value));
    }
}

// Runs of sixteen pixels and more are summed sixteen at a time, their lanes
// moved to the 64-bit sums every 128 blocks: patches up to 256 x 256 made
// mostly of one value, with random bytes of all values in the patch.
TEST(OptimisedEquivalenceTest, YcbcrSumsOfLongRunsMatchThePlainScan)
{
    std::mt19937 rng(9120);
    const Size kSizes[] = {{256, 256}, {255, 257}, {16, 300}, {17, 40}, {65536, 1}, {1, 4096}, {40, 33}};
    for (int round = 0; round < 60; ++round) {
        const Size s = (round < 7) ? kSizes[round] : Size{Uniform(rng, 16, 200), Uniform(rng, 1, 200)};
        const int value = (round % 3 == 0) ? 128 : 255;
        Bytes mask(static_cast<size_t>(s.width) * s.height, static_cast<unsigned char>(value));
        const int holes = Uniform(rng, 0, static_cast<int>(mask.size()) / 20);
        for (int k = 0; k < holes; ++k) {
            mask[static_cast<size_t>(Uniform(rng, 0, static_cast<int>(mask.size()) - 1))] =
                static_cast<unsigned char>((k % 2 == 0) ? 0 : 383 - value);
        }
        Bytes yuv(3 * mask.size());
        for (unsigned char& b : yuv) {
            b = static_cast<unsigned char>(Uniform(rng, 0, 3) == 0 ? 255 : Uniform(rng, 0, 255));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectYcbcrSumsOfPlainForm(mask, yuv, s, value));
    }
}

struct GrowthYuvCase {
    int width;
    int height;
    int centerX;
    int centerY;
    int radius;
};

// The red then the flash growth of stage 4, fast and as it was, on the same
// patch; both must leave the same mask and statistics.
void ExpectSameGrowthYuv(const GrowthYuvCase& c, const Bytes& mask, const Bytes& yuv, int yDiff, int cbcrDiff,
                         const std::string& what)
{
    Bytes fastMask = mask;
    Bytes fastYuv = yuv;
    Bytes plainMask = mask;
    Bytes plainYuv = yuv;
    Bytes chroma(mask.size());
    RegionGrow fast(c.width, c.height);
    RegionGrow plain(c.width, c.height);
    ASSERT_EQ(fast.Init(fastMask.data(), fastYuv.data(), chroma.data()), 0);
    ASSERT_EQ(plain.Init(plainMask.data(), plainYuv.data(), chroma.data()), 0);
    for (RegionGrow* g : {&fast, &plain}) {
        g->m_nCenterX = c.centerX;
        g->m_nCenterY = c.centerY;
        g->m_nRadius = c.radius;
    }
    const bool bError = c.centerX == 0 || c.centerY == 0 || c.radius == 0;
    for (const int value : {255, 128, 7}) {
        LogCapture log;
        fast.ProcessGrowthYUV(value, yDiff, cbcrDiff);
        EXPECT_EQ(log.Lines().size(), bError ? 1u : 0u) << what;
        plain::ProcessGrowthYUV(plain, value, yDiff, cbcrDiff);
        ASSERT_EQ(fastMask, plainMask) << what << " value " << value;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(fast.m_nMean[k], plain.m_nMean[k]) << what;
            ASSERT_EQ(fast.m_nSpread[k], plain.m_nSpread[k]) << what;
        }
    }
}

TEST(OptimisedEquivalenceTest, YcbcrGrowthMatchesTheStepwiseGrowth)
{
    std::mt19937 rng(9121);
    const int kDiffs[] = {8, 16, 32, 1, 0, -3, 255, 256, 300, INT_MAX, INT_MIN};
    for (int round = 0; round < 3 * kRounds; ++round) {
        const Size s = RandomSize(rng, 60);
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 0, 0, 128, 255, 7});
        // Close bytes, so that the steps are small and the growth runs far.
        const Bytes yuv = (round % 3 == 0) ? RandomImage(rng, 3 * s.width, s.height)
                                           : RandomImage(rng, 3 * s.width, s.height, {118, 122, 126, 128, 131, 137});
        const GrowthYuvCase c{s.width, s.height, Uniform(rng, -1, s.width), Uniform(rng, -1, s.height),
                              Uniform(rng, -3, 40)};
        const int yDiff = (round % 4 == 0) ? kDiffs[Uniform(rng, 0, 10)] : 8 * Uniform(rng, 1, 4);
        const int cbcrDiff = (round % 4 == 1) ? kDiffs[Uniform(rng, 0, 10)] : 8 * Uniform(rng, 1, 2);
        ExpectSameGrowthYuv(c, mask, yuv, yDiff, cbcrDiff, "round " + std::to_string(round));
    }
}

TEST(OptimisedEquivalenceTest, YcbcrGrowthOverWholePatches)
{
    // One seed in a patch of equal pixels: the growth takes every pixel its
    // circle reaches, up to the whole patch (the queue at its capacity), and
    // rows beyond 32768.
    const GrowthYuvCase kCases[] = {
        {256, 256, 128, 128, 400}, {256, 256, 3, 250, 30}, {2, 32768, 1, 20000, 30000}, {32768, 2, 30000, 1, 40000},
    };
    for (const GrowthYuvCase& c : kCases) {
        Bytes mask(static_cast<size_t>(c.width) * c.height, 0);
        mask[static_cast<size_t>(c.centerY) * c.width + c.centerX] = 255;
        mask[0] = 128;
        const Bytes yuv(3 * mask.size(), 120);
        ExpectSameGrowthYuv(c, mask, yuv, 8, 8, std::to_string(c.width) + "x" + std::to_string(c.height));
    }
}

// ---------------------------------------------------------------------------
// Stage 3: the spot's growth within the reach of the nearest red pixel.

// CalFlashSpotMask against the full scans, both detectors given the mask,
// the chroma image and the outside chroma.
void ExpectFlashSpotGrowthOfReference(RedeyeDetect& fast, RedeyeDetect& plain, const Bytes& mask,
                                      const Bytes& chroma, int outChroma, int cx, int cy, int round)
{
    for (RedeyeDetect* d : {&fast, &plain}) {
        std::copy(mask.begin(), mask.end(), d->m_pEyeMask);
        std::copy(chroma.begin(), chroma.end(), d->m_pEyeChroma);
        d->m_nOutChroma = outChroma;
    }
    int fastIndex = 5;
    int plainIndex = 5;
    fast.CalFlashSpotMask(cx, cy, fastIndex);
    plain::CalFlashSpotMask(plain, cx, cy, plainIndex);
    ASSERT_EQ(fastIndex, plainIndex);
    ASSERT_TRUE(std::equal(fast.m_pEyeMask, fast.m_pEyeMask + mask.size(), plain.m_pEyeMask)) << "round " << round;
}

TEST(OptimisedEquivalenceTest, FlashSpotGrowthMatchesTheFullScans)
{
    std::mt19937 rng(913);
    CalibrationData cal;
    for (int round = 0; round < 2 * kRounds; ++round) {
        const Size s = RandomSize(rng, 60);
        Detector fast(s.width, s.height, cal.GetParam());
        Detector plain(s.width, s.height, cal.GetParam());
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 0, 0, 128, 255});
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        const int outChroma = Uniform(rng, 0, 255);
        // The centre anywhere in the patch, on its edges, or outside it.
        const int cx = Uniform(rng, -3, s.width + 2);
        const int cy = Uniform(rng, -3, s.height + 2);
        ASSERT_NO_FATAL_FAILURE(
            ExpectFlashSpotGrowthOfReference(fast.detect, plain.detect, mask, chroma, outChroma, cx, cy, round));
    }
}

// Few or no red pixels (the nearest one may lie many rows and columns away),
// and centres far outside the patch.
TEST(OptimisedEquivalenceTest, FlashSpotGrowthWithSparseRedMatchesTheFullScans)
{
    std::mt19937 rng(926);
    CalibrationData cal;
    for (int round = 0; round < 2 * kRounds; ++round) {
        const Size s = (round % 20 == 0) ? Size{256, 256} : RandomSize(rng, 90);
        Detector fast(s.width, s.height, cal.GetParam());
        Detector plain(s.width, s.height, cal.GetParam());
        const int redPercent = Uniform(rng, 0, 3);
        Bytes mask = SpeckledImage(rng, s.width, s.height, {0, 0, 128}, 90);
        for (unsigned char& pixel : mask) {
            pixel = (Uniform(rng, 0, 99) < redPercent) ? 255 : pixel;
        }
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        const int outChroma = Uniform(rng, 0, 300);
        const int reach = (Uniform(rng, 0, 3) == 0) ? 1000 : 3;
        const int cx = Uniform(rng, -reach, s.width + reach);
        const int cy = Uniform(rng, -reach, s.height + reach);
        ASSERT_NO_FATAL_FAILURE(
            ExpectFlashSpotGrowthOfReference(fast.detect, plain.detect, mask, chroma, outChroma, cx, cy, round));
    }
}

// The per-region counts inside the box against the test of every box pixel.
TEST(OptimisedEquivalenceTest, FlashSpotHistogramMatchesTheBoxLoop)
{
    std::mt19937 rng(927);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 90);
        Detector d(s.width, s.height, cal.GetParam());
        const int n = Uniform(rng, 1, 6);
        RegionMask region;
        ASSERT_EQ(region.Init(s.width, s.height, 8), 0);
        region.m_nItemNum = n;
        for (int k = 0; k < n; ++k) {
            region.m_pItems[k] = {Uniform(rng, 0, 200), static_cast<int16_t>(Uniform(rng, -2, 1) < 0 ? -1 : k), 0, 0,
                                  0, 0};
        }
        std::vector<int> values;
        for (int k = 0; k <= n; ++k) {
            values.push_back(k);
        }
        const Bytes labels = (Uniform(rng, 0, 1) == 0) ? RandomImage(rng, s.width, s.height, values)
                                                       : SpeckledImage(rng, s.width, s.height, values, 85);
        std::copy(labels.begin(), labels.end(), region.m_pLabelImage);
        d.detect.m_nLeft = Uniform(rng, 0, s.width - 1);
        d.detect.m_nTop = Uniform(rng, 0, s.height - 1);
        d.detect.m_nRight = Uniform(rng, d.detect.m_nLeft - 1, s.width - 1);
        d.detect.m_nBottom = Uniform(rng, d.detect.m_nTop - 1, s.height - 1);

        RegionMask plainRegion;
        ASSERT_EQ(plainRegion.Init(s.width, s.height, 8), 0);
        plainRegion.m_nItemNum = n;
        std::copy(region.m_pItems, region.m_pItems + n, plainRegion.m_pItems);
        std::copy(labels.begin(), labels.end(), plainRegion.m_pLabelImage);
        std::vector<int> expectedHist(static_cast<size_t>(n), 0);
        int expectedIndex = 7;
        plain::CalRegionItemHist(d.detect, plainRegion, expectedHist.data(), expectedIndex);
        std::vector<int> hist(static_cast<size_t>(n), 0);
        int index = 7;
        d.detect.CalRegionItemHist(region, hist.data(), index);
        ASSERT_EQ(hist, expectedHist) << "round " << round;
        ASSERT_EQ(index, expectedIndex);
        for (int k = 0; k < n; ++k) {
            ASSERT_TRUE(SameItem(region.m_pItems[k], plainRegion.m_pItems[k])) << "item " << k;
        }
    }
}

// The whole stage: candidates, labelling, the chosen region's centre.
TEST(OptimisedEquivalenceTest, FlashSpotStageMatchesThePlainScans)
{
    std::mt19937 rng(914);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 50);
        Detector fast(s.width, s.height, cal.GetParam());
        Detector plain(s.width, s.height, cal.GetParam());
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 0, 255});
        const Bytes yuv = RandomImage(rng, 3 * s.width, s.height);
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        const int left = Uniform(rng, 0, s.width - 1);
        const int top = Uniform(rng, 0, s.height - 1);
        const int right = Uniform(rng, left, s.width - 1);
        const int bottom = Uniform(rng, top, s.height - 1);
        const int outChroma = Uniform(rng, 0, 255);
        for (Detector* d : {&fast, &plain}) {
            std::copy(mask.begin(), mask.end(), d->detect.m_pEyeMask);
            std::copy(yuv.begin(), yuv.end(), d->detect.m_pEyeYuv);
            std::copy(chroma.begin(), chroma.end(), d->detect.m_pEyeChroma);
            d->detect.m_nLeft = left;
            d->detect.m_nTop = top;
            d->detect.m_nRight = right;
            d->detect.m_nBottom = bottom;
            d->detect.m_nOutChroma = outChroma;
        }
        LogCapture fastLog;
        fast.detect.DetectFlashSpot();
        const std::vector<LogLine> fastLines = fastLog.Lines();
        fastLog.Clear();

        RedeyeDetect& p = plain.detect;
        plain::DetectFlashSpot(p);
        const std::vector<LogLine> plainLines = fastLog.Lines();
        ASSERT_EQ(fastLines.size(), plainLines.size());
        for (size_t i = 0; i < fastLines.size(); ++i) {
            EXPECT_EQ(fastLines[i].text, plainLines[i].text);
        }
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + mask.size(), p.m_pEyeMask))
            << "round " << round;
    }
}

// ---------------------------------------------------------------------------
// Stage 4: edge histogram and the pupil's sums.

TEST(OptimisedEquivalenceTest, EdgeHistogramMatchesThePerPixelSobel)
{
    std::mt19937 rng(915);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        Size s = RandomSize(rng, 150);
        s.width = std::max(s.width, 3);
        s.height = std::max(s.height, 3);
        Detector d(s.width, s.height, cal.GetParam());
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        std::copy(chroma.begin(), chroma.end(), d.detect.m_pEyeChroma);
        // Rectangles that keep one pixel off every edge, from one pixel to all of it.
        const int left = Uniform(rng, 1, s.width - 2);
        const int top = Uniform(rng, 1, s.height - 2);
        const int rect[4] = {left, top, Uniform(rng, left, s.width - 2), Uniform(rng, top, s.height - 2)};
        const int cx = Uniform(rng, 0, s.width - 1);
        const int cy = Uniform(rng, 0, s.height - 1);
        const int maxIndex = Uniform(rng, 1, 120);
        std::vector<int> hist(static_cast<size_t>(maxIndex) + 2, 0);
        std::vector<int> expected = hist;
        const int total = d.detect.GetRedEdgeImage(hist.data(), maxIndex, cx, cy, rect);
        ASSERT_EQ(total, plain::GetRedEdgeImage(d.detect, expected.data(), maxIndex, cx, cy, rect));
        ASSERT_EQ(hist, expected) << "round " << round;
    }
}

// Strips of sixteen columns down the rectangle, the last one overlapping the
// one before it: rectangles of every width around the strip width, whole
// patches and single rows and columns.
TEST(OptimisedEquivalenceTest, EdgeHistogramOfStripsMatchesThePerPixelSobel)
{
    struct Case {
        int width;
        int height;
        int rect[4];
    };
    std::vector<Case> cases = {
        {256, 256, {1, 1, 254, 254}}, {18, 3, {1, 1, 16, 1}}, {3, 200, {1, 1, 1, 198}}, {300, 3, {1, 1, 298, 1}},
        {40, 40, {1, 5, 16, 30}},     {40, 40, {3, 1, 19, 38}}, {40, 40, {2, 2, 33, 37}}, {64, 20, {1, 1, 62, 18}},
    };
    for (int w = 14; w <= 50; ++w) {
        cases.push_back({w + 2, 12, {1, 1, w, 10}});
    }
    std::mt19937 rng(9150);
    CalibrationData cal;
    for (const Case& c : cases) {
        Detector d(c.width, c.height, cal.GetParam());
        const Bytes chroma = RandomImage(rng, c.width, c.height);
        std::copy(chroma.begin(), chroma.end(), d.detect.m_pEyeChroma);
        const int cx = Uniform(rng, 0, c.width - 1);
        const int cy = Uniform(rng, 0, c.height - 1);
        const int maxIndex = Uniform(rng, 1, 200);
        std::vector<int> hist(static_cast<size_t>(maxIndex) + 2, 0);
        std::vector<int> expected = hist;
        const int total = d.detect.GetRedEdgeImage(hist.data(), maxIndex, cx, cy, c.rect);
        ASSERT_EQ(total, plain::GetRedEdgeImage(d.detect, expected.data(), maxIndex, cx, cy, c.rect));
        ASSERT_EQ(hist, expected) << c.width << "x" << c.height;
    }
}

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

TEST(OptimisedEquivalenceTest, PupilSumsMatchTheWholePatchScan)
{
    std::mt19937 rng(916);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 80);
        Detector fast(s.width, s.height, cal.GetParam());
        Detector plain(s.width, s.height, cal.GetParam());
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 128, 255, 7});
        const Bytes yuv = RandomImage(rng, 3 * s.width, s.height);
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        // Circles inside the patch, cut by its edges, or wider than it; the
        // radius member as stage 4 sets it, or (rarely) negative.
        const int radius = (round % 17 == 0) ? -Uniform(rng, 1, 30) : Uniform(rng, 1, 60);
        const int cx = Uniform(rng, -5, s.width + 5);
        const int cy = Uniform(rng, -5, s.height + 5);
        for (Detector* d : {&fast, &plain}) {
            std::copy(mask.begin(), mask.end(), d->detect.m_pEyeMask);
            std::copy(yuv.begin(), yuv.end(), d->detect.m_pEyeYuv);
            std::copy(chroma.begin(), chroma.end(), d->detect.m_pEyeChroma);
            d->detect.m_nRadius = radius;
        }
        fast.detect.CalcPupilBallData(cx, cy, radius);
        plain::CalcPupilBallData(plain.detect, cx, cy, radius);
        ASSERT_TRUE(SumsOf(fast.detect) == SumsOf(plain.detect)) << "round " << round;
    }
}

TEST(OptimisedEquivalenceTest, PupilSumsWithAnyRadiiMatchTheWholePatchScan)
{
    // The disc's radius member apart from the window's radius (as the public
    // method allows), either of them negative, the window's zero (the
    // member's never is: the fill score divides by its square); and patches
    // whose squared distances pass INT_MAX, which CalcPupilSumData receives
    // truncated.
    struct Case {
        int width;
        int height;
        int cx;
        int cy;
        int radius;
        int memberRadius;
    };
    std::vector<Case> cases = {
        {65536, 1, 0, 0, 40000, 40000}, {65536, 1, 65535, 0, 33000, 30000}, {1, 65536, 0, 100, 40000, 20000},
        {256, 256, 128, 128, 100000, 100000}, {256, 256, 0, 255, 200, 150}, {256, 256, 300, -40, 1000, 46341},
        {40, 30, 20, 15, 0, 1}, {40, 30, 20, 15, 5, -1}, {40, 30, 20, 15, 0, 5}, {40, 30, 20, 15, -7, 6},
    };
    std::mt19937 rng(9161);
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 80);
        cases.push_back({s.width, s.height, Uniform(rng, -5, s.width + 5), Uniform(rng, -5, s.height + 5),
                         Uniform(rng, -30, 60), Uniform(rng, 0, 1) == 0 ? -Uniform(rng, 1, 30) : Uniform(rng, 1, 60)});
    }
    CalibrationData cal;
    for (const Case& c : cases) {
        Detector fast(c.width, c.height, cal.GetParam());
        Detector plain(c.width, c.height, cal.GetParam());
        const Bytes mask = RandomImage(rng, c.width, c.height, {0, 128, 255, 7});
        const Bytes yuv = RandomImage(rng, 3 * c.width, c.height);
        const Bytes chroma = RandomImage(rng, c.width, c.height);
        for (Detector* d : {&fast, &plain}) {
            std::copy(mask.begin(), mask.end(), d->detect.m_pEyeMask);
            std::copy(yuv.begin(), yuv.end(), d->detect.m_pEyeYuv);
            std::copy(chroma.begin(), chroma.end(), d->detect.m_pEyeChroma);
            d->detect.m_nRadius = c.memberRadius;
        }
        fast.detect.CalcPupilBallData(c.cx, c.cy, c.radius);
        plain::CalcPupilBallData(plain.detect, c.cx, c.cy, c.radius);
        ASSERT_TRUE(SumsOf(fast.detect) == SumsOf(plain.detect))
            << c.width << "x" << c.height << " centre " << c.cx << "," << c.cy << " radii " << c.radius << ","
            << c.memberRadius;
    }
}

// Eye-like masks: 0 around a red disc, with a flash spot and specks of other
// values, so that most runs of eight pixels are all red inside the disc and
// all 0 outside it and are summed at once.
TEST(OptimisedEquivalenceTest, PupilSumsOfRedDiscsMatchTheWholePatchScan)
{
    std::mt19937 rng(9163);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const int w = Uniform(rng, 1, 200);
        const int h = Uniform(rng, 1, 120);
        const int cx = Uniform(rng, -3, w + 3);
        const int cy = Uniform(rng, -3, h + 3);
        const int redRadius = Uniform(rng, 0, 60);
        Bytes mask(static_cast<size_t>(w) * h, 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int dx = x - cx;
                const int dy = y - cy;
                if (dx * dx + dy * dy <= redRadius * redRadius) {
                    mask[static_cast<size_t>(y) * w + x] = (std::abs(dx + 3) < 3 && std::abs(dy) < 2) ? 128 : 255;
                }
            }
        }
        const int specks = Uniform(rng, 0, w * h / 30 + 1);
        const unsigned char kSpecks[] = {0, 255, 128, 7};
        for (int k = 0; k < specks; ++k) {
            mask[static_cast<size_t>(Uniform(rng, 0, w * h - 1))] = kSpecks[Uniform(rng, 0, 3)];
        }
        const Bytes yuv = RandomImage(rng, 3 * w, h);
        const Bytes chroma = RandomImage(rng, w, h);
        const int radius = (round % 5 == 0) ? Uniform(rng, 1, 80) : std::max(redRadius, 1);
        Detector fast(w, h, cal.GetParam());
        Detector plain(w, h, cal.GetParam());
        for (Detector* d : {&fast, &plain}) {
            std::copy(mask.begin(), mask.end(), d->detect.m_pEyeMask);
            std::copy(yuv.begin(), yuv.end(), d->detect.m_pEyeYuv);
            std::copy(chroma.begin(), chroma.end(), d->detect.m_pEyeChroma);
            d->detect.m_nRadius = radius;
        }
        fast.detect.CalcPupilBallData(cx, cy, radius);
        plain::CalcPupilBallData(plain.detect, cx, cy, radius);
        ASSERT_TRUE(SumsOf(fast.detect) == SumsOf(plain.detect)) << "round " << round;
    }
}

TEST(OptimisedEquivalenceTest, PupilCentreMatchesThePlainScan)
{
    std::mt19937 rng(9162);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 100);
        Detector d(s.width, s.height, cal.GetParam());
        // Other values with the top bit set among the red and flash bytes.
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 0, 255, 128, 7, 129, 254});
        std::copy(mask.begin(), mask.end(), d.detect.m_pEyeMask);
        d.detect.m_nLeft = Uniform(rng, 0, s.width - 1);
        d.detect.m_nRight = Uniform(rng, d.detect.m_nLeft, s.width - 1);
        d.detect.m_nTop = Uniform(rng, 0, s.height - 1);
        d.detect.m_nBottom = Uniform(rng, d.detect.m_nTop, s.height - 1);
        unsigned short cx = 1;
        unsigned short cy = 1;
        d.detect.GetPupilBallGravity(d.detect.m_pEyeMask, cx, cy);

        unsigned short expectedX = 2;
        unsigned short expectedY = 2;
        plain::GetPupilBallGravity(d.detect, d.detect.m_pEyeMask, expectedX, expectedY);
        ASSERT_EQ(cx, expectedX) << "round " << round;
        ASSERT_EQ(cy, expectedY) << "round " << round;
    }
}

// ---------------------------------------------------------------------------
// Stage 5: damping rings, weights, recolouring and the boundary blur.

// What CorrectRedEye reads: the planes (the scratch area only when given)
// and the members, set alike in a detector.
struct CorrectionCase {
    const Bytes& mask;
    const Bytes& yuv;
    const Bytes& chroma;
    const Bytes* pScratch;
    int radius;
    int cx;
    int cy;
    int in;
    int out;
    int targetCb;
    int targetCr;
};

void LoadCorrectionCase(RedeyeDetect& d, const CorrectionCase& c)
{
    std::copy(c.mask.begin(), c.mask.end(), d.m_pEyeMask);
    std::copy(c.yuv.begin(), c.yuv.end(), d.m_pEyeYuv);
    std::copy(c.chroma.begin(), c.chroma.end(), d.m_pEyeChroma);
    if (c.pScratch != nullptr) {
        std::copy(c.pScratch->begin(), c.pScratch->end(), d.m_pTempBuffer);
    }
    d.m_nRadius = c.radius;
    d.m_nCenterX = c.cx;
    d.m_nCenterY = c.cy;
    d.m_nInChroma = c.in;
    d.m_nOutChroma = c.out;
    d.m_nTargetCb = c.targetCb;
    d.m_nTargetCr = c.targetCr;
}

TEST(OptimisedEquivalenceTest, CorrectionMatchesTheWholePatchLoops)
{
    std::mt19937 rng(917);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 70);
        Detector fast(s.width, s.height, cal.GetParam());
        Detector plain(s.width, s.height, cal.GetParam());
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 128, 255});
        const Bytes yuv = RandomImage(rng, 3 * s.width, s.height);
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        const int radius = (round % 13 == 0) ? -Uniform(rng, 0, 20) : Uniform(rng, 1, 40);
        const int cx = Uniform(rng, -10, s.width + 10);
        const int cy = Uniform(rng, -10, s.height + 10);
        const int out = Uniform(rng, 0, 255);
        const int in = Uniform(rng, out, 255);
        const int targetCb = Uniform(rng, -128, 127);
        const int targetCr = Uniform(rng, -128, 127);
        const CorrectionCase c{mask, yuv, chroma, nullptr, radius, cx, cy, in, out, targetCb, targetCr};
        LoadCorrectionCase(fast.detect, c);
        LoadCorrectionCase(plain.detect, c);
        fast.detect.CorrectRedEye();
        plain::CorrectRedEye(plain.detect);
        const size_t n = mask.size();
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeYuv, fast.detect.m_pEyeYuv + 3 * n, plain.detect.m_pEyeYuv))
            << "round " << round;
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + n, plain.detect.m_pEyeMask));
        // The damping rings stay in the scratch area's first plane.
        ASSERT_TRUE(std::equal(fast.detect.m_pTempBuffer, fast.detect.m_pTempBuffer + n, plain.detect.m_pTempBuffer));
    }
}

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

TEST(OptimisedEquivalenceTest, DampingRingsMatchTheWholePatchLoopForAnyCentreAndRadius)
{
    std::mt19937 rng(5150);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = SizeUpToFullPatch(rng, round);
        Detector fast(s.width, s.height, cal.GetParam());
        Detector plain(s.width, s.height, cal.GetParam());
        const size_t n = static_cast<size_t>(s.width) * s.height;
        // Whatever the scratch held before, and 256 bytes beyond the plane.
        const Bytes before = RandomImage(rng, static_cast<int>(n) + 256, 1);
        const int radius = ExtremeOr(rng, -20, 40);
        const int cx = ExtremeOr(rng, -10, s.width + 10);
        const int cy = ExtremeOr(rng, -10, s.height + 10);
        for (Detector* d : {&fast, &plain}) {
            std::copy(before.begin(), before.end(), d->detect.m_pTempBuffer);
            d->detect.m_nRadius = radius;
            d->detect.m_nCenterX = cx;
            d->detect.m_nCenterY = cy;
        }
        fast.detect.CalcDampingCircle();
        plain::CalcDampingCircle(plain.detect);
        ASSERT_TRUE(std::equal(fast.detect.m_pTempBuffer, fast.detect.m_pTempBuffer + n + 256,
                               plain.detect.m_pTempBuffer))
            << "round " << round << " " << s.width << "x" << s.height << " r " << radius << " c " << cx << "," << cy;
    }
}

TEST(OptimisedEquivalenceTest, BoundaryBlurMatchesThePerPixelLoop)
{
    std::mt19937 rng(6020);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = SizeUpToFullPatch(rng, round);
        Detector fast(s.width, s.height, cal.GetParam());
        Detector plain(s.width, s.height, cal.GetParam());
        const Bytes weight = RandomImage(rng, s.width, s.height, (round % 2 == 0) ? std::vector<int>{0, 1, 200} : std::vector<int>{});
        const Bytes yuv = RandomImage(rng, 3 * s.width, s.height);
        for (Detector* d : {&fast, &plain}) {
            std::copy(weight.begin(), weight.end(), d->detect.m_pEyeMask);
            std::copy(yuv.begin(), yuv.end(), d->detect.m_pEyeYuv);
        }
        fast.detect.DoBoundaryBlur();
        plain::DoBoundaryBlur(plain.detect);
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeYuv, fast.detect.m_pEyeYuv + yuv.size(), plain.detect.m_pEyeYuv))
            << "round " << round << " " << s.width << "x" << s.height;
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + weight.size(), plain.detect.m_pEyeMask));
    }
}

// The whole stage with extreme members and closing windows: redness bounds
// outside 0..255, equal or crossed (the curve, and a middle redness beyond
// it that reads the scratch after the curve), targets the clamp has to cut,
// centres and radii far away; the scratch starts out the same in both.
TEST(OptimisedEquivalenceTest, CorrectionMatchesTheWholePatchLoopsForExtremeMembers)
{
    std::mt19937 rng(7311);
    for (int round = 0; round < kRounds; ++round) {
        CalibrationData cal;
        static const int kWindows[] = {1, 1, 2, 3, 5, 8, 40, INT_MAX};
        cal.GetParam().closeSelThrd = kWindows[Uniform(rng, 0, 7)];
        const Size s = SizeUpToFullPatch(rng, round);
        Detector fast(s.width, s.height, cal.GetParam());
        Detector plain(s.width, s.height, cal.GetParam());
        const size_t n = static_cast<size_t>(s.width) * s.height;
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 128, 255});
        const Bytes yuv = RandomImage(rng, 3 * s.width, s.height);
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        const Bytes scratch = RandomImage(rng, static_cast<int>(n) + 1024, 1);
        const bool wide = Uniform(rng, 0, 1) == 0;
        const int in = wide ? Uniform(rng, -300, 600) : Uniform(rng, 0, 255);
        const int out = (Uniform(rng, 0, 4) == 0) ? in : (wide ? Uniform(rng, -300, 600) : Uniform(rng, 0, in));
        const int targetCb = wide ? Uniform(rng, -100000, 100000) : Uniform(rng, -128, 127);
        const int targetCr = wide ? Uniform(rng, -300, 300) : Uniform(rng, -128, 127);
        const int radius = ExtremeOr(rng, -20, 40);
        const int cx = ExtremeOr(rng, -10, s.width + 10);
        const int cy = ExtremeOr(rng, -10, s.height + 10);
        const CorrectionCase c{mask, yuv, chroma, &scratch, radius, cx, cy, in, out, targetCb, targetCr};
        LoadCorrectionCase(fast.detect, c);
        LoadCorrectionCase(plain.detect, c);
        fast.detect.CorrectRedEye();
        plain::CorrectRedEye(plain.detect);
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeYuv, fast.detect.m_pEyeYuv + 3 * n, plain.detect.m_pEyeYuv))
            << "round " << round;
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + n, plain.detect.m_pEyeMask));
        ASSERT_TRUE(std::equal(fast.detect.m_pTempBuffer, fast.detect.m_pTempBuffer + scratch.size(),
                               plain.detect.m_pTempBuffer));
    }
}

// The blur over runs longer than the pieces whose sums are formed at once,
// rows too narrow for a block of sums, and short runs at the right edge.
TEST(OptimisedEquivalenceTest, BoundaryBlurOfLongRunsAndNarrowRowsMatchesThePerPixelLoop)
{
    static const int kWidths[] = {3, 4, 5, 6, 7, 8, 9, 10, 21, 64, 66, 130, 300};
    std::mt19937 rng(8128);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const int w = kWidths[round % 13];
        const int h = Uniform(rng, 3, 9);
        Detector fast(w, h, cal.GetParam());
        Detector plain(w, h, cal.GetParam());
        // Mostly weighted, with gaps of zeros now and then.
        Bytes weight(static_cast<size_t>(w) * h);
        for (unsigned char& v : weight) {
            v = static_cast<unsigned char>((Uniform(rng, 0, 15) == 0) ? 0 : Uniform(rng, 1, 255));
        }
        const Bytes yuv = RandomImage(rng, 3 * w, h);
        for (Detector* d : {&fast, &plain}) {
            std::copy(weight.begin(), weight.end(), d->detect.m_pEyeMask);
            std::copy(yuv.begin(), yuv.end(), d->detect.m_pEyeYuv);
        }
        fast.detect.DoBoundaryBlur();
        plain::DoBoundaryBlur(plain.detect);
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeYuv, fast.detect.m_pEyeYuv + yuv.size(), plain.detect.m_pEyeYuv))
            << "round " << round << " " << w << "x" << h;
    }
}

// Weights over box rows wider than the pieces whose rednesses are looked up
// at once, with flash spot pixels and middle rednesses below 0, within 0..255
// and beyond it, and rises of the curve on both sides of the longest one
// divided by a multiplication, and more runs of weighted pixels than are
// listed for the blur; no closing, so that the damping and the curve stay in
// the scratch area and are compared too.
TEST(OptimisedEquivalenceTest, CorrectionOfWideBoxesAndLongRisesMatchesTheWholePatchLoops)
{
    static const Size kSizes[] = {{600, 3}, {300, 7}, {257, 2}, {40, 40}, {17, 5}, {1000, 1}};
    std::mt19937 rng(9091);
    for (int round = 0; round < kRounds; ++round) {
        CalibrationData cal;
        cal.GetParam().closeSelThrd = 1;
        const Size s = kSizes[round % 6];
        Detector fast(s.width, s.height, cal.GetParam());
        Detector plain(s.width, s.height, cal.GetParam());
        const size_t n = static_cast<size_t>(s.width) * s.height;
        const Bytes mask = RandomImage(rng, s.width, s.height, {0, 128, 255});
        const Bytes yuv = RandomImage(rng, 3 * s.width, s.height);
        Bytes chroma = RandomImage(rng, s.width, s.height);
        const Bytes scratch = RandomImage(rng, static_cast<int>(n) + 1024, 1);
        // Now and then every other pixel unweighted: more runs than are listed.
        const bool checker = round % 12 == 3;
        if (checker) {
            for (size_t i = 0; i < n; ++i) {
                chroma[i] = static_cast<unsigned char>((i % 2 == 0) ? 0 : 255);
            }
        }
        int in = 0;
        int out = 0;
        switch (checker ? 2 : round % 4) {
            case 0: out = Uniform(rng, -2700, -1700); in = Uniform(rng, 0, 200); break;  // rises near 2047
            case 1: out = Uniform(rng, -600, 0); in = Uniform(rng, -200, 0); break;      // middle below 0
            case 2: out = Uniform(rng, 0, 255); in = Uniform(rng, out, 255); break;
            default: out = Uniform(rng, 200, 600); in = Uniform(rng, out, 700); break;  // middle beyond 255
        }
        const bool wide = Uniform(rng, 0, 3) == 0;
        const int targetCb = wide ? Uniform(rng, -3000, 3000) : Uniform(rng, -128, 127);
        const int targetCr = Uniform(rng, -128, 127);
        const int radius = Uniform(rng, 0, 3) == 0 ? 100000 : Uniform(rng, 1, s.width);
        const int cx = Uniform(rng, -5, s.width + 5);
        const int cy = Uniform(rng, -5, s.height + 5);
        const CorrectionCase c{mask, yuv, chroma, &scratch, radius, cx, cy, in, out, targetCb, targetCr};
        LoadCorrectionCase(fast.detect, c);
        LoadCorrectionCase(plain.detect, c);
        fast.detect.CorrectRedEye();
        plain::CorrectRedEye(plain.detect);
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeYuv, fast.detect.m_pEyeYuv + 3 * n, plain.detect.m_pEyeYuv))
            << "round " << round;
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + n, plain.detect.m_pEyeMask))
            << "round " << round;
        ASSERT_TRUE(std::equal(fast.detect.m_pTempBuffer, fast.detect.m_pTempBuffer + scratch.size(),
                               plain.detect.m_pTempBuffer))
            << "round " << round;
    }
}

// Every chroma byte under every weight, for every target in -128..127: a
// patch two pixels wide (nothing to blur) of 65536 pixels, pixel i with the
// byte i / 256 as Cb (Cr its complement) and the red chroma i % 256, the
// damping 255 everywhere (a radius far beyond the patch). The weight is then
// the curve's value less one (0 for 0), and three curves that rise by at
// most one a step cover 0..255 between them.
TEST(OptimisedEquivalenceTest, RecolourOfEveryByteWeightAndTargetMatchesTheDividingForm)
{
    struct Rise {
        int out;
        int in;
    };
    static const Rise kRises[] = {{0, 600}, {-150, 400}, {-300, 255}};  // 0..170, 120..237, 201..255
    constexpr int kWidth = 2;
    constexpr int kHeight = 32768;
    CalibrationData cal;
    cal.GetParam().closeSelThrd = 1;
    Detector fast(kWidth, kHeight, cal.GetParam());
    Detector plain(kWidth, kHeight, cal.GetParam());
    for (const Rise& rise : kRises) {
        for (int target = -128; target < 0; ++target) {
            for (Detector* d : {&fast, &plain}) {
                for (int i = 0; i < kWidth * kHeight; ++i) {
                    unsigned char* px = d->detect.m_pEyeYuv + 3 * i;
                    px[0] = static_cast<unsigned char>(i / 256);
                    px[1] = static_cast<unsigned char>(255 - i / 256);
                    px[2] = 0;
                    d->detect.m_pEyeChroma[i] = static_cast<unsigned char>(i % 256);
                    d->detect.m_pEyeMask[i] = 255;
                }
                d->detect.m_nRadius = 100000;
                d->detect.m_nCenterX = 0;
                d->detect.m_nCenterY = 0;
                d->detect.m_nInChroma = rise.in;
                d->detect.m_nOutChroma = rise.out;
                d->detect.m_nTargetCb = target;
                d->detect.m_nTargetCr = target + 128;
            }
            fast.detect.CorrectRedEye();
            plain::CorrectRedEye(plain.detect);
            ASSERT_TRUE(std::equal(fast.detect.m_pEyeYuv, fast.detect.m_pEyeYuv + 3 * kWidth * kHeight,
                                   plain.detect.m_pEyeYuv))
                << "target " << target << " rise " << rise.out << ".." << rise.in;
        }
    }
}

// ---------------------------------------------------------------------------
// Patch exchange: crop and write-back pixel by pixel.

// A frame of any layout and a box anywhere on it. The pitch equals the width,
// exceeds it (the chroma plane, at min(width, pitch) * height, then starts
// among the luma rows, or even below the box's rows) or is smaller (the luma
// rows overlap each other); boxes start at even or odd columns and rows, are
// one pixel wide or high, or reach past the right and bottom edges (the
// crop and the write-back clip them). The frame holds FrameSpan bytes, the
// most the addressing may reach, so that the sanitizers see any byte beyond.
struct FrameCase {
    int width;
    int height;
    int pitch;
    SEyeBox box;
};

FrameCase RandomFrameCase(std::mt19937& rng)
{
    FrameCase c{};
    c.width = (Uniform(rng, 0, 7) == 0) ? Uniform(rng, 1, 4) : Uniform(rng, 2, 90);
    c.height = (Uniform(rng, 0, 7) == 0) ? Uniform(rng, 1, 4) : Uniform(rng, 2, 40);
    switch (Uniform(rng, 0, 4)) {
        case 0:
        case 1: c.pitch = c.width; break;
        case 2: c.pitch = c.width + Uniform(rng, 1, 9); break;
        case 3: c.pitch = c.width + Uniform(rng, 10, 200); break;
        default: c.pitch = Uniform(rng, 1, c.width); break;
    }
    auto side = [&](int n, int& first, int& last) {
        first = (Uniform(rng, 0, 4) == 0) ? Uniform(rng, 0, std::min(n - 1, 1)) : Uniform(rng, 0, n - 1);
        switch (Uniform(rng, 0, 5)) {
            case 0: last = first; break;                                // one pixel
            case 1: last = n - 1 + Uniform(rng, 0, 20); break;          // to or past the edge
            case 2: last = first + 16 * Uniform(rng, 1, 5) - 1; break;  // whole vector steps
            default: last = first + Uniform(rng, 1, n); break;
        }
    };
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    side(c.width, left, right);
    side(c.height, top, bottom);
    c.box = MakeEyeBox(static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right),
                       static_cast<uint32_t>(bottom));
    return c;
}

Bytes RandomFrame(std::mt19937& rng, const FrameCase& c)
{
    Bytes frame(static_cast<size_t>(FrameSpan(static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height),
                                              c.pitch)));
    for (unsigned char& b : frame) {
        b = static_cast<unsigned char>(Uniform(rng, 0, 255));
    }
    return frame;
}

void SetFrame(RedeyeRemove& remover, Nv12Frame& frame)
{
    EXPECT_EQ(remover.SetImage(frame.bytes.data(), static_cast<uint32_t>(frame.width),
                               static_cast<uint32_t>(frame.height), frame.pitch, 0),
              0);
}

void SetFrame(RedeyeRemove& remover, Bytes& frame, const FrameCase& c)
{
    EXPECT_EQ(remover.SetImage(frame.data(), static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height),
                               c.pitch, 0),
              0);
}

constexpr int kFrameRounds = 3000;

TEST(OptimisedEquivalenceTest, CropMatchesThePixelByPixelCopy)
{
    std::mt19937 rng(918);
    for (int round = 0; round < kFrameRounds; ++round) {
        const FrameCase c = RandomFrameCase(rng);
        Bytes frame = RandomFrame(rng, c);
        const int left = static_cast<int>(c.box.left);
        const int top = static_cast<int>(c.box.top);
        const int right = std::min(static_cast<int>(c.box.right), c.width - 1);
        const int bottom = std::min(static_cast<int>(c.box.bottom), c.height - 1);
        const int w = right - left + 1;
        const int h = bottom - top + 1;
        // The patch, then a guard that must stay untouched.
        Bytes patch(static_cast<size_t>(3 * w * h) + 8, 0x77);
        RedeyeRemove remover;
        SetFrame(remover, frame, c);
        remover.CropImage(frame.data(), c.pitch, patch.data(), c.box);

        Bytes expected(patch.size(), 0x77);
        RedeyeRemove plain;
        SetFrame(plain, frame, c);
        plain::CropImage(plain, frame.data(), c.pitch, expected.data(), c.box);
        const int width = plain.m_nWidth;
        ASSERT_EQ(patch, expected) << "round " << round;
        EXPECT_EQ(remover.m_nWidth, width);
    }
}

TEST(OptimisedEquivalenceTest, WriteBackMatchesThePixelByPixelCopy)
{
    std::mt19937 rng(919);
    for (int round = 0; round < kFrameRounds; ++round) {
        const FrameCase c = RandomFrameCase(rng);
        Bytes frame = RandomFrame(rng, c);
        Bytes expected = frame;
        const int w = static_cast<int>(c.box.right - c.box.left + 1);
        const int h = static_cast<int>(c.box.bottom - c.box.top + 1);
        // Exactly the patch, so that the sanitizers see any read beyond it;
        // few luma values, so that the darkest pixel of a block often ties.
        const Bytes patch = (Uniform(rng, 0, 1) == 0) ? RandomImage(rng, 3 * w, h)
                                                      : RandomImage(rng, 3 * w, h, {0, 1, 2, 128, 255});

        RedeyeRemove remover;
        SetFrame(remover, frame, c);
        Bytes fastPatch = patch;
        remover.FixImage(frame.data(), c.pitch, fastPatch.data(), c.box);

        RedeyeRemove plain;
        SetFrame(plain, expected, c);
        plain::FixImage(plain, expected.data(), c.pitch, patch.data(), c.box);
        ASSERT_EQ(frame, expected) << "round " << round;
        EXPECT_EQ(fastPatch, patch);
        EXPECT_EQ(remover.m_nWidth, plain.m_nWidth);
    }
}

// ---------------------------------------------------------------------------
// Working memory shared by the detectors of one call.

TEST(OptimisedEquivalenceTest, SharedWorkingMemoryHasTheDetectorsLayout)
{
    CalibrationData cal;
    for (const Size s : {Size{24, 12}, Size{256, 256}, Size{2, 2}}) {
        RedeyeDetect own(s.width, s.height, kNoPoints, kNoPoints, cal.GetParam());
        RedeyeDetect shared(s.width, s.height, kNoPoints, kNoPoints, cal.GetParam());
        ASSERT_EQ(own.Init(), 0);
        const int64_t size = RedeyeDetect::WorkBufferSize(s.width, s.height);
        EXPECT_EQ(size, 3 * static_cast<int64_t>(s.width) * s.height + 11 * 65536);
        Bytes memory(static_cast<size_t>(size));
        EXPECT_EQ(shared.InitInBuffer(memory.data(), size - 1), -1);
        EXPECT_EQ(shared.m_pEyeYuv, nullptr);
        ASSERT_EQ(shared.InitInBuffer(memory.data(), size), 0);
        EXPECT_EQ(shared.m_pWorkBuffer, nullptr);  // nothing for the destructor to release
        const unsigned char* base = memory.data();
        EXPECT_EQ(shared.m_pEyeYuv - base, own.m_pEyeYuv - own.m_pWorkBuffer);
        EXPECT_EQ(shared.m_pEyeChroma - base, own.m_pEyeChroma - own.m_pWorkBuffer);
        EXPECT_EQ(shared.m_pEyeMask - base, own.m_pEyeMask - own.m_pWorkBuffer);
        EXPECT_EQ(shared.m_pTempBuffer - base, own.m_pTempBuffer - own.m_pWorkBuffer);
        EXPECT_EQ(shared.m_pCenterMask - base, own.m_pCenterMask - own.m_pWorkBuffer);
    }
    EXPECT_EQ(RedeyeDetect::WorkBufferSize(0, 5), 0);
    EXPECT_EQ(RedeyeDetect::WorkBufferSize(-4, -4), 0);
    EXPECT_EQ(RedeyeDetect::WorkBufferSize(50000, 50000), 0);
}

// Each eye of a frame comes out as if it had the frame to itself: whatever an
// earlier eye left in the shared memory changes nothing.
TEST(OptimisedEquivalenceTest, EyesOfOneCallDoNotSeeEachOthersMemory)
{
    const std::vector<SyntheticEye> eyes = {{70, 60, 9}, {180, 60, 5, false}, {300, 64, 12}, {420, 60, 7, true, false}};
    RgbImage image(480, 200);
    DrawFace(image, eyes);
    Nv12Frame original(480, 200);
    RgbToNv12(image, original);
    std::vector<SEyeBox> boxes;
    for (const SyntheticEye& e : eyes) {
        boxes.push_back(EyeBoxFor(e));
    }

    Nv12Frame together = original;
    RedeyeRemove all;
    SetFrame(all, together);
    ASSERT_EQ(all.SetEyesBox(boxes.data(), static_cast<int32_t>(boxes.size())), 0);
    LogCapture togetherLog;
    ASSERT_EQ(all.DoRemove(), 0);

    Nv12Frame separately = original;
    std::vector<std::string> separateLines;
    for (const SEyeBox& box : boxes) {
        RedeyeRemove one;
        SetFrame(one, separately);
        ASSERT_EQ(one.SetEyesBox(&box, 1), 0);
        LogCapture log;
        ASSERT_EQ(one.DoRemove(), 0);
        for (size_t i = 1; i < log.Lines().size(); ++i) {  // all but the frame's first line
            separateLines.push_back(log.Lines()[i].text);
        }
    }
    EXPECT_EQ(together.bytes, separately.bytes);
    ASSERT_EQ(togetherLog.Lines().size(), separateLines.size() + 1);
    for (size_t i = 0; i < separateLines.size(); ++i) {
        EXPECT_EQ(togetherLog.Lines()[i + 1].text, separateLines[i]);
    }
    EXPECT_NE(together.bytes, original.bytes);
}

}  // namespace
