// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The run labelling (region/region_mask.cpp) against its plain form, the
// pixel scan of reference/region_mask.cpp: the same result, table, label
// image and log lines, also in the provisional state a stop at the limit
// leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "reference/plain_forms.h"
#include "region/region_mask.h"
#include "support/equivalence.h"
#include "support/log_capture.h"

namespace {

using namespace equivalence;

struct LabelInput {
    Size s;
    int connect;
    unsigned char value;
    int maxItems;
    std::vector<Bytes> images;  // labelled in turn in the same table
};

void ExpectSameLabelling(const LabelInput& in, int /* round */)
{
    RegionMask fast;
    RegionMask plain;
    ASSERT_EQ(fast.Init(in.s.width, in.s.height, in.maxItems), 0);
    ASSERT_EQ(plain.Init(in.s.width, in.s.height, in.maxItems), 0);
    for (const Bytes& image : in.images) {
        LogCapture log;
        const int result = fast.LabelRegion(image.data(), in.connect, in.value);
        ASSERT_EQ(log.Lines().size(), result < 0 ? 1u : 0u) << log.Dump();
        const int expected = plain::LabelRegion(plain, image.data(), in.connect, in.value);
        ASSERT_EQ(result, expected) << in.s.width << " x " << in.s.height;
        ASSERT_EQ(log.Lines().size(), result < 0 ? 2u : 0u) << log.Dump();
        ASSERT_EQ(fast.m_nItemNum, plain.m_nItemNum);
        for (int k = 0; k < fast.m_nItemNum; ++k) {
            ASSERT_TRUE(SameItem(fast.m_pItems[k], plain.m_pItems[k])) << "item " << k;
        }
        ASSERT_TRUE(std::equal(fast.m_pLabelImage, fast.m_pLabelImage + image.size(), plain.m_pLabelImage));
    }
}

// Small images of three values, 4- and 8-connected, small tables now and then.
LabelInput SmallImages(std::mt19937& rng, int round)
{
    LabelInput in;
    in.s = RandomSize(rng, 60);
    in.value = (round % 2 == 0) ? 255 : 128;
    in.images = {RandomImage(rng, in.s.width, in.s.height, {0, 128, 255})};
    in.connect = (round % 3 == 0) ? 4 : 8;
    in.maxItems = (round % 4 == 0) ? Uniform(rng, 1, 8) : 2048;
    return in;
}

// Wide, tall and dense images, small tables (the scan's provisional state
// when the limit is hit), a labelled value of 0, and a second labelling in
// the same table.
LabelInput DenseAndExtremeImages(std::mt19937& rng, int round)
{
    static const Size kExtremes[] = {{1, 1},     {1, 65536}, {65536, 1}, {40000, 1}, {1, 40000}, {32768, 2},
                                     {2, 32768}, {32769, 1}, {1, 32769}, {256, 256}, {300, 7},   {7, 300}};
    static const int kValues[] = {255, 128, 0};
    static const int kMaxItems[] = {0, 1, 3, 40, 2048, 4000};
    LabelInput in;
    in.s = RandomSize(rng, 140);
    if (round % 10 == 0) {
        in.s = kExtremes[(round / 10) % (sizeof(kExtremes) / sizeof(kExtremes[0]))];
    }
    in.value = static_cast<unsigned char>(kValues[Uniform(rng, 0, 2)]);
    in.connect = Uniform(rng, 0, 2) == 0 ? 4 : 8;
    in.maxItems = kMaxItems[Uniform(rng, 0, 5)];
    for (int pass = 0; pass < 2; ++pass) {
        in.images.push_back((Uniform(rng, 0, 1) == 0)
                                ? SpeckledImage(rng, in.s.width, in.s.height, {in.value, 0, 128, 255}, Uniform(rng, 5, 95))
                                : RandomImage(rng, in.s.width, in.s.height, {0, 128, 255}));
    }
    return in;
}

using LabelCase = Case<LabelInput>;

class LabellingEquivalenceTest : public testing::TestWithParam<LabelCase> {};

TEST_P(LabellingEquivalenceTest, RunLabellingMatchesThePixelScan)
{
    RunCase(GetParam(), ExpectSameLabelling);
}

const LabelCase kLabelCases[] = {
    {"SmallImages", 910, kRounds, SmallImages},
    {"DenseAndExtremeImages", 922, 2 * kRounds, DenseAndExtremeImages},
};

INSTANTIATE_TEST_SUITE_P(Generators, LabellingEquivalenceTest, testing::ValuesIn(kLabelCases), CaseName());

}  // namespace
