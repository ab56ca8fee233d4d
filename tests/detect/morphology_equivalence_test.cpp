// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The opening and closing (detect/morphology.cpp) against their plain forms,
// the direct r x r scans of reference/morphology.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "calibration/calibration_data.h"
#include "reference/plain_forms.h"
#include "support/equivalence.h"

namespace {

using namespace equivalence;

struct MorphologyInput {
    Size s;
    Bytes image;
    int nSize;
};

// Both operations, fast and plain, on the same image; the scratch area
// holds both passes, and a guard after it stays untouched.
void ExpectSameOpenAndClose(const MorphologyInput& in, int /* round */)
{
    CalibrationData cal;
    Detector d(1, 1, cal.GetParam());
    const size_t n = in.image.size();
    for (bool bOpen : {true, false}) {
        Bytes image = in.image;
        Bytes expected = in.image;
        Bytes temp(2 * n + 16, 0xA5);
        Bytes expectedTemp = temp;
        if (bOpen) {
            d.detect.RegionOpen(image.data(), temp.data(), in.s.width, in.s.height, in.nSize);
            plain::RegionOpen(expected.data(), expectedTemp.data(), in.s.width, in.s.height, in.nSize);
        } else {
            d.detect.RegionClose(image.data(), temp.data(), in.s.width, in.s.height, in.nSize);
            plain::RegionClose(expected.data(), expectedTemp.data(), in.s.width, in.s.height, in.nSize);
        }
        ASSERT_EQ(image, expected) << (bOpen ? "open " : "close ") << in.s.width << " x " << in.s.height << " size "
                                   << in.nSize;
        ASSERT_EQ(temp, expectedTemp) << (bOpen ? "open " : "close ") << in.s.width << " x " << in.s.height;
    }
}

// Binary and grey images of every small shape, windows from below 1 to INT_MAX.
MorphologyInput RandomImagesAndWindows(std::mt19937& rng, int round)
{
    static const int kWindows[] = {-3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 16, 17, 31, 64, 100, INT_MAX - 1, INT_MAX};
    const Size s = RandomSize(rng);
    Bytes image = RandomImage(rng, s.width, s.height, (round % 2 == 0) ? std::vector<int>{0, 255} : std::vector<int>{});
    const int nSize = kWindows[Uniform(rng, 0, sizeof(kWindows) / sizeof(kWindows[0]) - 1)];
    return {s, image, nSize};
}

using MorphologyCase = Case<MorphologyInput>;

class MorphologyEquivalenceTest : public testing::TestWithParam<MorphologyCase> {};

TEST_P(MorphologyEquivalenceTest, OpeningAndClosingMatchTheDirectScans)
{
    RunCase(GetParam(), ExpectSameOpenAndClose);
}

const MorphologyCase kMorphologyCases[] = {
    {"RandomImagesAndWindows", 901, 4 * kRounds, RandomImagesAndWindows},
};

INSTANTIATE_TEST_SUITE_P(Generators, MorphologyEquivalenceTest, testing::ValuesIn(kMorphologyCases), CaseName());

// A window near INT_MAX acts as the whole image and costs a few passes, not
// one pass per window pixel: a full-size patch finishes at once.
TEST(MorphologyEquivalenceTest, HugeWindowsOnAFullPatchEqualTheImageWideWindow)
{
    std::mt19937 rng(902);
    CalibrationData cal;
    Detector d(1, 1, cal.GetParam());
    const int w = 256;
    const int h = 256;
    const Bytes input = RandomImage(rng, w, h);
    for (bool bOpen : {true, false}) {
        Bytes huge = input;
        Bytes whole = input;
        Bytes temp(2 * input.size());
        if (bOpen) {
            d.detect.RegionOpen(huge.data(), temp.data(), w, h, INT_MAX);
            d.detect.RegionOpen(whole.data(), temp.data(), w, h, 2 * w);
        } else {
            d.detect.RegionClose(huge.data(), temp.data(), w, h, INT_MAX);
            d.detect.RegionClose(whole.data(), temp.data(), w, h, 2 * w);
        }
        EXPECT_EQ(huge, whole);
    }
}

}  // namespace
