// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Calibration files may hold any 32-bit value, and the library stores what it
// reads. Whatever the values, processing must finish without reading or
// writing outside its buffers or running into undefined behaviour (the asan
// preset turns any of that into a failure), and the frame guarantees still
// hold: only the write-back of corrected eyes changes the frame, and luma
// never changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "remove/redeye_remove.h"
#include "support/frame.h"
#include "support/log_capture.h"
#include "support/synthetic_eye.h"

namespace {

constexpr int kParamCount = static_cast<int>(sizeof(RedeyeCalibParam) / sizeof(int32_t));
constexpr int kTableFirst = 6;  // after the three two-component vectors
constexpr int kScalarFirst = kTableFirst + kChromaYcTableSize;

const int32_t kHostileValues[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 2, INT32_MAX - 1, INT32_MAX};

const char* const kParamNames[] = {
    "chromaVector1[0]", "chromaVector1[1]", "chromaVector2[0]", "chromaVector2[1]", "chromaVector3[0]",
    "chromaVector3[1]", "pupilBallThrd",    "maxINF",           "maxSUP",           "saturationINF",
    "hueINF",           "hueSUP",           "meanGapINF",       "sizeRatio",        "minArea",
    "marginMinRatio",   "marginMaxRatio",   "openSelThrd",      "closeSelThrd",
};

// Index into the record seen as 275 values: the six vector components, then
// the thirteen scalars.
int ParamIndex(int nName)
{
    return nName < kTableFirst ? nName : kScalarFirst + (nName - kTableFirst);
}

void SetParam(RedeyeCalibParam& param, int nIndex, int32_t nValue)
{
    int32_t values[kParamCount];
    std::memcpy(values, &param, sizeof(values));
    values[nIndex] = nValue;
    std::memcpy(&param, values, sizeof(values));
}

struct Scene {
    int width;
    int height;
    std::vector<SyntheticEye> eyes;
};

// Two red eyes, one with a flash, one with a box at odd coordinates; the
// calibration values decide how far each gets.
const Scene kTwoEyes = {320, 240, {{100, 120, 9, true, true}, {221, 121, 7, true, false}}};

class HostileCalibrationTest : public testing::Test {
protected:
    void SetUp() override { unsetenv("VENDOR_CAMERA_REDEYEREMOVE_DEBUG"); }
    void TearDown() override
    {
        CalibrationData& cal = CalibrationData::GetInstance();
        cal.SetDefaultValue(cal.GetParam());
    }
    RedeyeCalibParam& Param() { return CalibrationData::GetInstance().GetParam(); }
    void ResetParam() { CalibrationData::GetInstance().SetDefaultValue(Param()); }

    // Processes the scene with the values in force; checks that luma is
    // unchanged and that chroma changed only in blocks of corrected eyes.
    // Returns the number of corrected eyes.
    int RunAndCheck(const Scene& scene, const std::string& what)
    {
        RgbImage image(scene.width, scene.height);
        DrawFace(image, scene.eyes);
        Nv12Frame before(scene.width, scene.height);
        RgbToNv12(image, before);
        Nv12Frame after = before;
        std::vector<SEyeBox> boxes;
        for (const SyntheticEye& e : scene.eyes) {
            boxes.push_back(EyeBoxFor(e));
        }
        std::vector<EyeReport> reports(boxes.size());
        RedeyeRemove remover;
        EXPECT_EQ(remover.SetImage(after.bytes.data(), static_cast<uint32_t>(after.width),
                                   static_cast<uint32_t>(after.height), after.pitch, 0),
                  0);
        EXPECT_EQ(remover.SetEyesBox(boxes.data(), static_cast<int32_t>(boxes.size())), 0);
        EXPECT_EQ(remover.DoRemove(reports.data()), 0);

        int nCorrected = 0;
        std::vector<bool> written(after.bytes.size(), false);
        for (const EyeReport& r : reports) {
            if (r.outcome != EyeOutcome::Corrected) {
                continue;
            }
            ++nCorrected;
            for (uint32_t y = r.eyeBox.top; y < r.eyeBox.bottom; ++y) {
                for (uint32_t x = r.eyeBox.left; x < r.eyeBox.right; ++x) {
                    if ((x & 1) == 0 && (y & 1) == 0) {
                        const size_t o = after.ChromaOffset(static_cast<int>(x), static_cast<int>(y));
                        written[o] = true;
                        written[o + 1] = true;
                    }
                }
            }
        }
        const size_t lumaBytes = static_cast<size_t>(after.width) * after.height;
        for (size_t i = 0; i < after.bytes.size(); ++i) {
            if (i < lumaBytes || !written[i]) {
                EXPECT_EQ(before.bytes[i], after.bytes[i]) << what << ": byte " << i;
                if (before.bytes[i] != after.bytes[i]) {
                    break;
                }
            }
        }
        return nCorrected;
    }
    LogCapture log;
};

}  // namespace

TEST_F(HostileCalibrationTest, TheDefaultsCorrectBothEyes)
{
    // The scene is worth something only if the defaults go all the way.
    EXPECT_EQ(RunAndCheck(kTwoEyes, "defaults"), 2) << log.Dump();
}

TEST_F(HostileCalibrationTest, AnyValueOfOneScalarOrVectorComponent)
{
    for (int n = 0; n < static_cast<int>(sizeof(kParamNames) / sizeof(kParamNames[0])); ++n) {
        for (int32_t v : kHostileValues) {
            ResetParam();
            SetParam(Param(), ParamIndex(n), v);
            RunAndCheck(kTwoEyes, std::string(kParamNames[n]) + " = " + std::to_string(v));
        }
    }
}

TEST_F(HostileCalibrationTest, AnyValueThroughoutTheLumaGainTable)
{
    for (int32_t v : kHostileValues) {
        ResetParam();
        for (int i = 0; i < kChromaYcTableSize; ++i) {
            Param().chromaYcTable[i] = v;
        }
        RunAndCheck(kTwoEyes, "chromaYcTable all " + std::to_string(v));
    }
}

TEST_F(HostileCalibrationTest, EveryValueAtTheSameExtreme)
{
    for (int32_t v : kHostileValues) {
        for (int i = 0; i < kParamCount; ++i) {
            SetParam(Param(), i, v);
        }
        RunAndCheck(kTwoEyes, "every value " + std::to_string(v));
    }
}

TEST_F(HostileCalibrationTest, RednessExtremesDoNotOverflow)
{
    // The largest gain times the largest redness difference, over the smallest
    // and largest divisors, in both signs.
    struct Vectors {
        int32_t a2;
        int32_t b2;
    };
    const Vectors kCases[] = {
        {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN},     {0, 1},
        {-1, 0},                {INT32_MAX - 1, INT32_MAX}, {INT32_MIN, INT32_MIN + 1},
    };
    for (const Vectors& c : kCases) {
        for (int32_t gain : {INT32_MAX, INT32_MIN}) {
            ResetParam();
            Param().chromaVector2[0] = c.a2;
            Param().chromaVector2[1] = c.b2;
            for (int i = 0; i < kChromaYcTableSize; ++i) {
                Param().chromaYcTable[i] = gain;
            }
            RunAndCheck(kTwoEyes, "chromaVector2 = {" + std::to_string(c.a2) + ", " + std::to_string(c.b2) +
                                      "}, gain " + std::to_string(gain));
        }
    }
}

TEST_F(HostileCalibrationTest, HugeWindowsOnTheLargestPatch)
{
    // A box of close to 65536 pixels: the opening and closing with window
    // sizes up to INT32_MAX, which are equivalent to windows of the image size.
    const Scene large = {1024, 1024, {{512, 512, 40, true, true}}};
    for (int32_t v : {INT32_MAX, INT32_MAX - 1, 1 << 30, 65536, 300}) {
        ResetParam();
        Param().openSelThrd = v;
        Param().closeSelThrd = v;
        RunAndCheck(large, "windows " + std::to_string(v));
    }
}
