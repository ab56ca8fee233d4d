// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "support/log_capture.h"

namespace {

// Checks how the detector sets up its working memory. Construction only records the inputs and
// leaves the buffers null; Init then allocates one block and points the image planes into it,
// while InitInBuffer places the same planes in memory the caller supplies. The tests compare plane
// offsets from the start of the block, so they pin the order and size of the planes and not their
// addresses.
const unsigned int kXs[6] = {0, 1, 2, 3, 2, 1};
const unsigned int kYs[6] = {1, 0, 0, 1, 2, 2};

struct Size {
    int width;
    int height;
};

}  // namespace

TEST(RedeyeDetectTest, ConstructorCopiesThePointsAndAllocatesNothing)
{
    // Declared before the detector, which keeps the address of these parameters instead of a copy,
    // so they must outlive it.
    CalibrationData cal;
    RedeyeDetect detect(40, 20, kXs, kYs, cal.GetParam());
    EXPECT_EQ(detect.m_nWidth, 40);
    EXPECT_EQ(detect.m_nHeight, 20);
    EXPECT_EQ(detect.m_pCalibParam, &cal.GetParam());
    EXPECT_EQ(detect.m_pWorkBuffer, nullptr);
    EXPECT_EQ(detect.m_pEyeYuv, nullptr);
    EXPECT_EQ(detect.m_nRedEyeFlag, 0);
    EXPECT_EQ(detect.m_nPupilRatio, 0u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(detect.m_nEyePositionX[k], kXs[k]);
        EXPECT_EQ(detect.m_nEyePositionY[k], kYs[k]);
    }
    // Destroying a detector whose Init never ran is harmless.
}

TEST(RedeyeDetectTest, WorkingMemoryLayout)
{
    struct Case {
        int width;
        int height;
        long capacity;  // bytes of each single-plane image
    };
    // A plane's capacity is the pixel count but at least 65536: 40 x 20 has 800 pixels and still
    // gets 65536, while 258 x 256 exceeds the floor and gets 66048.
    const Case kCases[] = {{40, 20, 65536}, {256, 256, 65536}, {258, 256, 66048}, {2, 2, 65536}};
    CalibrationData cal;
    for (const Case& c : kCases) {
        RedeyeDetect detect(c.width, c.height, kXs, kYs, cal.GetParam());
        ASSERT_EQ(detect.Init(), 0);
        const long p = static_cast<long>(c.width) * c.height;
        const unsigned char* start = detect.m_pWorkBuffer;
        EXPECT_EQ(detect.m_pEyeYuv - start, 0);
        EXPECT_EQ(detect.m_pEyeChroma - start, 3 * p);
        EXPECT_EQ(detect.m_pEyeMask - start, 3 * p + c.capacity);
        // The temp buffer spans eight capacities, from 2C to 10C. For 40 x 20 it starts at 2400 +
        // 131072 = 133472 and the centre mask at 657760.
        EXPECT_EQ(detect.m_pTempBuffer - start, 3 * p + 2 * c.capacity);
        EXPECT_EQ(detect.m_pCenterMask - start, 3 * p + 10 * c.capacity);
        // The whole layout is writable: 3P + 11C bytes.
        detect.m_pCenterMask[c.capacity - 1] = 1;
    }
}

TEST(RedeyeDetectTest, FailedAllocationIsLoggedAndLeavesThePointersNull)
{
    CalibrationData cal;
    // 2,500,000,000 pixels, already more than a 32-bit int can hold before the planes are
    // multiplied out.
    RedeyeDetect detect(50000, 50000, kXs, kYs, cal.GetParam());
    LogCapture log;
    EXPECT_EQ(detect.Init(), -1);
    EXPECT_TRUE(log.HasMatching(LogLevel::Error, R"(Init\(\d+\), 'm_pWorkBuffer' is null pointer!)")) << log.Dump();
    EXPECT_EQ(detect.m_pWorkBuffer, nullptr);
    EXPECT_EQ(detect.m_pEyeYuv, nullptr);
    EXPECT_EQ(detect.m_pEyeMask, nullptr);
    EXPECT_EQ(detect.m_pTempBuffer, nullptr);
    EXPECT_EQ(detect.m_pEyeChroma, nullptr);
    EXPECT_EQ(detect.m_pCenterMask, nullptr);
}

TEST(RedeyeDetectTest, SharedWorkingMemoryHasTheDetectorsLayout)
{
    CalibrationData cal;
    for (const Size s : {Size{24, 12}, Size{256, 256}, Size{2, 2}}) {
        RedeyeDetect own(s.width, s.height, kXs, kYs, cal.GetParam());
        RedeyeDetect shared(s.width, s.height, kXs, kYs, cal.GetParam());
        ASSERT_EQ(own.Init(), 0);
        const int64_t size = RedeyeDetect::WorkBufferSize(s.width, s.height);
        // The fixed 11 * 65536 holds only because no size here exceeds 256 x 256; a larger one
        // would raise the plane capacity.
        EXPECT_EQ(size, 3 * static_cast<int64_t>(s.width) * s.height + 11 * 65536);
        std::vector<unsigned char> memory(static_cast<size_t>(size));
        // One byte too few is refused with the pointers still null, and the same detector then
        // accepts the full size.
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
    // The product of the sides is a positive 16, so this result needs the sign of the sides
    // checked, not just their product.
    EXPECT_EQ(RedeyeDetect::WorkBufferSize(-4, -4), 0);
    EXPECT_EQ(RedeyeDetect::WorkBufferSize(50000, 50000), 0);
}
