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

int ReferenceWindowEdge(const unsigned char* pImage, int64_t nSize, int nWindowSize)
{
    int64_t nonZero = 0;
    for (int64_t i = 0; i < nSize; ++i) {
        if (pImage[i] != 0) {
            ++nonZero;
        }
    }
    return (nonZero * 10 < nSize) ? static_cast<int>((static_cast<int64_t>(nWindowSize) + 1) / 2) : nWindowSize;
}

int ForwardEnd(int i, int r, int n)
{
    return (r - 1 < n - i) ? i + r - 1 : n - 1;
}

void ReferenceForwardMin(const unsigned char* pSrc, unsigned char* pDst, int w, int h, int r)
{
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char v = 255;
            for (int j = y; j <= ForwardEnd(y, r, h); ++j) {
                for (int i = x; i <= ForwardEnd(x, r, w); ++i) {
                    v = std::min(v, pSrc[static_cast<size_t>(j) * w + i]);
                }
            }
            pDst[static_cast<size_t>(y) * w + x] = v;
        }
    }
}

void ReferenceBackwardMax(const unsigned char* pSrc, unsigned char* pDst, int w, int h, int r)
{
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char v = 0;
            for (int j = std::max(y - r + 1, 0); j <= y; ++j) {
                for (int i = std::max(x - r + 1, 0); i <= x; ++i) {
                    v = std::max(v, pSrc[static_cast<size_t>(j) * w + i]);
                }
            }
            pDst[static_cast<size_t>(y) * w + x] = v;
        }
    }
}

void ReferenceMorphology(bool bOpen, unsigned char* pImage, unsigned char* pTemp, int w, int h, int nSize)
{
    const int64_t n = static_cast<int64_t>(w) * h;
    const int r = ReferenceWindowEdge(pImage, n, nSize);
    if (r <= 1) {
        return;
    }
    if (bOpen) {
        ReferenceForwardMin(pImage, pTemp, w, h, r);
        ReferenceBackwardMax(pTemp, pTemp + n, w, h, r);
    } else {
        ReferenceBackwardMax(pImage, pTemp, w, h, r);
        ReferenceForwardMin(pTemp, pTemp + n, w, h, r);
    }
    std::memcpy(pImage, pTemp + n, static_cast<size_t>(n));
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

int ReferenceOtsu(int mint, int maxt, const unsigned int (&hist)[256], int& otsuThrd, int& max_dist)
{
    int targetCnt = 0;
    max_dist = -1;
    for (int t = mint; t < maxt; ++t) {
        int64_t nl = 0;
        int64_t sl = 0;
        for (int i = mint; i <= t; ++i) {
            nl += hist[i];
            sl += static_cast<int64_t>(hist[i]) * i;
        }
        int64_t nu = 0;
        int64_t su = 0;
        for (int i = t + 1; i <= maxt; ++i) {
            nu += hist[i];
            su += static_cast<int64_t>(hist[i]) * i;
        }
        const int64_t ml = (nl != 0) ? sl / nl : 0;
        const int64_t mu = (nu != 0) ? su / nu : 0;
        double d = 0.0;
        if (nl + nu != 0) {
            const double meanGap = static_cast<double>(ml - mu);
            d = static_cast<double>(nl) * static_cast<double>(nu) / static_cast<double>(nl + nu) * meanGap * meanGap;
        }
        const int dist = static_cast<int>(d + 0.5);
        if (dist > max_dist) {
            max_dist = dist;
            targetCnt = static_cast<int>(nu);
            otsuThrd = t;
        }
    }
    return targetCnt;
}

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
        int maxDist = 0;
        LogCapture log;
        const int result = detect.CalOtsuThrd(mint, maxt, hist, otsu);
        const int expected = ReferenceOtsu(mint, maxt, hist, expectedOtsu, maxDist);
        ASSERT_EQ(result, expected) << mint << ".." << maxt;
        ASSERT_EQ(otsu, expectedOtsu) << mint << ".." << maxt;
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, "otsuThrd=" + std::to_string(expectedOtsu) + ", max_dist=" +
                                            std::to_string(maxDist) + ", targetCnt=" + std::to_string(expected));
    }
}

// The histogram of the plain loop, handed to the same search and blend; line
// is the Debug line the blend writes (empty when none).
int ReferenceBestThreshold(RedeyeDetect& detect, const unsigned char* pImage, int w, int h, std::string& line)
{
    unsigned int hist[256] = {0};
    int count = 0;
    int sum = 0;
    const int64_t nSize = static_cast<int64_t>(w) * h;
    if (nSize >= 1 && nSize <= 65536) {
        for (int64_t i = 0; i < nSize; ++i) {
            const int v = pImage[i];
            if (v != 0) {
                hist[v] += 1;
                count += 1;
                sum += v;
            }
        }
    }
    int mint = 256;
    for (int v = 0; v < 256; ++v) {
        if (hist[v] != 0) {
            mint = v;
            break;
        }
    }
    int maxt = -1;
    for (int v = 255; v >= 0; --v) {
        if (hist[v] != 0) {
            maxt = v;
            break;
        }
    }
    if (count <= 0) {
        return (mint + maxt) / 2;
    }
    const int avgThrd = sum / count;
    int otsuThrd = avgThrd;
    const int targetCnt = detect.CalOtsuThrd(mint, maxt, hist, otsuThrd);
    const float ratio = static_cast<float>(targetCnt) / static_cast<float>(count);
    int bestt = otsuThrd;
    if (ratio > 0.0f && ratio < 0.2f) {
        float wgt = ratio - 0.05f;
        wgt = wgt / 0.15f;
        wgt = wgt * 0.7f;
        wgt = wgt + 0.3f;
        const float otsuPart = wgt * static_cast<float>(otsuThrd);
        bestt = static_cast<int>((1.0 - static_cast<double>(wgt)) * static_cast<double>(avgThrd) +
                                 static_cast<double>(otsuPart) + 0.5);
    }
    line = "mint=" + std::to_string(mint) + ", maxt=" + std::to_string(maxt) + ", avgThrd=" + std::to_string(avgThrd) +
           ", count=" + std::to_string(count) + ", bestt=" + std::to_string(bestt);
    return bestt;
}

// GetBestThreshold against the reference: the same threshold and the same
// log lines, the search's (written by the same search here), then the blend's.
void ExpectBestThresholdOfReference(RedeyeDetect& detect, const Bytes& image, Size s)
{
    LogCapture log;
    const int result = detect.GetBestThreshold(image.data(), s.width, s.height);
    const std::vector<LogLine> lines = log.Lines();
    log.Clear();
    std::string blendLine;
    const int expected = ReferenceBestThreshold(detect, image.data(), s.width, s.height, blendLine);
    ASSERT_EQ(result, expected) << s.width << " x " << s.height;
    std::vector<std::string> expectedLines;
    for (const LogLine& line : log.Lines()) {
        expectedLines.push_back(line.text);
    }
    if (!blendLine.empty()) {
        expectedLines.push_back(blendLine);
    }
    ASSERT_EQ(lines.size(), expectedLines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expectedLines[i]);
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

int64_t ReferenceClampedRedness(int64_t gain, int64_t diff, int64_t divisor)
{
    int64_t product = 0;
    if (__builtin_mul_overflow(gain, diff, &product) || product == INT64_MIN) {
        product = ((gain < 0) != (diff < 0)) ? -INT64_MAX : INT64_MAX;
    }
    const int64_t quotient = product / divisor;
    if (quotient < 0) {
        return 0;
    }
    return (quotient > 65280) ? 65280 : quotient;
}

void ReferenceEyeChroma(const RedeyeDetect& detect, const unsigned char* pEyeYuv, unsigned char* pEyeChroma)
{
    const int64_t nPixels = static_cast<int64_t>(detect.m_nWidth) * detect.m_nHeight;
    std::fill(pEyeChroma, pEyeChroma + nPixels, 0);
    const RedeyeCalibParam& param = *detect.m_pCalibParam;
    const int64_t a1 = param.chromaVector1[0];
    const int64_t b1 = param.chromaVector1[1];
    const int64_t a2 = param.chromaVector2[0];
    const int64_t b2 = param.chromaVector2[1];
    const int64_t a3 = param.chromaVector3[0];
    const int64_t b3 = param.chromaVector3[1];
    unsigned int maxValue = 0;
    for (int64_t i = 0; i < nPixels; ++i) {
        const unsigned char* pPixel = pEyeYuv + 3 * i;
        const int64_t cb = pPixel[0] - 128;
        const int64_t cr = pPixel[1] - 128;
        const int64_t s1 = cb * b1 - cr * a1;
        const int64_t s3 = cr * a3 - cb * b3;
        if (s1 < 1 || s3 < 1) {
            continue;
        }
        unsigned int value = 0;
        if (b2 != a2) {
            value = static_cast<unsigned int>(
                ReferenceClampedRedness(param.chromaYcTable[pPixel[2]], cr * b2 - cb * a2, b2 - a2) >> 8);
        }
        pEyeChroma[i] = static_cast<unsigned char>(value);
        maxValue = std::max(value, maxValue);
    }
    unsigned int m = std::min(maxValue, 200u);
    m = std::max(m, 100u);
    for (int64_t i = 0; i < nPixels; ++i) {
        pEyeChroma[i] = static_cast<unsigned char>((pEyeChroma[i] * 200u + m / 2) / m);
    }
}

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
        ReferenceEyeChroma(d.detect, patch.data(), expected.data());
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
        ReferenceEyeChroma(d.detect, patch.data(), expected.data());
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
        ReferenceEyeChroma(d.detect, patch.data(), expected.data());
        ASSERT_EQ(chroma, expected) << "round " << round << ", " << s.width << " x " << s.height;
    }
}

// Parity of the edges crossing row y strictly right of x, in wrapping 32-bit
// arithmetic, tested pixel by pixel.
int ReferenceCrossings(const int32_t (&xs)[6], const int32_t (&ys)[6], int x, int y)
{
    auto sub = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    };
    auto mul = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    };
    int count = 0;
    for (int k = 0; k < 6; ++k) {
        const int next = (k + 1) % 6;
        if ((y < ys[k]) == (y < ys[next])) {
            continue;
        }
        const int32_t dx = sub(xs[next], xs[k]);
        const int32_t dy = sub(ys[next], ys[k]);
        const int32_t lhs = mul(dx, sub(y, ys[k]));
        const int32_t rhs = mul(dy, sub(x, xs[k]));
        if ((dy > 0 && lhs > rhs) || (dy < 0 && lhs < rhs)) {
            ++count;
        }
    }
    return count;
}

// OverlayCenterMask on a random chroma image against the per-pixel crossing
// count: the contour mask, and the chroma cleared outside.
void ExpectContourMaskOfCrossings(RedeyeDetect& detect, std::mt19937& rng, Size s, unsigned int (&px)[6],
                                  unsigned int (&py)[6], int round)
{
    Bytes chroma = RandomImage(rng, s.width, s.height);
    Bytes expected = chroma;
    detect.OverlayCenterMask(chroma.data(), px, py, s.width, s.height);
    int32_t xs[6];
    int32_t ys[6];
    for (int k = 0; k < 6; ++k) {
        xs[k] = static_cast<int32_t>(px[k]);
        ys[k] = static_cast<int32_t>(py[k]);
    }
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const size_t i = static_cast<size_t>(y) * s.width + x;
            const unsigned char inside = static_cast<unsigned char>(ReferenceCrossings(xs, ys, x, y) % 2);
            ASSERT_EQ(detect.m_pCenterMask[i], inside) << x << "," << y << " round " << round;
            expected[i] = static_cast<unsigned char>(expected[i] * inside);
        }
    }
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

// A mask by the plain loop: 255 where inside(i), 0 elsewhere, with the
// chroma sums and counts inside and outside.
struct PlainMaskSplit {
    template <class Inside>
    PlainMaskSplit(const Bytes& chroma, Inside inside) : mask(chroma.size(), 0)
    {
        for (size_t i = 0; i < chroma.size(); ++i) {
            if (inside(i)) {
                mask[i] = 255;
                in += chroma[i];
                ++inCount;
            } else {
                out += chroma[i];
                ++outCount;
            }
        }
    }
    Bytes mask;
    int64_t in = 0;
    int64_t out = 0;
    int inCount = 0;
    int outCount = 0;
};

TEST(OptimisedEquivalenceTest, ThresholdedMaskMatchesThePlainLoop)
{
    std::mt19937 rng(907);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 80);
        Detector d(s.width, s.height, cal.GetParam());
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        Bytes mask(chroma.size(), 0x33);
        d.detect.m_nRedEyeFlag = 1;
        const int result = d.detect.CalculateEyeMask(mask.data(), chroma.data(), s.width, s.height);

        const int t = d.detect.GetBestThreshold(chroma.data(), s.width, s.height);
        const PlainMaskSplit plainMask(chroma, [&](size_t i) { return chroma[i] > t; });
        const Bytes& expected = plainMask.mask;
        const int64_t in = plainMask.in;
        const int64_t out = plainMask.out;
        const int inCount = plainMask.inCount;
        const int outCount = plainMask.outCount;
        ASSERT_EQ(mask, expected);
        if (inCount == 0 || outCount == 0) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(d.detect.m_nRedEyeFlag, 0);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(d.detect.m_nInChroma, in / inCount);
            EXPECT_EQ(d.detect.m_nOutChroma, out / outCount);
        }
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
        Detector d(s.width, s.height, cal.GetParam());
        Bytes chroma = RandomImage(rng, s.width, s.height, (round % 3 == 0) ? std::vector<int>{254, 255} : std::vector<int>{});
        if (round % 5 == 0) {
            std::fill(chroma.begin(), chroma.end(), static_cast<unsigned char>(255));
            chroma[static_cast<size_t>(Uniform(rng, 0, static_cast<int>(chroma.size()) - 1))] = 1;
        }
        Bytes mask(chroma.size(), 0x33);
        d.detect.m_nRedEyeFlag = 1;
        const int result = d.detect.CalculateEyeMask(mask.data(), chroma.data(), s.width, s.height);
        const int t = d.detect.GetBestThreshold(chroma.data(), s.width, s.height);
        const PlainMaskSplit plainMask(chroma, [&](size_t i) { return chroma[i] > t; });
        const Bytes& expected = plainMask.mask;
        const int64_t in = plainMask.in;
        const int64_t out = plainMask.out;
        const int inCount = plainMask.inCount;
        const int outCount = plainMask.outCount;
        ASSERT_EQ(mask, expected) << "round " << round;
        if (inCount == 0 || outCount == 0) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(d.detect.m_nRedEyeFlag, 0);
            EXPECT_EQ(d.detect.m_nInChroma, in);
            EXPECT_EQ(d.detect.m_nOutChroma, out);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(d.detect.m_nInChroma, in / inCount);
            EXPECT_EQ(d.detect.m_nOutChroma, out / outCount);
        }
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
        ReferenceMorphology(true, expected.data(), temp.data(), s.width, s.height, param.openSelThrd);
        ASSERT_EQ(Bytes(d.detect.m_pEyeMask, d.detect.m_pEyeMask + mask.size()), expected) << "frame " << f;
    }
}

TEST(OptimisedEquivalenceTest, RegionMaskAndMeansMatchThePlainLoop)
{
    std::mt19937 rng(909);
    CalibrationData cal;
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 80);
        Detector d(s.width, s.height, cal.GetParam());
        const Bytes chroma = RandomImage(rng, s.width, s.height);
        std::copy(chroma.begin(), chroma.end(), d.detect.m_pEyeChroma);
        std::vector<unsigned short> labels(chroma.size());
        const Bytes labelBytes = RandomImage(rng, s.width, s.height, {0, 1, 2, 3});
        std::copy(labelBytes.begin(), labelBytes.end(), labels.begin());
        const int index = Uniform(rng, -1, 3);
        d.detect.RecalculateEyeMask(labels.data(), index);

        const PlainMaskSplit plainMask(chroma, [&](size_t i) { return labels[i] == index + 1; });
        const Bytes& expected = plainMask.mask;
        const int64_t in = plainMask.in;
        const int64_t out = plainMask.out;
        const int inCount = plainMask.inCount;
        const int outCount = plainMask.outCount;
        ASSERT_EQ(Bytes(d.detect.m_pEyeMask, d.detect.m_pEyeMask + chroma.size()), expected);
        EXPECT_EQ(d.detect.m_nInChroma, in / std::max(inCount, 1));
        EXPECT_EQ(d.detect.m_nOutChroma, out / std::max(outCount, 1));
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
        Detector d(s.width, s.height, cal.GetParam());
        const Bytes chroma = (round % 10 == 0) ? Bytes(static_cast<size_t>(s.width) * s.height, 255)
                                               : RandomImage(rng, s.width, s.height);
        std::copy(chroma.begin(), chroma.end(), d.detect.m_pEyeChroma);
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
        d.detect.RecalculateEyeMask(labels.data(), index);

        const PlainMaskSplit plainMask(chroma, [&](size_t i) { return labels[i] == index + 1; });
        const Bytes& expected = plainMask.mask;
        const int64_t in = plainMask.in;
        const int64_t out = plainMask.out;
        const int inCount = plainMask.inCount;
        const int outCount = plainMask.outCount;
        ASSERT_EQ(Bytes(d.detect.m_pEyeMask, d.detect.m_pEyeMask + chroma.size()), expected) << "round " << round;
        EXPECT_EQ(d.detect.m_nInChroma, in / std::max(inCount, 1));
        EXPECT_EQ(d.detect.m_nOutChroma, out / std::max(outCount, 1));
    }
}

// The plain loop over the box: every pixel tested, its bytes added.
void ReferenceRegionRgb(RedeyeDetect& d, int& nMaxV, int& nMinV, int& nR, int& nG, int& nB)
{
    d.m_nMeanY = 0;
    d.m_nMeanCr = 0;
    d.m_nMeanCb = 0;
    d.m_nPixelNum = 0;
    for (int y = d.m_nTop; y <= d.m_nBottom; ++y) {
        for (int x = d.m_nLeft; x <= d.m_nRight; ++x) {
            const int i = y * d.m_nWidth + x;
            if (d.m_pEyeMask[i] != 255) {
                continue;
            }
            d.m_nMeanCb += d.m_pEyeYuv[3 * i];
            d.m_nMeanCr += d.m_pEyeYuv[3 * i + 1];
            d.m_nMeanY += d.m_pEyeYuv[3 * i + 2];
            ++d.m_nPixelNum;
        }
    }
    if (d.m_nPixelNum > 0) {
        d.m_nMeanY /= d.m_nPixelNum;
        d.m_nMeanCr /= d.m_nPixelNum;
        d.m_nMeanCb /= d.m_nPixelNum;
    }
    nR = d.m_nMeanY + (1402 * d.m_nMeanCr - 179456) / 1000;
    nB = d.m_nMeanY + (1772 * d.m_nMeanCb - 226816) / 1000;
    nG = (1000 * d.m_nMeanY - 299 * nR - 114 * nB) / 587;
    nMaxV = std::max({nR, nB, nG});
    nMinV = std::min({nR, nB, nG});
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
                ReferenceRegionRgb(d, r[0], r[1], r[2], r[3], r[4]);
            }
        }
        ASSERT_TRUE(std::equal(results[0], results[0] + 5, results[1])) << "round " << round;
        EXPECT_EQ(fast.detect.m_nMeanY, plain.detect.m_nMeanY);
        EXPECT_EQ(fast.detect.m_nMeanCr, plain.detect.m_nMeanCr);
        EXPECT_EQ(fast.detect.m_nMeanCb, plain.detect.m_nMeanCb);
        EXPECT_EQ(fast.detect.m_nPixelNum, plain.detect.m_nPixelNum);
    }
}

int ReferenceLabel(RegionMask& region, const unsigned char* pImage, int nConnect, unsigned char nValue);

// The whole stage as it was: the border frame, the opening, the pixel-scan
// labelling, the whole-patch region mask and the plain colour loop.
int ReferenceCheckRedEye(RedeyeDetect& d)
{
    const RedeyeCalibParam& param = *d.m_pCalibParam;
    const int w = d.m_nWidth;
    const int h = d.m_nHeight;
    const int64_t f = param.openSelThrd;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (x < f || x > w - f || y < f || y > h - f) {
                d.m_pEyeMask[static_cast<size_t>(y) * w + x] = 0;
            }
        }
    }
    d.RegionOpen(d.m_pEyeMask, d.m_pTempBuffer, w, h, param.openSelThrd);
    RegionMask region;
    EXPECT_EQ(region.Init(w, h, 2048), 0);
    (void)ReferenceLabel(region, d.m_pEyeMask, 8, 255);
    int index = -1;
    if (d.CheckRegionItem(region, index) == 0) {
        return 0;
    }
    const RegionItem& chosen = region.m_pItems[0];
    d.m_nLeft = chosen.nLeft;
    d.m_nTop = chosen.nTop;
    d.m_nRight = chosen.nRight;
    d.m_nBottom = chosen.nBottom;
    const int rw = d.m_nRight - d.m_nLeft + 1;
    const int rh = d.m_nBottom - d.m_nTop + 1;
    if (10 * static_cast<int64_t>(rw) > static_cast<int64_t>(param.sizeRatio) * rh ||
        10 * static_cast<int64_t>(rh) > static_cast<int64_t>(param.sizeRatio) * rw) {
        d.m_nRedEyeFlag = 0;
        return 0;
    }
    // The region mask and chroma means over the whole patch.
    int64_t in = 0;
    int64_t out = 0;
    int inCount = 0;
    int outCount = 0;
    for (int i = 0; i < w * h; ++i) {
        const bool inside = region.m_pLabelImage[i] == index + 1;
        d.m_pEyeMask[i] = inside ? 255 : 0;
        (inside ? in : out) += d.m_pEyeChroma[i];
        ++(inside ? inCount : outCount);
    }
    d.m_nInChroma = static_cast<int32_t>(in / std::max(inCount, 1));
    d.m_nOutChroma = static_cast<int32_t>(out / std::max(outCount, 1));
    if (d.m_nInChroma < static_cast<int64_t>(d.m_nOutChroma) + param.meanGapINF) {
        d.m_nRedEyeFlag = 0;
        return 0;
    }
    int maxV = 0;
    int minV = 0;
    int r = 0;
    int g = 0;
    int b = 0;
    ReferenceRegionRgb(d, maxV, minV, r, g, b);
    if (maxV == minV || maxV == 0 || param.maxINF > maxV) {
        d.m_nRedEyeFlag = 0;
        return 0;
    }
    const int saturation = (maxV - minV) * 100 / maxV;
    const int delta = maxV - minV;
    int hue = (r == maxV) ? (g - b) * 60 / delta : (g == maxV) ? (b - r) * 60 / delta + 120 : (r - g) * 60 / delta + 240;
    hue += (hue < 0) ? 360 : 0;
    d.m_nMaxRgb = maxV;
    d.m_nHue = hue;
    d.m_nSaturation = saturation;
    if ((hue > param.hueSUP && hue < param.hueINF) || (maxV < param.maxSUP && saturation < param.saturationINF)) {
        d.m_nRedEyeFlag = 0;
        return 0;
    }
    return d.m_nRedEyeFlag;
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
        ASSERT_EQ(result, ReferenceCheckRedEye(plain.detect)) << "round " << round;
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

short ReferenceFindRoot(const RegionItem* pItems, int nLabel)
{
    int nIndex = nLabel - 1;
    while (pItems[nIndex].nLabel < 0) {
        nIndex = ~pItems[nIndex].nLabel;
    }
    return pItems[nIndex].nLabel;
}

void ReferenceAddRoot(const RegionItem* pItems, unsigned short nLabel, short (&pto)[5], int& nNum)
{
    const short nRoot = ReferenceFindRoot(pItems, nLabel);
    for (int k = 1; k < nNum; ++k) {
        if (pto[k] == nRoot) {
            return;
        }
    }
    pto[nNum++] = nRoot;
}

// The labelling of every pixel in turn, then the compaction of the labels.
int ReferenceLabel(RegionMask& region, const unsigned char* pImage, int nConnect, unsigned char nValue)
{
    const int nW = region.m_nWidth;
    std::fill(region.m_pLabelImage, region.m_pLabelImage + static_cast<size_t>(nW) * region.m_nHeight, 0);
    region.m_nItemNum = 0;
    const int nLimit = std::min(region.m_nMaxItemNum, 3072);
    const unsigned char* pPixel = pImage;
    unsigned short* pLabel = region.m_pLabelImage;
    for (int j = 0; j < region.m_nHeight; ++j) {
        for (int i = 0; i < nW; ++i, ++pPixel, ++pLabel) {
            if (*pPixel != nValue) {
                continue;
            }
            short pto[5] = {static_cast<short>(nValue), 0, 0, 0, 0};
            int nNum = 1;
            if (i > 0 && pPixel[-1] == nValue) {
                ReferenceAddRoot(region.m_pItems, pLabel[-1], pto, nNum);
            }
            if (j > 0 && pPixel[-nW] == nValue) {
                ReferenceAddRoot(region.m_pItems, pLabel[-nW], pto, nNum);
            }
            if (nConnect == 8 && j > 0) {
                if (i > 0 && pPixel[-nW - 1] == nValue) {
                    ReferenceAddRoot(region.m_pItems, pLabel[-nW - 1], pto, nNum);
                }
                if (i < nW - 1 && pPixel[-nW + 1] == nValue) {
                    ReferenceAddRoot(region.m_pItems, pLabel[-nW + 1], pto, nNum);
                }
            }
            if (nNum == 1) {
                if (region.m_nItemNum >= nLimit) {
                    return -1;
                }
                const int n = region.m_nItemNum;
                region.m_pItems[n] = {1, static_cast<int16_t>(n), static_cast<int16_t>(i), static_cast<int16_t>(j),
                                      static_cast<int16_t>(i), static_cast<int16_t>(j)};
                region.m_nItemNum = n + 1;
                *pLabel = static_cast<unsigned short>(n + 1);
            } else {
                region.CalcRegionItems(pLabel, pto, nNum, j, i);
            }
        }
    }
    if (region.m_nItemNum < 1) {
        return 0;
    }
    for (int m = 0; m < region.m_nItemNum; ++m) {
        if (region.m_pItems[m].nLabel < 0) {
            region.m_pItems[m].nLabel = static_cast<int16_t>(~ReferenceFindRoot(region.m_pItems, m + 1));
        }
    }
    const int n = region.m_nItemNum;
    std::vector<unsigned short> histmap(static_cast<size_t>(2 * n));
    for (int m = 0; m < n; ++m) {
        const int nLabel = region.m_pItems[m].nLabel;
        histmap[m] = static_cast<unsigned short>((nLabel < 0) ? -nLabel : nLabel + 1);
    }
    int c = 0;
    for (int m = 0; m < n; ++m) {
        if (region.m_pItems[m].nLabel >= 0) {
            region.m_pItems[c] = region.m_pItems[m];
            region.m_pItems[c].nLabel = static_cast<int16_t>(c);
            histmap[n + m] = static_cast<unsigned short>(c + 1);
            ++c;
        }
    }
    for (int k = 0; k < nW * region.m_nHeight; ++k) {
        const unsigned short nLabel = region.m_pLabelImage[k];
        if (nLabel != 0) {
            region.m_pLabelImage[k] = histmap[n + histmap[nLabel - 1] - 1];
        }
    }
    region.m_nItemNum = c;
    return c;
}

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
        const int expected = ReferenceLabel(plain, image.data(), connect, value);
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
            const int expected = ReferenceLabel(plain, image.data(), connect, value);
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

        // The plain form: every pixel tested for a seed, then the same steps.
        Bytes plainMask = mask;
        Bytes plainYuv = yuv;
        Bytes plainChroma = chroma;
        RegionGrow plain(s.width, s.height);
        ASSERT_EQ(plain.Init(plainMask.data(), plainYuv.data(), plainChroma.data()), 0);
        const int64_t nPixels = static_cast<int64_t>(s.width) * s.height;
        std::vector<int> points(static_cast<size_t>(2 * nPixels));
        int n = 0;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                if (plainMask[static_cast<size_t>(y) * s.width + x] != 0 &&
                    grow_points::HasZeroSideNeighbour(plainMask.data(), s.width, s.height, x, y)) {
                    points[n++] = grow_points::PackPosition(x, y);
                }
            }
        }
        while (n > 0) {
            n = plain.DoGrowth(points.data(), n, thrd, 8, 16);
            std::copy(points.begin() + nPixels, points.begin() + nPixels + n, points.begin());
        }
        ASSERT_EQ(fastMask, plainMask) << "round " << round;
    }
}

// The plain chroma growth: every pixel tested for a seed, then DoGrowth's
// steps with the list copied back between them.
void PlainChromaGrowth(Bytes& mask, Bytes& yuv, Bytes& chroma, int w, int h, int thrd, int yDiff, int chromaDiff)
{
    RegionGrow plain(w, h);
    ASSERT_EQ(plain.Init(mask.data(), yuv.data(), chroma.data()), 0);
    const int64_t nPixels = static_cast<int64_t>(w) * h;
    std::vector<int> points(static_cast<size_t>(2 * nPixels));
    int n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (mask[static_cast<size_t>(y) * w + x] != 0 &&
                grow_points::HasZeroSideNeighbour(mask.data(), w, h, x, y)) {
                points[n++] = grow_points::PackPosition(x, y);
            }
        }
    }
    while (n > 0) {
        n = plain.DoGrowth(points.data(), n, thrd, yDiff, chromaDiff);
        std::copy(points.begin() + nPixels, points.begin() + nPixels + n, points.begin());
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

TEST(OptimisedEquivalenceTest, YcbcrSumsMatchThePlainScan)
{
    std::mt19937 rng(912);
    for (int round = 0; round < kRounds; ++round) {
        const Size s = RandomSize(rng, 60);
        Bytes mask = RandomImage(rng, s.width, s.height, {0, 128, 255});
        Bytes yuv = RandomImage(rng, 3 * s.width, s.height);
        Bytes chroma(mask.size());
        const int kValues[] = {255, 128, 0, -1, 300, 383};
        const int value = kValues[Uniform(rng, 0, 5)];

        RegionGrow fast(s.width, s.height);
        ASSERT_EQ(fast.Init(mask.data(), yuv.data(), chroma.data()), 0);
        std::vector<int> points(2 * mask.size());
        int pointNum = 0;
        const int count = fast.CalcYCbCrSum(value, points.data(), pointNum);

        int64_t mean[3] = {0, 0, 0};
        int64_t spread[3] = {0, 0, 0};
        std::vector<int> expectedPoints;
        int expectedCount = 0;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const size_t i = static_cast<size_t>(y) * s.width + x;
                if (mask[i] != value) {
                    continue;
                }
                ++expectedCount;
                const int64_t sample[3] = {yuv[3 * i] - 128, yuv[3 * i + 1] - 128, yuv[3 * i + 2]};
                for (int c = 0; c < 3; ++c) {
                    mean[c] += sample[c];
                    spread[c] += sample[c] * sample[c];
                }
                if (grow_points::HasZeroSideNeighbour(mask.data(), s.width, s.height, x, y)) {
                    expectedPoints.push_back(grow_points::PackPosition(x, y));
                }
            }
        }
        ASSERT_EQ(count, expectedCount);
        ASSERT_EQ(pointNum, static_cast<int>(expectedPoints.size()));
        ASSERT_TRUE(std::equal(expectedPoints.begin(), expectedPoints.end(), points.begin()));
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(fast.m_nMean[c], mean[c]);
            EXPECT_EQ(fast.m_nSpread[c], spread[c]);
        }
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
        Bytes chroma(mask.size());
        RegionGrow fast(s.width, s.height);
        ASSERT_EQ(fast.Init(mask.data(), yuv.data(), chroma.data()), 0);
        std::vector<int> points(2 * mask.size());
        int pointNum = 0;
        const int count = fast.CalcYCbCrSum(value, points.data(), pointNum);

        int64_t mean[3] = {0, 0, 0};
        int64_t spread[3] = {0, 0, 0};
        int expectedCount = 0;
        int expectedPoints = 0;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const size_t i = static_cast<size_t>(y) * s.width + x;
                if (mask[i] != value) {
                    continue;
                }
                ++expectedCount;
                const int64_t sample[3] = {yuv[3 * i] - 128, yuv[3 * i + 1] - 128, yuv[3 * i + 2]};
                for (int c = 0; c < 3; ++c) {
                    mean[c] += sample[c];
                    spread[c] += sample[c] * sample[c];
                }
                if (grow_points::HasZeroSideNeighbour(mask.data(), s.width, s.height, x, y)) {
                    ASSERT_EQ(points[static_cast<size_t>(expectedPoints)], grow_points::PackPosition(x, y));
                    ++expectedPoints;
                }
            }
        }
        ASSERT_EQ(count, expectedCount) << s.width << "x" << s.height;
        ASSERT_EQ(pointNum, expectedPoints);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(fast.m_nMean[c], mean[c]) << s.width << "x" << s.height << " channel " << c;
            EXPECT_EQ(fast.m_nSpread[c], spread[c]) << s.width << "x" << s.height << " channel " << c;
        }
    }
}

// floor(16 sqrt(v)) as the YCbCr growth takes it.
int64_t ReferenceSqrtTimes16(int64_t nVar)
{
    if (nVar <= 0) {
        return 0;
    }
    int k = 0;
    while (nVar < (int64_t{1} << 29)) {
        nVar *= 4;
        ++k;
    }
    const int64_t nRoot = static_cast<int64_t>(std::sqrt(static_cast<double>(nVar)));
    return (k >= 4) ? (nRoot >> (k - 4)) : (nRoot << (4 - k));
}

// ProcessGrowthYUV as it was: every pixel tested for the value and a seed,
// the statistics, then breadth-first steps of DoGrowthYUV, each step's points
// copied to the front of the list.
void ReferenceGrowthYuv(RegionGrow& g, int value, int yDiff, int cbcrDiff)
{
    const int w = g.m_nWidth;
    const int h = g.m_nHeight;
    const int64_t nPixels = static_cast<int64_t>(w) * h;
    if (nPixels < 1 || g.m_nCenterX == 0 || g.m_nCenterY == 0 || g.m_nRadius == 0) {
        return;
    }
    std::vector<int> points(static_cast<size_t>(2 * nPixels));
    int n = 0;
    int64_t count = 0;
    for (int c = 0; c < 3; ++c) {
        g.m_nMean[c] = 0;
        g.m_nSpread[c] = 0;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (g.m_pEyeMask[i] != value) {
                continue;
            }
            ++count;
            const int64_t sample[3] = {g.m_pEyeYuv[3 * i] - 128, g.m_pEyeYuv[3 * i + 1] - 128, g.m_pEyeYuv[3 * i + 2]};
            for (int c = 0; c < 3; ++c) {
                g.m_nMean[c] += sample[c];
                g.m_nSpread[c] += sample[c] * sample[c];
            }
            if (grow_points::HasZeroSideNeighbour(g.m_pEyeMask, w, h, x, y)) {
                points[n++] = grow_points::PackPosition(x, y);
            }
        }
    }
    if (count == 0) {
        return;
    }
    for (int c = 0; c < 3; ++c) {
        const int64_t sum = g.m_nMean[c];
        const int64_t squares = g.m_nSpread[c];
        const int64_t average = (sum * 256) / count;
        const int64_t squareAverage = (squares / count) * 256 + ((squares % count) * 256) / count;
        const int64_t var = std::max<int64_t>(squareAverage - (average * average) / 256, 0);
        g.m_nMean[c] = average;
        g.m_nSpread[c] = 2 * ReferenceSqrtTimes16(var);
    }
    while (n > 0) {
        n = g.DoGrowthYUV(points.data(), n, value, yDiff, cbcrDiff);
        std::copy(points.begin() + nPixels, points.begin() + nPixels + n, points.begin());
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
        ReferenceGrowthYuv(plain, value, yDiff, cbcrDiff);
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

void ReferenceClearFlash(unsigned char* pMask, int nPixels)
{
    for (int i = 0; i < nPixels; ++i) {
        if (pMask[i] == 128) {
            pMask[i] = 0;
        }
    }
}

void ReferenceFlashSpotMask(RedeyeDetect& d, int nCenterX, int nCenterY, int& nFlashIndex)
{
    const int w = d.m_nWidth;
    const int h = d.m_nHeight;
    int minCol = w;
    int minRow = h;
    int maxCol = 0;
    int maxRow = 0;
    int n = 0;
    auto dist2 = [](int dx, int dy) { return static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy; };
    if (h >= 1) {
        int64_t reach2 = static_cast<int64_t>(w) * w + static_cast<int64_t>(h) * h;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (d.m_pEyeMask[y * w + x] == 255) {
                    reach2 = std::min(reach2, dist2(x - nCenterX, y - nCenterY));
                }
            }
        }
        const int chromaLimit = d.m_nOutChroma / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                bool add = d.m_pEyeMask[i] == 128;
                if (!add && d.m_pEyeMask[i] == 0 && dist2(x - nCenterX, y - nCenterY) <= reach2 &&
                    d.m_pEyeChroma[i] < chromaLimit) {
                    d.m_pEyeMask[i] = 128;
                    add = true;
                }
                if (add) {
                    ++n;
                    minCol = std::min(minCol, x);
                    minRow = std::min(minRow, y);
                    maxCol = std::max(maxCol, x);
                    maxRow = std::max(maxRow, y);
                }
            }
        }
    }
    const int64_t boxArea = static_cast<int64_t>(maxRow - minRow + 1) * static_cast<int64_t>(maxCol - minCol + 1);
    if (128 * static_cast<int64_t>(n) < 50 * boxArea) {
        nFlashIndex = -1;
        ReferenceClearFlash(d.m_pEyeMask, w * h);
    }
}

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
    ReferenceFlashSpotMask(plain, cx, cy, plainIndex);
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

        std::vector<int> expectedHist(static_cast<size_t>(n), 0);
        for (int y = d.detect.m_nTop; y <= d.detect.m_nBottom; ++y) {
            for (int x = d.detect.m_nLeft; x <= d.detect.m_nRight; ++x) {
                const int label = labels[static_cast<size_t>(y) * s.width + x];
                if (label != 0) {
                    ++expectedHist[static_cast<size_t>(label - 1)];
                }
            }
        }
        std::vector<RegionItem> items(region.m_pItems, region.m_pItems + n);
        int expectedIndex = -1;
        int bestArea = 0;
        for (int k = 0; k < n; ++k) {
            if (10 * static_cast<int64_t>(expectedHist[k]) < 7 * static_cast<int64_t>(items[k].nArea)) {
                items[k].nLabel = -1;
            }
            if (items[k].nLabel != -1 && items[k].nArea > bestArea) {
                bestArea = items[k].nArea;
                expectedIndex = k;
            }
        }
        std::vector<int> hist(static_cast<size_t>(n), 0);
        int index = 7;
        d.detect.CalRegionItemHist(region, hist.data(), index);
        ASSERT_EQ(hist, expectedHist) << "round " << round;
        ASSERT_EQ(index, expectedIndex);
        for (int k = 0; k < n; ++k) {
            ASSERT_TRUE(SameItem(region.m_pItems[k], items[k])) << "item " << k;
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
        p.CheckFlashSpot();
        RegionMask region;
        ASSERT_EQ(region.Init(s.width, s.height, 2048), 0);
        (void)region.LabelRegion(p.m_pEyeMask, 4, 128);
        if (region.m_nItemNum >= 1) {
            std::vector<int> hist(static_cast<size_t>(region.m_nItemNum), 0);
            int index = -1;
            p.CalRegionItemHist(region, hist.data(), index);
            if (index == -1) {
                ReferenceClearFlash(p.m_pEyeMask, s.width * s.height);
            } else {
                int sumCol = 0;
                int sumRow = 0;
                int n = 0;
                for (int y = 0; y < s.height; ++y) {
                    for (int x = 0; x < s.width; ++x) {
                        const int i = y * s.width + x;
                        if (p.m_pEyeMask[i] != 128) {
                            continue;
                        }
                        if (region.m_pLabelImage[i] != index + 1) {
                            p.m_pEyeMask[i] = 0;
                            continue;
                        }
                        sumCol += x;
                        sumRow += y;
                        ++n;
                    }
                }
                ReferenceFlashSpotMask(p, n == 0 ? 0 : sumCol / n, n == 0 ? 0 : sumRow / n, index);
            }
        } else {
            EXPECT_EQ(fastLines.size(), 1u);
        }
        ASSERT_TRUE(std::equal(fast.detect.m_pEyeMask, fast.detect.m_pEyeMask + mask.size(), p.m_pEyeMask))
            << "round " << round;
    }
}

// ---------------------------------------------------------------------------
// Stage 4: edge histogram and the pupil's sums.

int ReferenceEdges(const RedeyeDetect& d, int* pHist, int nMaxIndex, int nCenterX, int nCenterY, const int (&r)[4])
{
    const unsigned char* img = d.m_pEyeChroma;
    const int64_t nMaxIndex2 = static_cast<int64_t>(nMaxIndex) * nMaxIndex;
    int total = 0;
    for (int y = r[1]; y <= r[3]; ++y) {
        const unsigned char* a = img + (y - 1) * d.m_nWidth;
        const unsigned char* m = img + y * d.m_nWidth;
        const unsigned char* b = img + (y + 1) * d.m_nWidth;
        for (int x = r[0]; x <= r[2]; ++x) {
            const int gx = (a[x - 1] + 2 * m[x - 1] + b[x - 1]) - (a[x + 1] + 2 * m[x + 1] + b[x + 1]);
            const int gy = (a[x - 1] + 2 * a[x] + a[x + 1]) - (b[x - 1] + 2 * b[x] + b[x + 1]);
            const int64_t dx = x - nCenterX;
            const int64_t dy = y - nCenterY;
            const int64_t dist2 = dx * dx + dy * dy;
            const int64_t grad2 = static_cast<int64_t>(gx) * gx + static_cast<int64_t>(gy) * gy;
            const int64_t dot = gx * dx + gy * dy;
            const uint64_t distGrad = static_cast<uint64_t>(dist2) * static_cast<uint64_t>(grad2);
            const int strength = std::abs(gx) + std::abs(gy);
            if (!(100 * static_cast<uint64_t>(dot * dot) > 80 * distGrad) || strength < 36) {
                continue;
            }
            const int index =
                (dist2 <= nMaxIndex2) ? static_cast<int>(std::sqrt(static_cast<float>(dist2))) : nMaxIndex;
            pHist[index] += strength / 4;
            total += strength / 4;
        }
    }
    return total;
}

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
        ASSERT_EQ(total, ReferenceEdges(d.detect, expected.data(), maxIndex, cx, cy, rect));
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
        ASSERT_EQ(total, ReferenceEdges(d.detect, expected.data(), maxIndex, cx, cy, c.rect));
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

// Every pixel of the patch tested against twice the radius.
void ReferencePupilData(RedeyeDetect& d, int nCenterX, int nCenterY, int nRadius)
{
    d.m_nPixelNum = d.m_nInChroma = d.m_nOutChroma = d.m_nTargetCr = d.m_nTargetCb = 0;
    int outside = 0;
    int disc = 0;
    int surround = 0;
    int* counts[3] = {&outside, &disc, &surround};
    const uint64_t limit = 4 * static_cast<uint64_t>(static_cast<int64_t>(nRadius) * nRadius);
    for (int y = 0; y < d.m_nHeight; ++y) {
        for (int x = 0; x < d.m_nWidth; ++x) {
            const int64_t dx = x - nCenterX;
            const int64_t dy = y - nCenterY;
            const int64_t dist2 = dx * dx + dy * dy;
            if (static_cast<uint64_t>(dist2) > limit) {
                continue;
            }
            const int i = y * d.m_nWidth + x;
            unsigned char* pixels[3] = {d.m_pEyeYuv + 3 * i, d.m_pEyeChroma + i, d.m_pEyeMask + i};
            d.CalcPupilSumData(pixels, counts, static_cast<int>(dist2), x, y);
        }
    }
    if (d.m_nPixelNum != 0) {
        d.m_nInChroma /= d.m_nPixelNum;
    }
    if (outside != 0) {
        d.m_nOutChroma /= outside;
    }
    d.m_nInChroma = std::min(std::max(d.m_nInChroma, 0), 255);
    d.m_nOutChroma = std::min(std::max(d.m_nOutChroma, 0), 255);
    if (surround == 0) {
        d.m_nTargetCr = d.m_nTargetCb = 0;
    } else {
        d.m_nTargetCr = d.m_nTargetCr / surround - 128;
        d.m_nTargetCb = d.m_nTargetCb / surround - 128;
    }
    const uint32_t r2 = static_cast<uint32_t>(d.m_nRadius) * static_cast<uint32_t>(d.m_nRadius);
    d.m_nPupilRatio = static_cast<uint64_t>(std::max(disc, 0)) * 14336 / (44 * static_cast<uint64_t>(r2));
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
        ReferencePupilData(plain.detect, cx, cy, radius);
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
        ReferencePupilData(plain.detect, c.cx, c.cy, c.radius);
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
        ReferencePupilData(plain.detect, cx, cy, radius);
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

        unsigned int sumX = 0;
        unsigned int sumY = 0;
        unsigned int count = 0;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const int v = mask[static_cast<size_t>(y) * s.width + x];
                if (v == 255 || v == 128) {
                    sumX += static_cast<unsigned int>(x);
                    sumY += static_cast<unsigned int>(y);
                    ++count;
                }
            }
        }
        const unsigned int expectedX = (count > 0) ? sumX / count : (d.detect.m_nLeft + d.detect.m_nRight) / 2;
        const unsigned int expectedY = (count > 0) ? sumY / count : (d.detect.m_nTop + d.detect.m_nBottom) / 2;
        ASSERT_EQ(cx, static_cast<unsigned short>(expectedX)) << "round " << round;
        ASSERT_EQ(cy, static_cast<unsigned short>(expectedY)) << "round " << round;
    }
}

// ---------------------------------------------------------------------------
// Stage 5: damping rings, weights, recolouring and the boundary blur.

void ReferenceDamping(RedeyeDetect& d)
{
    static const unsigned char kRing[7] = {255, 225, 154, 82, 34, 11, 2};
    auto square = [](int64_t v) { return static_cast<uint64_t>(v * v); };
    unsigned char* damping = d.m_pTempBuffer;
    std::fill(damping, damping + d.m_nWidth * d.m_nHeight, 0);
    uint64_t ring2[7];
    for (int k = 0; k < 7; ++k) {
        ring2[k] = square(static_cast<int64_t>(d.m_nRadius) + k + 1);
    }
    const uint64_t rowLimit2 = square(static_cast<int64_t>(d.m_nRadius) + 4);
    for (int y = 0; y < d.m_nHeight; ++y) {
        const uint64_t dy2 = square(static_cast<int64_t>(y) - d.m_nCenterY);
        if (dy2 > rowLimit2) {
            continue;
        }
        for (int x = 0; x < d.m_nWidth; ++x) {
            const uint64_t dist2 = square(static_cast<int64_t>(x) - d.m_nCenterX) + dy2;
            unsigned char value = 0;
            for (int k = 0; k < 7; ++k) {
                if (dist2 < ring2[k]) {
                    value = kRing[k];
                    break;
                }
            }
            damping[y * d.m_nWidth + x] = value;
        }
    }
}

void ReferenceBlur(RedeyeDetect& d);

void ReferenceCorrection(RedeyeDetect& d)
{
    const int n = d.m_nWidth * d.m_nHeight;
    ReferenceDamping(d);
    const unsigned char* damping = d.m_pTempBuffer;
    unsigned char* curve = d.m_pTempBuffer + n;
    int high = d.m_nInChroma;
    const int low = d.m_nOutChroma;
    for (int i = 0; i < 256; ++i) {
        if (i < low) {
            curve[i] = 0;
        } else if (i > high) {
            curve[i] = 255;
        } else {
            if (high == low) {
                ++high;
            }
            const int range = high - low;
            curve[i] = static_cast<unsigned char>(255 * (i - low) * (2 * high - low - i) / (range * range));
        }
    }
    const int mid = (d.m_nInChroma + d.m_nOutChroma) / 2;
    for (int i = 0; i < n; ++i) {
        int c = d.m_pEyeChroma[i];
        if (d.m_pEyeMask[i] == 128 && c < mid) {
            c = mid;
        }
        d.m_pEyeMask[i] = static_cast<unsigned char>((damping[i] * curve[c]) >> 8);
    }
    d.RegionClose(d.m_pEyeMask, d.m_pTempBuffer, d.m_nWidth, d.m_nHeight, d.m_pCalibParam->closeSelThrd);
    auto recolour = [](int offset, int weight, int target) {
        const int v = (offset * (256 - weight) + (2 * weight * target) / 3) / 256;
        return std::min(std::max(v, -128), 127);
    };
    for (int i = 0; i < n; ++i) {
        const int weight = d.m_pEyeMask[i];
        if (weight == 0) {
            continue;
        }
        unsigned char* px = d.m_pEyeYuv + 3 * i;
        const int cb = recolour(px[0] - 128, weight, d.m_nTargetCb);
        const int cr = recolour(px[1] - 128, weight, d.m_nTargetCr);
        px[0] = static_cast<unsigned char>(cb + 128);
        px[1] = static_cast<unsigned char>(cr + 128);
    }
    ReferenceBlur(d);
}

void ReferenceBlur(RedeyeDetect& d)
{
    if (d.m_nHeight < 3) {
        return;
    }
    const int stride = 3 * d.m_nWidth;
    auto blur = [stride](const unsigned char* p, int luma) {
        const int edges = p[-3] + p[3] + p[-stride] + p[stride];
        const int corners = p[-stride - 3] + p[-stride + 3] + p[stride - 3] + p[stride + 3];
        const int b = (corners + 2 * edges + 4 * p[0] + 8) >> 4;
        return static_cast<unsigned char>((b * (256 - luma) + p[0] * luma) >> 8);
    };
    for (int y = 1; y < d.m_nHeight - 1; ++y) {
        for (int x = 1; x < d.m_nWidth - 1; ++x) {
            const int i = y * d.m_nWidth + x;
            if (d.m_pEyeMask[i] == 0) {
                continue;
            }
            unsigned char* px = d.m_pEyeYuv + 3 * i;
            const int luma = px[2];
            px[0] = blur(px, luma);
            px[1] = blur(px + 1, luma);
        }
    }
}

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
        ReferenceCorrection(plain.detect);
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
        ReferenceDamping(plain.detect);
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
        ReferenceBlur(plain.detect);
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
        ReferenceCorrection(plain.detect);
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
        ReferenceBlur(plain.detect);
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
        ReferenceCorrection(plain.detect);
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
            ReferenceCorrection(plain.detect);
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
        const int width = std::min(c.width, c.pitch);
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                unsigned char* px = &expected[3 * (static_cast<size_t>(y - top) * w + (x - left))];
                const size_t chroma =
                    static_cast<size_t>(width) * c.height + static_cast<size_t>(y / 2) * c.pitch + (x & ~1);
                px[2] = frame[static_cast<size_t>(y) * c.pitch + x];
                px[0] = frame[chroma];
                px[1] = frame[chroma + 1];
            }
        }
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

        // Luma, then the block's chroma, pixel by pixel, by the plain write.
        RedeyeRemove plain;
        SetFrame(plain, expected, c);
        plain.m_nWidth = std::min(plain.m_nWidth, c.pitch);
        const int rowEnd = std::min(static_cast<int>(c.box.bottom), c.height);
        const int colEnd = std::min(static_cast<int>(c.box.right), c.width);
        for (int y = static_cast<int>(c.box.top); y < rowEnd; ++y) {
            for (int x = static_cast<int>(c.box.left); x < colEnd; ++x) {
                const unsigned char* px = &patch[3 * (static_cast<size_t>(y - c.box.top) * w + (x - c.box.left))];
                expected[static_cast<size_t>(y) * c.pitch + x] = px[2];
                plain.FixImageCbCr(x, y, w, px, expected.data());
            }
        }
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
