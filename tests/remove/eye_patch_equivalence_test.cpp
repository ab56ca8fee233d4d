// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The crop and the write-back (remove/eye_patch.cpp) against their plain
// forms in reference/eye_patch.cpp, one pixel at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "reference/plain_forms.h"
#include "remove/frame_span.h"
#include "remove/redeye_remove.h"
#include "support/equivalence.h"
#include "support/frame.h"

namespace {

using namespace equivalence;

// A frame of any layout and a box anywhere on it, and a patch for the
// write-back. The pitch equals the width, exceeds it (the chroma plane, at
// min(width, pitch) * height, then starts among the luma rows, or even below
// the box's rows) or is smaller (the luma rows overlap each other); boxes
// start at even or odd columns and rows, are one pixel wide or high, or reach
// past the right and bottom edges (the crop and the write-back clip them).
// The frame holds FrameSpan bytes, the most the addressing may reach, so that
// the sanitizers see any byte beyond.
struct FrameInput {
    int width;
    int height;
    int pitch;
    SEyeBox box;
    Bytes frame;
    Bytes patch;  // exactly the box's patch
};

void SetFrame(RedeyeRemove& remover, Bytes& frame, const FrameInput& in)
{
    EXPECT_EQ(remover.SetImage(frame.data(), static_cast<uint32_t>(in.width), static_cast<uint32_t>(in.height),
                               in.pitch, 0),
              0);
}

// The patch, then a guard that must stay untouched; the width the crop leaves.
void ExpectSameCrop(const FrameInput& in, int /* round */)
{
    Bytes frame = in.frame;
    const int right = std::min(static_cast<int>(in.box.right), in.width - 1);
    const int bottom = std::min(static_cast<int>(in.box.bottom), in.height - 1);
    const int w = right - static_cast<int>(in.box.left) + 1;
    const int h = bottom - static_cast<int>(in.box.top) + 1;
    Bytes patch(static_cast<size_t>(3 * w * h) + 8, 0x77);
    Bytes expected = patch;
    RedeyeRemove fast;
    RedeyeRemove plain;
    SetFrame(fast, frame, in);
    SetFrame(plain, frame, in);
    fast.CropImage(frame.data(), in.pitch, patch.data(), in.box);
    plain::CropImage(plain, frame.data(), in.pitch, expected.data(), in.box);
    ASSERT_EQ(patch, expected);
    EXPECT_EQ(fast.m_nWidth, plain.m_nWidth);
}

// The frame (luma, then the block's chroma, pixel by pixel in the plain
// form); the patch unchanged; the width the write-back leaves.
void ExpectSameWriteBack(const FrameInput& in, int /* round */)
{
    Bytes frame = in.frame;
    Bytes expected = in.frame;
    Bytes patch = in.patch;
    RedeyeRemove fast;
    RedeyeRemove plain;
    SetFrame(fast, frame, in);
    SetFrame(plain, expected, in);
    fast.FixImage(frame.data(), in.pitch, patch.data(), in.box);
    plain::FixImage(plain, expected.data(), in.pitch, in.patch.data(), in.box);
    ASSERT_EQ(frame, expected);
    EXPECT_EQ(patch, in.patch);
    EXPECT_EQ(fast.m_nWidth, plain.m_nWidth);
}

FrameInput RandomFrames(std::mt19937& rng, int /* round */)
{
    FrameInput in{};
    in.width = (Uniform(rng, 0, 7) == 0) ? Uniform(rng, 1, 4) : Uniform(rng, 2, 90);
    in.height = (Uniform(rng, 0, 7) == 0) ? Uniform(rng, 1, 4) : Uniform(rng, 2, 40);
    switch (Uniform(rng, 0, 4)) {
        case 0:
        case 1: in.pitch = in.width; break;
        case 2: in.pitch = in.width + Uniform(rng, 1, 9); break;
        case 3: in.pitch = in.width + Uniform(rng, 10, 200); break;
        default: in.pitch = Uniform(rng, 1, in.width); break;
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
    side(in.width, left, right);
    side(in.height, top, bottom);
    in.box = MakeEyeBox(static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right),
                        static_cast<uint32_t>(bottom));
    in.frame.resize(static_cast<size_t>(
        FrameSpan(static_cast<uint32_t>(in.width), static_cast<uint32_t>(in.height), in.pitch)));
    for (unsigned char& b : in.frame) {
        b = static_cast<unsigned char>(Uniform(rng, 0, 255));
    }
    // Few luma values now and then, so that the darkest pixel of a block often ties.
    const int w = static_cast<int>(in.box.right - in.box.left + 1);
    const int h = static_cast<int>(in.box.bottom - in.box.top + 1);
    in.patch = (Uniform(rng, 0, 1) == 0) ? RandomImage(rng, 3 * w, h) : RandomImage(rng, 3 * w, h, {0, 1, 2, 128, 255});
    return in;
}

constexpr int kFrameRounds = 3000;

using FrameCase = Case<FrameInput>;

const FrameCase kCropCases[] = {
    {"RandomFrames", 918, kFrameRounds, RandomFrames},
};

const FrameCase kWriteBackCases[] = {
    {"RandomFrames", 919, kFrameRounds, RandomFrames},
};

class CropEquivalenceTest : public testing::TestWithParam<FrameCase> {};

TEST_P(CropEquivalenceTest, CropMatchesThePixelByPixelCopy)
{
    RunCase(GetParam(), ExpectSameCrop);
}

INSTANTIATE_TEST_SUITE_P(Generators, CropEquivalenceTest, testing::ValuesIn(kCropCases), CaseName());

class WriteBackEquivalenceTest : public testing::TestWithParam<FrameCase> {};

TEST_P(WriteBackEquivalenceTest, WriteBackMatchesThePixelByPixelCopy)
{
    RunCase(GetParam(), ExpectSameWriteBack);
}

INSTANTIATE_TEST_SUITE_P(Generators, WriteBackEquivalenceTest, testing::ValuesIn(kWriteBackCases), CaseName());

}  // namespace
