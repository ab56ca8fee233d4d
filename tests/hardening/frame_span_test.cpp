// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// FrameSpan: one past the highest frame byte the library's addressing reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "remove/frame_span.h"

namespace {

struct SpanCase {
    uint32_t width;
    uint32_t height;
    int32_t pitch;
    uint64_t span;
};

// Packed frames end with the last block's Cr; a wider pitch can end with the
// last luma row; a narrower pitch moves the chroma plane to pitch x height but
// keeps the full width within each chroma row.
const SpanCase kSpans[] = {
    {4, 4, 4, 24},
    {5, 3, 5, 26},       // the last pair's Cr lies one byte past the last chroma row
    {4, 4, 8, 28},       // luma ends at 3 * 8 + 3, chroma at 16 + 8 + 2 + 1
    {4, 2, 16, 20},      // luma ends at 1 * 16 + 3, chroma at 8 + 2 + 1
    {8, 4, 4, 28},       // chroma plane at 4 * 4 = 16, last Cr at 16 + 4 + 6 + 1
    {1, 1, 1, 3},
    {10000, 10000, 10000, 150000000},
    {2, 2, INT32_MAX, uint64_t{INT32_MAX} + 2},
    // Refused or empty frames: the library touches nothing.
    {0, 10, 10, 0},
    {10, 0, 10, 0},
    {10, 10, 0, 0},
    {10, 10, -5, 0},
    {10, 10, INT32_MIN, 0},
    {10001, 2, 10001, 0},
    {2, 10001, 2, 0},
    {0xFFFFFFFFu, 0xFFFFFFFFu, INT32_MAX, 0},
};

void PrintTo(const SpanCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << " pitch " << c.pitch;
}

class FrameSpanTest : public testing::TestWithParam<SpanCase> {};

}  // namespace

TEST_P(FrameSpanTest, CoversExactlyTheAddressedBytes)
{
    const SpanCase& c = GetParam();
    EXPECT_EQ(FrameSpan(c.width, c.height, c.pitch), c.span);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameSpanTest, testing::ValuesIn(kSpans));
