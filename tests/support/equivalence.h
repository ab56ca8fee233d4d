// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the equivalence tests (tests/<stage>/*_equivalence_test.cpp),
// which run the fast forms of a stage and their plain forms (reference/) on
// the same generated inputs and expect the same bytes, members, results and
// log lines. Each test is a table of case generators run through one body.
#ifndef REDEYE_TESTS_SUPPORT_EQUIVALENCE_H
#define REDEYE_TESTS_SUPPORT_EQUIVALENCE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "calibration/redeye_calib_param.h"
#include "detect/redeye_detect.h"
#include "region/region_mask.h"

namespace equivalence {

using Bytes = std::vector<unsigned char>;

// Inputs drawn by most generators.
constexpr int kRounds = 300;

// One row of a test's table: a name, the seed of its generator, how many
// inputs it draws and the generator, which gets the round's number.
template <class Input>
struct Case {
    const char* name;
    uint32_t seed;
    int rounds;
    Input (*make)(std::mt19937& rng, int round);
};

// A row in test names and failure messages: its name.
template <class Input>
void PrintTo(const Case<Input>& c, std::ostream* os)
{
    *os << c.name;
}

// The name of a table row, for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const
    {
        return info.param.name;
    }
};

// Draws every input of the case and hands it to body(input, round); stops
// at the first fatal failure.
template <class Input, class Body>
void RunCase(const Case<Input>& c, Body body)
{
    std::mt19937 rng(c.seed);
    for (int round = 0; round < c.rounds; ++round) {
        const Input input = c.make(rng, round);
        body(input, round);
        if (testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << c.name << ", round " << round;
            return;
        }
    }
}

int Uniform(std::mt19937& rng, int lo, int hi);

struct Size {
    int width;
    int height;
};

// Mostly small sizes, with single rows and columns among them.
Size RandomSize(std::mt19937& rng, int nMax = 40);

// A w x h image: a background, random rectangles (often cut by an image
// edge) and random specks, drawn from a few values or from all of them.
Bytes RandomImage(std::mt19937& rng, int w, int h, const std::vector<int>& values = {});

// Every pixel drawn from the values, the first one with the chance given in
// percent, so that runs, gaps and merges of all lengths occur.
Bytes SpeckledImage(std::mt19937& rng, int w, int h, const std::vector<int>& values, int nFirstPercent);

// A calibration value near the ends of the 32-bit range, moderate or small.
int32_t RandomCalibrationValue(std::mt19937& rng);

// A detector of the given size whose working memory holds the images.
struct Detector {
    Detector(int w, int h, const RedeyeCalibParam& param);
    RedeyeDetect detect;
};

bool SameItem(const RegionItem& a, const RegionItem& b);

}  // namespace equivalence

#endif
