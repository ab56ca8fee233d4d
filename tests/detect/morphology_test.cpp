// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"

namespace {

const unsigned int kNoPoints[6] = {0, 0, 0, 0, 0, 0};
constexpr unsigned char kScratchFill = 0xA5;

enum class Op { Open, Close };

struct Image {
    int width;
    int height;
    std::vector<unsigned char> pixels;

    Image(int w, int h, unsigned char value = 0) : width(w), height(h), pixels(static_cast<size_t>(w) * h, value) {}
    unsigned char& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    unsigned char At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    Image& Fill(int x0, int y0, int w, int h, unsigned char value)
    {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                At(x, y) = value;
            }
        }
        return *this;
    }
};

std::string Render(const Image& image)
{
    std::string out = "\n";
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            out += (image.At(x, y) == 0) ? '.' : (image.At(x, y) == 255 ? '#' : '+');
        }
        out += '\n';
    }
    return out;
}

class MorphologyTest : public ::testing::Test {
protected:
    // Runs the operation; the scratch area (2P bytes plus a guard) starts as kScratchFill.
    Image Run(Op op, Image image, int nSize)
    {
        m_scratch.assign(2 * image.pixels.size() + 16, kScratchFill);
        if (op == Op::Open) {
            m_detect.RegionOpen(image.pixels.data(), m_scratch.data(), image.width, image.height, nSize);
        } else {
            m_detect.RegionClose(image.pixels.data(), m_scratch.data(), image.width, image.height, nSize);
        }
        return image;
    }
    bool ScratchUntouched() const
    {
        return std::all_of(m_scratch.begin(), m_scratch.end(), [](unsigned char b) { return b == kScratchFill; });
    }

    CalibrationData m_cal;
    RedeyeDetect m_detect{1, 1, kNoPoints, kNoPoints, m_cal.GetParam()};
    std::vector<unsigned char> m_scratch;
};

struct ShapeCase {
    const char* name;
    Op op;
    int size;
    Image input;
    Image expected;
};

// "Sparse": fewer than a tenth of the pixels are non-zero.
const ShapeCase kShapes[] = {
    // Opening with 3: a 2-wide bar of 8 pixels is sparse (window 2) and stays;
    // one of 10 pixels is not (window 3) and goes.
    {"SparseBarUsesHalfWindow", Op::Open, 3, Image(10, 10).Fill(3, 3, 2, 4, 255), Image(10, 10).Fill(3, 3, 2, 4, 255)},
    {"TenPercentBarUsesFullWindow", Op::Open, 3, Image(10, 10).Fill(3, 3, 2, 5, 255), Image(10, 10)},
    // Closing with 5 (16 x 16): a 3-wide gap between two blocks is filled by the
    // full window only; the blocks keep away from the bottom and right edges.
    {"SparseCloseKeepsWideGap", Op::Close, 5, Image(16, 16).Fill(3, 4, 2, 2, 200).Fill(8, 4, 2, 2, 200),
     Image(16, 16).Fill(3, 4, 2, 2, 200).Fill(8, 4, 2, 2, 200)},
    {"DenseCloseFillsWideGap", Op::Close, 5, Image(16, 16).Fill(1, 4, 4, 5, 200).Fill(8, 4, 3, 5, 200),
     Image(16, 16).Fill(1, 4, 10, 5, 200)},
    {"IsolatedPixelVanishesWindow2", Op::Open, 3, Image(10, 10).Fill(4, 4, 1, 1, 255), Image(10, 10)},
    {"IsolatedPixelVanishesWindow3", Op::Open, 5, Image(10, 10).Fill(4, 4, 1, 1, 255), Image(10, 10)},
    {"OneHoleFilledWindow2", Op::Close, 2, Image(10, 10, 255).Fill(5, 5, 1, 1, 0), Image(10, 10, 255)},
    {"OneHoleFilledWindow3", Op::Close, 3, Image(10, 10, 255).Fill(5, 5, 1, 1, 0), Image(10, 10, 255)},
    {"TwoPixelLineSurvivesWindow2", Op::Open, 2, Image(10, 10).Fill(4, 0, 2, 10, 255),
     Image(10, 10).Fill(4, 0, 2, 10, 255)},
    {"TwoPixelLineVanishesWindow3", Op::Open, 3, Image(10, 10).Fill(4, 0, 2, 10, 255), Image(10, 10)},
    {"BottomBandSurvives", Op::Open, 3, Image(10, 10).Fill(0, 8, 10, 2, 255), Image(10, 10).Fill(0, 8, 10, 2, 255)},
    {"TopBandVanishes", Op::Open, 3, Image(10, 10).Fill(0, 0, 10, 2, 255), Image(10, 10)},
    {"RightBandSurvives", Op::Open, 3, Image(10, 10).Fill(8, 0, 2, 10, 255), Image(10, 10).Fill(8, 0, 2, 10, 255)},
    {"LeftBandVanishes", Op::Open, 3, Image(10, 10).Fill(0, 0, 2, 10, 255), Image(10, 10)},
    {"ConstantOpen", Op::Open, 5, Image(10, 10, 77), Image(10, 10, 77)},
    {"ConstantClose", Op::Close, 5, Image(10, 10, 77), Image(10, 10, 77)},
    {"ZeroClose", Op::Close, 5, Image(10, 10), Image(10, 10)},
    // A window larger than the image covers all of it.
    {"HugeWindowOpen", Op::Open, INT_MAX, Image(10, 10, 90).Fill(9, 9, 1, 1, 40), Image(10, 10, 40)},
    {"HugeWindowClose", Op::Close, INT_MAX, Image(10, 10, 90).Fill(0, 0, 1, 1, 140), Image(10, 10, 140)},
};

class MorphologyShapeTest : public MorphologyTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(MorphologyShapeTest, GivesExpectedImage)
{
    const ShapeCase& c = GetParam();
    const Image result = Run(c.op, c.input, c.size);
    EXPECT_EQ(result.pixels, c.expected.pixels) << "got" << Render(result) << "expected" << Render(c.expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, MorphologyShapeTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// Windows of one pixel or less change nothing and leave the scratch area alone.
TEST_F(MorphologyTest, NoWindowLeavesImageAndScratchUntouched)
{
    Image dense(8, 6);
    Image sparse(8, 6);
    for (int i = 0; i < 48; ++i) {
        dense.pixels[i] = static_cast<unsigned char>(i * 37 + 1);
    }
    sparse.At(3, 2) = 255;
    struct {
        const Image* image;
        int size;
    } const kCases[] = {{&dense, 1}, {&dense, 0}, {&dense, -3}, {&dense, INT_MIN}, {&sparse, 2}, {&sparse, 1},
                        {&sparse, -1}, {&sparse, INT_MIN}};
    for (const auto& c : kCases) {
        for (Op op : {Op::Open, Op::Close}) {
            const Image result = Run(op, *c.image, c.size);
            EXPECT_EQ(result.pixels, c.image->pixels) << "size " << c.size;
            EXPECT_TRUE(ScratchUntouched()) << "size " << c.size;
        }
    }
}

// The scratch halves hold the two passes; nothing beyond 2P is written.
TEST_F(MorphologyTest, WritesOnlyTwoScratchHalves)
{
    const Image input = Image(6, 5).Fill(1, 1, 3, 3, 255);
    Run(Op::Close, input, 3);
    EXPECT_TRUE(std::all_of(m_scratch.begin() + 60, m_scratch.end(), [](unsigned char b) { return b == kScratchFill; }));
}

// Brute force from the definition. Opening: the largest v such that some r x r
// square containing the pixel, with its top-left corner inside the image, has
// no value below v in its part inside the image. Closing: the smallest v such
// that some r x r square containing the pixel, with its bottom-right corner
// inside the image, has no value above v in its part inside the image.
Image Reference(Op op, const Image& in, int64_t r)
{
    Image out = in;
    const int64_t w = in.width;
    const int64_t h = in.height;
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            int best = (op == Op::Open) ? 0 : 255;
            // Corner positions of the squares that contain (x, y).
            for (int64_t cy = std::max<int64_t>(0, y - r + 1); cy <= std::min<int64_t>(h - 1, y + r - 1); ++cy) {
                for (int64_t cx = std::max<int64_t>(0, x - r + 1); cx <= std::min<int64_t>(w - 1, x + r - 1); ++cx) {
                    const bool opening = (op == Op::Open);
                    // Opening: (cx, cy) is the top-left corner; closing: the bottom-right one.
                    if (opening ? (cx > x || cy > y) : (cx < x || cy < y)) {
                        continue;
                    }
                    const int64_t x0 = opening ? cx : std::max<int64_t>(0, cx - r + 1);
                    const int64_t y0 = opening ? cy : std::max<int64_t>(0, cy - r + 1);
                    const int64_t x1 = opening ? std::min(w - 1, cx + r - 1) : cx;
                    const int64_t y1 = opening ? std::min(h - 1, cy + r - 1) : cy;
                    int extreme = opening ? 255 : 0;
                    for (int64_t j = y0; j <= y1; ++j) {
                        for (int64_t i = x0; i <= x1; ++i) {
                            const int v = in.At(static_cast<int>(i), static_cast<int>(j));
                            extreme = opening ? std::min(extreme, v) : std::max(extreme, v);
                        }
                    }
                    best = opening ? std::max(best, extreme) : std::min(best, extreme);
                }
            }
            out.At(static_cast<int>(x), static_cast<int>(y)) = static_cast<unsigned char>(best);
        }
    }
    return out;
}

TEST_F(MorphologyTest, MatchesDefinitionOnRandomImages)
{
    std::mt19937 rng(20240611);
    const int kSizes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, INT_MAX - 1, INT_MAX};
    for (int iteration = 0; iteration < 200; ++iteration) {
        const int w = 1 + static_cast<int>(rng() % 9);
        const int h = 1 + static_cast<int>(rng() % 9);
        Image input(w, h);
        // Mixes of binary masks and grey images, dense and sparse.
        const unsigned density = rng() % 100;
        const bool binary = (rng() % 2) == 0;
        int nonZero = 0;
        for (unsigned char& v : input.pixels) {
            if (rng() % 100 < density) {
                v = binary ? 255 : static_cast<unsigned char>(1 + rng() % 255);
                ++nonZero;
            }
        }
        const int size = kSizes[rng() % (sizeof(kSizes) / sizeof(kSizes[0]))];
        const int64_t r = (nonZero * 10 < w * h) ? (static_cast<int64_t>(size) + 1) / 2 : size;
        for (Op op : {Op::Open, Op::Close}) {
            const Image result = Run(op, input, size);
            const Image expected = (r <= 1) ? input : Reference(op, input, r);
            ASSERT_EQ(result.pixels, expected.pixels)
                << (op == Op::Open ? "open" : "close") << " size " << size << " of " << w << " x " << h << Render(input);
            for (size_t i = 0; i < input.pixels.size(); ++i) {
                if (op == Op::Open) {
                    ASSERT_LE(result.pixels[i], input.pixels[i]);
                } else {
                    ASSERT_GE(result.pixels[i], input.pixels[i]);
                }
            }
        }
    }
}

}  // namespace
