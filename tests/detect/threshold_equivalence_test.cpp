// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The threshold selection (detect/threshold.cpp) against its plain forms in
// reference/threshold.cpp: the Otsu search that sums both classes for every
// level, and the histogram pixel by pixel; the same results and log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "reference/plain_forms.h"
#include "support/equivalence.h"
#include "support/log_capture.h"

namespace {

using namespace equivalence;

std::vector<std::string> Texts(const std::vector<LogLine>& lines)
{
    std::vector<std::string> texts;
    for (const LogLine& line : lines) {
        texts.push_back(line.text);
    }
    return texts;
}

// ---------------------------------------------------------------------------
// The Otsu search.

struct OtsuInput {
    int mint;
    int maxt;
    unsigned int hist[256];
    int start;  // the level the search starts from
};

void ExpectSameOtsuSearch(const OtsuInput& in, int /* round */)
{
    CalibrationData cal;
    Detector d(1, 1, cal.GetParam());
    int otsu = in.start;
    int expectedOtsu = in.start;
    LogCapture log;
    const int result = d.detect.CalOtsuThrd(in.mint, in.maxt, in.hist, otsu);
    const std::vector<std::string> lines = Texts(log.Lines());
    log.Clear();
    const int expected = plain::CalOtsuThrd(in.mint, in.maxt, in.hist, expectedOtsu);
    ASSERT_EQ(result, expected) << in.mint << ".." << in.maxt;
    ASSERT_EQ(otsu, expectedOtsu) << in.mint << ".." << in.maxt;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines, Texts(log.Lines()));
}

// Sparse or dense histograms, counts from 1 up to far beyond one patch. The
// threshold selection always hands over a histogram whose ends are not
// empty; called directly, the search may get empty ends too, or a single
// filled level between them.
OtsuInput RandomHistograms(std::mt19937& rng, int round)
{
    OtsuInput in{};
    in.mint = Uniform(rng, 0, 255);
    in.maxt = Uniform(rng, in.mint, 255);
    unsigned int* hist = in.hist;
    const int filled = Uniform(rng, 0, 3);
    for (int v = in.mint; v <= in.maxt; ++v) {
        if (filled == 3 || Uniform(rng, 0, 3) < filled || v == in.mint || v == in.maxt) {
            hist[v] = static_cast<unsigned int>(Uniform(rng, 0, (round % 5 == 0) ? 1 << 24 : 300));
        }
    }
    if (round % 4 != 0) {
        hist[in.mint] = std::max(hist[in.mint], 1u);
        hist[in.maxt] = std::max(hist[in.maxt], 1u);
    } else if (round % 8 == 0 && in.maxt - in.mint >= 2) {
        std::fill(hist, hist + 256, 0u);
        hist[Uniform(rng, in.mint + 1, in.maxt - 1)] = static_cast<unsigned int>(Uniform(rng, 1, 99));
    }
    in.start = Uniform(rng, -5, 260);
    return in;
}

using OtsuCase = Case<OtsuInput>;

class OtsuEquivalenceTest : public testing::TestWithParam<OtsuCase> {};

TEST_P(OtsuEquivalenceTest, OtsuSearchMatchesTheFullClassSums)
{
    RunCase(GetParam(), ExpectSameOtsuSearch);
}

const OtsuCase kOtsuCases[] = {
    {"RandomHistograms", 903, 4 * kRounds, RandomHistograms},
};

INSTANTIATE_TEST_SUITE_P(Generators, OtsuEquivalenceTest, testing::ValuesIn(kOtsuCases), CaseName());

// ---------------------------------------------------------------------------
// The best threshold: the histogram, the search and the blend.

struct ThresholdInput {
    Size s;
    Bytes image;
};

// The same threshold and the same log lines: the search's, then the blend's.
void ExpectSameBestThreshold(const ThresholdInput& in, int /* round */)
{
    CalibrationData cal;
    Detector d(1, 1, cal.GetParam());
    LogCapture log;
    const int result = d.detect.GetBestThreshold(in.image.data(), in.s.width, in.s.height);
    const std::vector<std::string> lines = Texts(log.Lines());
    log.Clear();
    const int expected = plain::GetBestThreshold(d.detect, in.image.data(), in.s.width, in.s.height);
    ASSERT_EQ(result, expected) << in.s.width << " x " << in.s.height;
    EXPECT_EQ(lines, Texts(log.Lines()));
}

ThresholdInput RandomImages(std::mt19937& rng, int round)
{
    const Size s = (round % 50 == 0) ? Size{300, 300} : RandomSize(rng, 120);
    return {s, RandomImage(rng, s.width, s.height)};
}

// The word-wise histogram on every size up to the largest patch, with the
// last bytes after whole words, sparse images and images without zeros.
ThresholdInput ImagesOfAnySize(std::mt19937& rng, int round)
{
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
    return {s, image};
}

using ThresholdCase = Case<ThresholdInput>;

class BestThresholdEquivalenceTest : public testing::TestWithParam<ThresholdCase> {};

TEST_P(BestThresholdEquivalenceTest, BestThresholdMatchesThePlainHistogram)
{
    RunCase(GetParam(), ExpectSameBestThreshold);
}

const ThresholdCase kThresholdCases[] = {
    {"RandomImages", 904, kRounds, RandomImages},
    {"ImagesOfAnySize", 916, kRounds, ImagesOfAnySize},
};

INSTANTIATE_TEST_SUITE_P(Generators, BestThresholdEquivalenceTest, testing::ValuesIn(kThresholdCases), CaseName());

}  // namespace
