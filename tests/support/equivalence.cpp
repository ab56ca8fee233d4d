// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "support/equivalence.h"

#include <algorithm>

namespace equivalence {

namespace {

// Draws random sizes, images and calibration values for the equivalence tests, and sets up a
// detector that has all-zero contour points and is initialised on construction. The randomness
// comes from the generator the caller passes in, so one seed repeats one sequence. Draws are taken
// in code order: adding, dropping or moving one shifts the inputs that follow it in the same case.
const unsigned int kNoPoints[kContourPointNum] = {0, 0, 0, 0, 0, 0};

}  // namespace

int Uniform(std::mt19937& rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

Size RandomSize(std::mt19937& rng, int nMax)
{
    // Two of the six outcomes pin one side to 1, so at least a third of the sizes are single
    // columns or rows.
    switch (Uniform(rng, 0, 5)) {
        case 0: return {1, Uniform(rng, 1, nMax)};
        case 1: return {Uniform(rng, 1, nMax), 1};
        default: return {Uniform(rng, 1, nMax), Uniform(rng, 1, nMax)};
    }
}

Bytes RandomImage(std::mt19937& rng, int w, int h, const std::vector<int>& values)
{
    auto value = [&]() {
        return values.empty() ? Uniform(rng, 0, 255) : values[Uniform(rng, 0, static_cast<int>(values.size()) - 1)];
    };
    Bytes image(static_cast<size_t>(w) * h, static_cast<unsigned char>(Uniform(rng, 0, 3) == 0 ? value() : 0));
    const int rects = Uniform(rng, 0, 6);
    for (int k = 0; k < rects; ++k) {
        // Corners may lie outside the image: for w = 10, x0 is -5 to 9 and x1 up to 10 further
        // right. The loops below cut the rectangle to the image, both ends included.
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

Bytes SpeckledImage(std::mt19937& rng, int w, int h, const std::vector<int>& values, int nFirstPercent)
{
    Bytes image(static_cast<size_t>(w) * h);
    for (unsigned char& pixel : image) {
        // A percentage of 0 never takes values[0] and 100 always does. Below 100, values needs a
        // second entry, or the range 1 to size - 1 is empty.
        const bool first = Uniform(rng, 0, 99) < nFirstPercent;
        pixel = static_cast<unsigned char>(first ? values[0]
                                                 : values[Uniform(rng, 1, static_cast<int>(values.size()) - 1)]);
    }
    return image;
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

Detector::Detector(int w, int h, const RedeyeCalibParam& param) : detect(w, h, kNoPoints, kNoPoints, param)
{
    // ASSERT_EQ cannot be used in a constructor, so a failed Init is recorded and the test goes
    // on.
    EXPECT_EQ(detect.Init(), 0);
}

bool SameItem(const RegionItem& a, const RegionItem& b)
{
    return a.nArea == b.nArea && a.nLabel == b.nLabel && a.nLeft == b.nLeft && a.nTop == b.nTop &&
           a.nRight == b.nRight && a.nBottom == b.nBottom;
}

}  // namespace equivalence
