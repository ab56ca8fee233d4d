// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The shipped photo calibration (calibration/redeye_calib_photo.xml, made by
// scripts/tune-photo-calibration.py): it loads cleanly, every field read, and
// differs from the built-in values exactly in the fields the tuning chose.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "calibration/calibration_data.h"
#include "support/log_capture.h"

namespace {

const std::string kPhotoCalibration = std::string(REDEYE_SOURCE_DIR) + "/calibration/redeye_calib_photo.xml";

// The fields the tuning moved from the built-in values, as the file sets them.
struct ChosenField {
    const char* name;
    void (*apply)(RedeyeCalibParam& p);
};
const ChosenField kChosenFields[] = {
    {"ChromaVector1 -5,5 (Cr > |Cb| on the orange side)",
     [](RedeyeCalibParam& p) {
         p.chromaVector1[0] = -5;
         p.chromaVector1[1] = 5;
     }},
    {"ChromaVector2 -8,25",
     [](RedeyeCalibParam& p) {
         p.chromaVector2[0] = -8;
         p.chromaVector2[1] = 25;
     }},
    {"ChromaVector3 4,4 (Cr > Cb on the magenta side)",
     [](RedeyeCalibParam& p) {
         p.chromaVector3[0] = 4;
         p.chromaVector3[1] = 4;
     }},
};

// The record as its 275 values, in declaration order: chromaVector1 0-1,
// chromaVector2 2-3, chromaVector3 4-5, chromaYcTable 6-261, then the scalars.
constexpr int kValueCount = sizeof(RedeyeCalibParam) / sizeof(int32_t);
struct Values {
    int32_t v[kValueCount];
};

Values ValuesOf(const RedeyeCalibParam& p)
{
    Values values;
    std::memcpy(values.v, &p, sizeof(p));
    return values;
}

// Every value changed, so that a field the file does not set shows.
void Scramble(RedeyeCalibParam& p)
{
    Values values = ValuesOf(p);
    for (int32_t& v : values.v) {
        v ^= 0x4000;
    }
    std::memcpy(&p, values.v, sizeof(p));
}

}  // namespace

TEST(PhotoCalibrationTest, LoadsWithoutWarningsAndDiffersOnlyInTheChosenFields)
{
    CalibrationData photo;
    Scramble(photo.GetParam());
    LogCapture log;
    ASSERT_EQ(photo.LoadXml(kPhotoCalibration.c_str()), 0) << log.Dump();
    EXPECT_EQ(log.CountLevel(LogLevel::Warn), 0) << log.Dump();
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
    EXPECT_EQ(log.CountLevel(LogLevel::Fatal), 0) << log.Dump();

    RedeyeCalibParam expected = CalibrationData().GetParam();
    for (const ChosenField& field : kChosenFields) {
        const RedeyeCalibParam before = expected;
        field.apply(expected);
        EXPECT_NE(std::memcmp(&before, &expected, sizeof(expected)), 0)
            << field.name << " is the built-in value: not a choice of the tuning";
    }
    const Values loaded = ValuesOf(photo.GetParam());
    const Values wanted = ValuesOf(expected);
    for (int i = 0; i < kValueCount; ++i) {
        EXPECT_EQ(loaded.v[i], wanted.v[i]) << "value " << i << " of the record";
    }
}
